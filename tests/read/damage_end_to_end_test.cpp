// The real binary on archives with one damaged stream among three: the
// damaged entry is named, the other two come out whole, exit status 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

const std::string Damaged = "\nBesch\xC3\xA4""digt: ";

struct StreamPlace {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Where the stream of the entry `name` lies in an archive of one file.
StreamPlace find_stream(const std::string& bytes, const std::string& name) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  archive::ArchiveTrailer trailer;
  if (bytes.size() < archive::TrailerSize ||
      !archive::parse_trailer(data + bytes.size() - archive::TrailerSize, trailer)) {
    ADD_FAILURE() << "no archive";
    return {};
  }
  int64_t catalog_at = archive::catalog_offset(trailer, static_cast<int64_t>(bytes.size()));
  auto catalog = std::make_unique<archive::Catalog>();
  catalog->length = trailer.catalog_length;
  std::copy(data + catalog_at, data + catalog_at + trailer.catalog_length, catalog->bytes);
  std::size_t position = 0;
  std::size_t stream_at = 0;
  archive::CatalogEntry entry;
  while (position < catalog->length && archive::read_entry(*catalog, position, entry)) {
    if (entry.name == name) return {stream_at, entry.stream_length};
    stream_at += entry.stream_length;
  }
  ADD_FAILURE() << name << " not in the archive";
  return {};
}

// SAVE.VLX in `top`, made in SRC of the files A.TXT, B.TXT and C.BIN; its
// bytes, empty when the run failed.
std::string archive_three(const support::TempDir& top, const std::string& a, const std::string& b,
                          const std::string& c) {
  top.write("SRC/A.TXT", a);
  top.write("SRC/B.TXT", b);
  top.write("SRC/C.BIN", c);
  support::RunResult made = support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1});
  EXPECT_EQ(made.status, 0) << made.output;
  return made.status == 0 ? top.read("SAVE.VLX") : std::string();
}

TEST(DamagedStreamEndToEnd, TheDamagedEntryIsNamedAndTheOthersComeOutWhole) {
  const std::string a = support::text_of(7800);
  const std::string b = support::text_of(7800) + support::noise(3000, 9);
  const std::string c = support::noise(5000, 4);
  struct Case {
    const char* fault;
    void (*damage)(std::string& stream);
  };
  const Case cases[] = {
      {"coding_byte_changed", [](std::string& s) { s[0] = '\x07'; }},
      {"dictionary_byte_changed", [](std::string& s) { s[1] = '\x09'; }},
      // The last bytes cleared, as a sector of zeros would: the end
      // marker's eight 1 bits are gone, so no end marker closes the stream
      // where its length ends.
      {"last_bytes_cleared", [](std::string& s) { std::fill(s.end() - 16, s.end(), '\0'); }},
      // Bit 0 of the last byte is always one of the end marker's 1 bits.
      {"end_marker_bit_changed", [](std::string& s) { s.back() = static_cast<char>(s.back() ^ 0x01); }},
  };
  for (const Case& fault : cases) {
    SCOPED_TRACE(fault.fault);
    support::TempDir top;
    std::string bytes = archive_three(top, a, b, c);
    ASSERT_FALSE(bytes.empty());
    StreamPlace place = find_stream(bytes, "B.TXT");
    ASSERT_GT(place.length, 100u);
    std::string stream = bytes.substr(place.offset, place.length);
    fault.damage(stream);
    bytes.replace(place.offset, place.length, stream);
    top.write("SAVE.VLX", bytes);
    std::filesystem::create_directories(top / "OUT");

    support::RunResult result = support::run_vorlux({{"..\\SAVE", "-e"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(Damaged + "B.TXT\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(Damaged + "A.TXT"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(Damaged + "C.BIN"), std::string::npos) << result.output;
    EXPECT_TRUE(top.read("OUT/A.TXT") == a);
    EXPECT_TRUE(top.read("OUT/C.BIN") == c);
    // What was decoded is kept: at least the part before the damage.
    std::string kept = top.read("OUT/B.TXT");
    EXPECT_LE(kept.size(), b.size() + 600);
    EXPECT_TRUE(b.compare(0, std::min<std::size_t>(kept.size(), 2000), kept, 0, std::min<std::size_t>(kept.size(), 2000)) == 0);
  }
}

// A block of the catalog read back as zeros (a bad sector a copying tool
// filled in) parses as entries with no name and no stream, which no archive
// holds: the catalog is damaged there. Every command but the rescue ends
// with "Archiv beschädigt" after the entries before the damage, instead of
// naming nameless files or passing them over as if the catalog ended whole.
TEST(DamagedCatalogEndToEnd, ZeroedCatalogEntriesAreCatalogDamageNotNamelessFiles) {
  const std::string a = support::text_of(7800);
  const std::string b = support::text_of(3000);
  const std::string c = support::noise(5000, 4);
  support::TempDir top;
  std::string bytes = archive_three(top, a, b, c);
  ASSERT_FALSE(bytes.empty());
  // Without a password or stored directories the catalog is the three
  // entries of ten bytes each right before the trailer.
  const std::size_t catalog_at = bytes.size() - archive::TrailerSize - 30;
  ASSERT_EQ(bytes.substr(catalog_at + 1, 5), "A.TXT");
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(catalog_at + 10),
            bytes.begin() + static_cast<std::ptrdiff_t>(catalog_at + 30), '\0');
  top.write("SAVE.VLX", bytes);
  std::filesystem::create_directories(top / "OUT");
  const std::vector<std::string> commands[] = {{"-i"}, {"-t"}, {"-e"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> arguments{"..\\SAVE"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    support::RunResult result = support::run_vorlux({arguments, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("Fehler 0: Archiv besch\xC3\xA4""digt."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(Damaged), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("ung\xC3\xBCltiger Name"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("0  ....  Text"), std::string::npos) << result.output;
  }
  EXPECT_TRUE(top.read("OUT/A.TXT") == a);
  // The rescue reads the streams themselves: every file comes back, the one
  // before the damage under its name (into a fresh folder, as A.TXT stands
  // in OUT now), the others under their numbers.
  std::filesystem::create_directories(top / "OUT/W");
  support::RunResult rescued = support::run_vorlux({{"..\\..\\SAVE", "-w"}, "", top / "OUT/W", -1});
  EXPECT_EQ(rescued.status, 1) << rescued.output;
  EXPECT_TRUE(top.read("OUT/W/A.TXT") == a);
  EXPECT_FALSE(std::filesystem::exists(top / "OUT/W/00000001.TXT"));
  EXPECT_TRUE(top.read("OUT/W/00000002.TXT") == b);
  EXPECT_TRUE(top.read("OUT/W/00000003.BIN") == c);
}

}  // namespace
}  // namespace read_test
