// The real binary on archives the format allows but Vorlux's own creation
// never makes: the DOS program's, and any other faithful writer's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "read/archive_builder.h"
#include "read/reading_fixture.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

// A stream from the compressor, of the coding and dictionary asked for.
std::string compressed(const std::string& bytes, engine::CodingMode coding, engine::DictSize dict) {
  struct Memory {
    const std::string& in;
    std::size_t at = 0;
    std::string out;
  } memory{bytes, 0, {}};
  auto read = [](void* context, uint8_t* buffer, uint16_t& count) -> uint16_t {
    Memory& m = *static_cast<Memory*>(context);
    std::size_t n = std::min<std::size_t>(count, m.in.size() - m.at);
    std::copy_n(m.in.data() + m.at, n, buffer);
    m.at += n;
    return static_cast<uint16_t>(n);
  };
  auto write = [](void* context, const uint8_t* buffer, uint16_t& count) {
    static_cast<Memory*>(context)->out.append(reinterpret_cast<const char*>(buffer), count);
  };
  static std::array<uint8_t, engine::WorkBufferSize> work;
  engine::compress_stream(read, write, &memory, work.data(), coding, dict);
  return memory.out;
}

bool read_only(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !(info.st_mode & 0222);
}

// The volume files of an archive cut at `cuts`, named SET.001, ...; the
// name of the last.
std::string put_set(const support::TempDir& top, const ArchiveBuilder& archive, const std::vector<std::size_t>& cuts) {
  if (cuts.empty()) {
    top.write("SET.VLX", archive.bytes());
    return "SET.VLX";
  }
  std::vector<std::string> volumes = archive.volumes(cuts);
  std::string name;
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", i + 1);
    name = std::string("SET.") + number;
    top.write(name, volumes[i]);
  }
  return name;
}

// A password typed on a German DOS keyboard holds "§", the code 0x15 (the
// screen font draws the codes below 0x20 as such characters). Typed as
// "§" it was refused as a character code page 437 lacks ("Unzulässiges
// Zeichen im Parameter"): such an archive could not be opened at all.
TEST(OtherWriters, PasswordWithACharacterOfTheCodesBelowSpace) {
  support::TempDir top;
  ArchiveBuilder archive;
  archive.file("A.TXT", "geheim").password("Geheim\x15");
  top.write("DOS.VLX", archive.bytes());
  for (const char* option : {"-i", "-t", "-e"}) {
    SCOPED_TRACE(option);
    support::RunResult run = support::run_vorlux({{"DOS", option, "-pGeheim\xC2\xA7"}, "", top.path(), -1});
    EXPECT_EQ(run.status, 0) << run.output;
  }
  EXPECT_EQ(top.read("A.TXT"), "geheim");
  support::RunResult wrong = support::run_vorlux({{"DOS", "-i", "-pGeheim\xC2\xB6"}, "", top.path(), -1});
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos) << wrong.output;

  // Made here with it, the archive carries the DOS program's bytes.
  support::RunResult made = support::run_vorlux({{"NEU", "A.TXT", "-pGeheim\xC2\xA7"}, "", top.path(), -1});
  ASSERT_EQ(made.status, 0) << made.output;
  std::string bytes = top.read("NEU.VLX");
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(bytes.size() - 14), archive.bytes().substr(archive.bytes().size() - 14));
  // In a file specification it stays a character no DOS name holds.
  support::RunResult named = support::run_vorlux({{"NEU2", "\xC2\xA7.TXT"}, "", top.path(), -1});
  EXPECT_EQ(named.status, 2) << named.output;
}

// The largest catalog the format holds (65,530 bytes here, with a password
// of 15 behind it), its archive's last byte lost: the rescue finds the
// catalog behind the streams, although catalog, password and what is left
// of the trailer pass 65,535 bytes, and every file keeps its name.
TEST(OtherWriters, LargestCatalogCutShortStillNamesItsFiles) {
  support::TempDir top;
  ArchiveBuilder archive;
  std::vector<std::string> names;
  while (archive.catalog_length() + 17 <= 65530 - 12) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07zu.TXT", names.size());
    names.emplace_back(name);
    archive.file(name, name);
  }
  names.emplace_back("LETZTES");
  archive.file("LETZTES", "LETZTES");
  ASSERT_EQ(archive.catalog_length(), 65530u);
  archive.password("ABCDEFGHIJKLMNO");
  std::string bytes = archive.bytes();
  top.write("CUT.VLX", bytes.substr(0, bytes.size() - 1));
  fs::create_directories(top / "OUT");
  support::RunResult rescued = support::run_vorlux({{"..\\CUT", "-w"}, "", top / "OUT", -1});
  EXPECT_EQ(rescued.status, 1);
  EXPECT_NE(rescued.output.find("Inhaltsverzeichnis besch\xC3\xA4""digt"), std::string::npos);
  std::size_t found = 0;
  for (const std::string& name : names) found += fs::exists(fs::path(top / "OUT") / name) && top.read("OUT/" + name) == name;
  EXPECT_EQ(found, names.size());
}

