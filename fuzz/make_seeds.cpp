// Writes the seed corpora of the fuzz targets: small streams and archives
// like those the tests make, each wrapped in the input layout of its target.
//
//   make_seeds FOLDER   fills FOLDER/expand_stream, FOLDER/roundtrip and
//                       FOLDER/read_archive (the folders must exist)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine_channel.h"
#include "read/archive_builder.h"
#include "read_input.h"

namespace {

// Every seed is written below folder, and written numbers the seeds across all three targets, so
// no two files share a number.
std::string folder;
int written = 0;

void write_seed(const std::string& target, const std::string& bytes) {
  char name[32];
  // Incremented before formatting, so the first file is seed001.
  std::snprintf(name, sizeof name, "/seed%03d", ++written);
  std::ofstream out(folder + "/" + target + name, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every read is delivered in full (regime AllAsked, seed 0), and only the stream bytes are kept.
std::string compressed(const std::string& input, engine::CodingMode mode, engine::DictSize dict) {
  fuzz::CompressChoice choice{mode, dict};
  fuzz::Deliveries deliveries(fuzz::Deliveries::AllAsked, 0);
  return fuzz::run_engine(fuzz::compress_coder, input, deliveries, &choice).output;
}

std::string words(std::size_t size) {
  static const char* const list[] = {"Diskette ", "Archiv ", "der ", "und ", "Datei\r\n", "komprimiere ", "Vorlux "};
  std::string out;
  // The index (i*5 + i/7) % 7 visits all seven words in a shifting order: i = 0..6 gives 0, 5, 3,
  // 1, 6, 4, 2, and i = 7 gives 1, so the text repeats without a plain period.
  for (std::size_t i = 0; out.size() < size; ++i) out += list[(i * 5 + i / 7) % 7];
  // Cut to exactly size bytes, possibly inside a word.
  out.resize(size);
  return out;
}

std::string binary(std::size_t size) {
  std::string out;
  // Where i % 97 is below 40 the byte is masked to its low four bits, so runs of small values
  // alternate with full-range bytes: i = 1 gives 37 & 0x0F = 5, and i = 45 gives 1676 & 0xFF =
  // 140.
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((i * 37 + (i >> 5) * 11) & (i % 97 < 40 ? 0x0F : 0xFF));
  return out;
}

std::string prefix(uint8_t choice, uint16_t seed) {
  // The seed goes low byte first, the order in which FuzzInput::word reads it.
  return std::string{static_cast<char>(choice), static_cast<char>(seed & 0xFF), static_cast<char>(seed >> 8)};
}

void engine_seeds() {
  // The empty and one-byte inputs cover the shortest streams.
  const std::string inputs[] = {"", "a", words(300), words(5000), binary(700), binary(4500), std::string(3000, 'x')};
  uint16_t seed = 1;
  for (const std::string& input : inputs) {
    for (int dict_choice = 0; dict_choice < 3; ++dict_choice) {
      for (engine::CodingMode mode : {engine::Binary, engine::Text}) {
        // dict_choice 0, 1 and 2 give dictionaries of 1024, 2048 and 4096.
        const auto dict = static_cast<engine::DictSize>(1024 << dict_choice);
        // seed rises by one per combination, so the four read-size regimes take turns.
        const auto regime = static_cast<uint8_t>(seed % fuzz::Deliveries::RegimeCount);
        write_seed("expand_stream", prefix(regime, seed) + compressed(input, mode, dict));
        // The choice byte is built the way roundtrip_fuzz takes it apart: choice % 3 is the
        // dictionary index, (choice / 3) % 2 the coding and choice / 6 the regime.
        const auto choice = static_cast<uint8_t>(dict_choice + 3 * mode + 6 * regime);
        // Only inputs within 1024 bytes, the size up to which roundtrip_fuzz also runs the plain
        // search.
        if (input.size() <= 1024) write_seed("roundtrip", prefix(choice, seed) + input);
        ++seed;
      }
    }
  }
  write_seed("expand_stream", prefix(0, 0) + read_test::literal_stream("Hallo"));
  // Choice 3 decodes as dictionary index 0 (1024), coding index 1 and regime 0.
  write_seed("roundtrip", prefix(3, 7) + words(1024));
}

void read_seed(uint8_t action, const std::vector<std::string>& volumes, const std::string& keys = "",
               const std::string* password = nullptr) {
  fuzz::ReadCase c;
  c.action = action;
  c.keys = keys;
  c.volumes = volumes;
  if (password) {
    c.has_password = true;
    c.password = *password;
  }
  write_seed("read_archive", fuzz::encode(c));
}

void archive_seeds() {
  using read_test::ArchiveBuilder;
  ArchiveBuilder plain;
  plain.stream("TEXT.TXT", compressed(words(900), engine::Text, 4096), true)
      .stream("DATA.BIN", compressed(binary(600), engine::Binary, 2048), false, 0x21)
      .file("KURZ.TXT", "kurz");
  for (uint8_t action = 0; action < fuzz::ActionCount; ++action) read_seed(action, {plain.bytes()});
  // The archive holds a file named FUZZ.VLX, the name the read target gives a single volume, so
  // extracting into C:\WORK meets the question about replacing it.
  read_seed(fuzz::Extract, {ArchiveBuilder().file("FUZZ.VLX", "ersetzt").file("B.TXT", "b").bytes()}, "JN");

  ArchiveBuilder tree;
  tree.directories_stored()
      .directory("C:\\DATA\\")
      .stream("A.TXT", compressed(words(400), engine::Text, 1024), true)
      .directory("C:\\DATA\\SUB\\")
      .file("B.BIN", std::string("\x00\x01\x02\x03", 4))
      .directory("C:\\ANDERS\\")
      .file("C.TXT", "c");
  for (uint8_t action = 0; action < fuzz::ActionCount; ++action) read_seed(action, {tree.bytes()});

  const std::string password = "Birke";
  ArchiveBuilder locked;
  locked.password(password).file("GEHEIM.TXT", "geheim");
  read_seed(fuzz::Extract, {locked.bytes()}, "", &password);
  read_seed(fuzz::List, {locked.bytes()});

  ArchiveBuilder spanned;
  spanned.stream("GROSS.TXT", compressed(words(3000), engine::Text, 4096), true).file("KLEIN.TXT", "klein");
  // whole is the length of the stream part, and the volume cut points are taken as fractions of
  // it.
  std::size_t whole = spanned.streams().size();
  read_seed(fuzz::Extract, spanned.volumes({whole / 2}), "\r\r");
  // The last cut lies two bytes past the streams.
  read_seed(fuzz::ExtractIntoTarget, spanned.volumes({whole / 3, 2 * whole / 3, whole + 2}), "\r\r\r");

  // What a rescue without catalog meets: a tail cut off, a lost last
  // volume, a stream whose header is gone.
  std::string sound = plain.bytes();
  std::size_t streams = plain.streams().size();
  // Keeps the stream part minus its last three bytes, so the end of the last stream and everything
  // after the streams are gone.
  read_seed(fuzz::Rescue, {sound.substr(0, streams - 3)});
  read_seed(fuzz::RescueIntoTarget, spanned.volumes({whole / 3, 2 * whole / 3, whole + 2}), "\r\r\r");
  std::vector<std::string> lost = spanned.volumes({whole / 3, 2 * whole / 3});
  // Cut into three volumes, then the last volume is dropped.
  lost.pop_back();
  read_seed(fuzz::Rescue, lost);
  std::string headless = sound.substr(0, streams);
  // Only the streams are kept, and the first byte is overwritten.
  headless[0] = '\x07';
  read_seed(fuzz::Rescue, {headless});
  // The same damaged stream, but with the rest of the archive after it.
  read_seed(fuzz::Test, {headless + sound.substr(streams)});

  ArchiveBuilder hostile;
  // Directory and file names with .., a slash in a name and a one-byte raw catalog give the read
  // target's checks on where files may land something to test.
  hostile.directories_stored()
      .directory("C:\\..\\")
      .file("X.TXT", "x")
      .directory("C:\\OK\\")
      .file("..", "y")
      .file("A/B", "z")
      .raw_catalog(std::string("\x05", 1));
  read_seed(fuzz::Extract, {hostile.bytes()}, "JIEN");
  read_seed(fuzz::ExtractIntoTarget, {hostile.bytes()});
}

}  // namespace

int main(int argc, char** argv) {
  // Without exactly one folder argument nothing is written and the exit status is 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  folder = argv[1];
  engine_seeds();
  archive_seeds();
  std::printf("%d seeds written\n", written);
  return 0;
}