// Every attribute bit in any combination (the archive bit too, which every
// Linux file has), empty files first, between and last, each stream with
// its own coding and dictionary (the trailer tells 4096 for all); on
// one file and cut into volumes where the streams begin, inside the empty
// streams, with the tail alone on the last volume, and with a volume of a
// single byte. Listing, testing, extraction and rescue take every form as
// sound: each file whole, in its place, read-only where the entry says so.
TEST(OtherWriters, AttributesEmptyFilesDictionariesAndVolumeBordersAreSound) {
  struct Entry {
    std::string name;  // code page 437
    std::string host_name;
    std::string content;
    engine::CodingMode coding;
    engine::DictSize dict;
    uint8_t attributes;
    std::string mask;
  };
  const std::vector<Entry> entries = {
      {"LEER1.TXT", "LEER1.TXT", "", engine::Text, 4096, 0x00, "...."},
      {"TEXT.TXT", "TEXT.TXT", support::text_of(9000), engine::Text, 1024, 0x21, "R..A"},
      {"LEER2.TXT", "LEER2.TXT", "", engine::Text, 2048, 0x02, ".H.."},
      {"NOISE.BIN", "NOISE.BIN", support::noise(7000), engine::Binary, 2048, 0x04, "..S."},
      {"\x8ERGER.BIN", "\xC3\x84RGER.BIN", support::noise(300, 5), engine::Binary, 1024, 0x27, "RHSA"},
      {"LEER3.TXT", "LEER3.TXT", "", engine::Text, 1024, 0x01, "R..."},
  };
  ArchiveBuilder archive;
  std::vector<std::size_t> starts;
  for (const Entry& e : entries) {
    starts.push_back(archive.streams().size());
    archive.stream(e.name, compressed(e.content, e.coding, e.dict), e.coding == engine::Text, e.attributes);
  }
  std::size_t end = archive.streams().size();
  struct Layout {
    const char* name;
    std::vector<std::size_t> cuts;
  };
  const Layout layouts[] = {
      {"one_file", {}},
      {"a_volume_for_each_stream", {starts[1], starts[2], starts[3], starts[4], starts[5]}},
      {"inside_the_empty_streams", {starts[0] + 2, starts[2] + 1, starts[5] + 3}},
      {"tail_alone", {end}},
      {"single_bytes", {1, end - 1}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    support::TempDir top;
    std::string last = put_set(top, archive, layout.cuts);
    support::RunResult listed = support::run_vorlux({{last, "-i"}, "", top.path(), -1});
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const Entry& e : entries) {
      EXPECT_NE(listed.output.find("\n" + e.host_name), std::string::npos) << listed.output;
      EXPECT_NE(listed.output.find("  " + e.mask + "  "), std::string::npos) << e.mask;
    }
    support::RunResult tested = support::run_vorlux({{last, "-t"}, "", top.path(), -1});
    EXPECT_EQ(tested.status, 0) << tested.output;
    for (const char* mode : {"-e", "-w"}) {
      SCOPED_TRACE(mode);
      std::string out = std::string("OUT") + mode;
      fs::create_directories(top / out);
      support::RunResult run = support::run_vorlux({{"../" + last, mode}, "", top / out, -1});
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(std::distance(fs::directory_iterator(top / out), fs::directory_iterator()),
                static_cast<std::ptrdiff_t>(entries.size()));
      for (const Entry& e : entries) {
        std::string path = top / (out + "/" + e.host_name);
        EXPECT_TRUE(support::read_file(path) == e.content) << e.host_name;
        EXPECT_EQ(read_only(path), (e.attributes & 0x01) != 0) << e.host_name;
      }
    }
  }
}

// Stored directories of other drives, of the root, in lower case, with an
// umlaut or box drawing, of the full 128 characters; names with every odd
// character a DOS name may hold, in lower case, at their full 12
// characters, without extension. Extraction and rescue put each file in
// its folder below the current directory.
TEST(OtherWriters, StoredDirectoriesAndNamesOfEveryLegalForm) {
  std::string longest = "C:\\";
  while (longest.size() + 9 <= 128) longest += "ABCDEFGH\\";
  longest += std::string(128 - longest.size() - 1, 'X') + "\\";
  ASSERT_EQ(longest.size(), 128u);
  std::string longest_host = longest.substr(3);
  std::replace(longest_host.begin(), longest_host.end(), '\\', '/');
  struct Entry {
    std::string directory;  // code page 437
    std::string name;
    std::string host_path;  // where it lands, below the current directory
  };
  const std::vector<Entry> entries = {
      {"C:\\", "WURZEL.TXT", "WURZEL.TXT"},
      {"A:\\DATA\\", "A.TXT", "DATA/A.TXT"},
      {"C:\\data\\sub\\", "readme.txt", "DATA/SUB/README.TXT"},
      {"C:\\DATA\\SUB\\", "ABCDEFGH.IJK", "DATA/SUB/ABCDEFGH.IJK"},
      {"D:\\\x8ERGER\\\xC9\xCD\xBB\\", "\xE1.\x81", "\xC3\x84RGER/\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97/\xC3\x9F.\xC3\xBC"},
      {"C:\\DIR.EXT\\", "!#$%&'().-@^", "DIR.EXT/!#$%&'().-@^"},
      {"C:\\DIR.EXT\\", "_`{}~ B", "DIR.EXT/_`{}~ B"},
      {longest, "ABCDEFGH", longest_host + "ABCDEFGH"},
  };
  ArchiveBuilder archive;
  archive.directories_stored();
  for (const Entry& e : entries) archive.directory(e.directory).file(e.name, "in " + e.host_path);
  support::TempDir top;
  top.write("DIRS.VLX", archive.bytes());
  for (const char* mode : {"-e", "-w"}) {
    SCOPED_TRACE(mode);
    std::string out = std::string("OUT") + mode;
    fs::create_directories(top / out);
    support::RunResult run = support::run_vorlux({{"../DIRS", mode}, "", top / out, -1});
    EXPECT_EQ(run.status, 0) << run.output;
    std::size_t files = 0;
    for (const auto& found : fs::recursive_directory_iterator(top / out)) files += found.is_regular_file();
    EXPECT_EQ(files, entries.size());
    for (const Entry& e : entries) EXPECT_EQ(top.read(out + "/" + e.host_path), "in " + e.host_path);
  }
}

}  // namespace
}  // namespace read_test
