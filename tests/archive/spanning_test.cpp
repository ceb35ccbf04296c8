// The real binary under a file-size limit: every volume file stops at the
// same size, as on a row of equal diskettes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"

namespace {

using support::noise;

namespace fs = std::filesystem;

std::string text(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) {
    out += std::to_string(i) + ": Bitte legen Sie die n\xC3\xA4" "chste Diskette ein.\r\n";
  }
  return out.substr(0, size);
}

// The host file of a name the program wrote in upper case.
fs::path file_in(const std::string& directory, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string found = entry.path().filename().string();
    if (found.size() == name.size() &&
        std::equal(found.begin(), found.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return entry.path();
    }
  }
  return {};
}

int count_of(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

const std::string DisketteFullUtf8 = "Diskette voll. Bitte Datentr\xC3\xA4ger wechseln und [Return] dr\xC3\xBC" "cken...";

struct Source {
  support::TempDir top;
  std::string binary = noise(30000, 11);
  std::string plain = text(12000);

  Source() {
    top.write("SRC/DATEN.BIN", binary);
    top.write("SRC/BRIEF.TXT", plain);
    fs::create_directories(top / "OUT");
  }

  support::RunResult create(long limit) const {
    support::RunSpec spec;
    spec.arguments = {"..\\SAVE"};
    spec.directory = top / "SRC";
    spec.file_size_limit = limit;
    spec.input = std::string(20, '\r');  // one key per diskette request
    return support::run_vorlux(spec);
  }

  // Extracts from the named last volume and compares every file.
  void expect_extracts_from(const std::string& last_volume) const {
    support::RunSpec spec;
    spec.arguments = {"..\\" + last_volume, "-e"};
    spec.directory = top / "OUT";
    spec.input = std::string(20, '\r');
    support::RunResult extracted = support::run_vorlux(spec);
    ASSERT_EQ(extracted.status, 0) << extracted.output << extracted.errors;
    EXPECT_TRUE(support::read_file(file_in(top / "OUT", "DATEN.BIN")) == binary);
    EXPECT_TRUE(support::read_file(file_in(top / "OUT", "BRIEF.TXT")) == plain);
  }
};

TEST(Spanning, VolumesStopAtTheLimitAndReadBack) {
  Source source;
  const long limit = 8192;
  support::RunResult created = source.create(limit);
  ASSERT_EQ(created.status, 0) << created.output << created.errors;

  EXPECT_TRUE(file_in(source.top.path(), "SAVE.VLX").empty());  // renamed to SAVE.001
  int volumes = 0;
  while (!file_in(source.top.path(), "SAVE.00" + std::to_string(volumes + 1)).empty()) ++volumes;
  ASSERT_GE(volumes, 3);
  for (int v = 1; v < volumes; ++v) {
    EXPECT_EQ(fs::file_size(file_in(source.top.path(), "SAVE.00" + std::to_string(v))), limit) << v;
  }
  EXPECT_EQ(count_of(created.output, "\n\n" + DisketteFullUtf8), volumes - 1);

  source.expect_extracts_from("SAVE.00" + std::to_string(volumes));
}

// The streams leave one or two bytes on their last volume: the tail goes on
// a volume of its own, and the archive reads back.
TEST(Spanning, TailThatDoesNotFitBehindTheLastStreamGetsAVolumeOfItsOwn) {
  Source measured;
  support::RunResult whole = measured.create(-1);
  ASSERT_EQ(whole.status, 0) << whole.output << whole.errors;
  std::string archive = support::read_file(file_in(measured.top.path(), "SAVE.VLX"));
  ASSERT_GT(archive.size(), 7u);
  auto archive_size = static_cast<long>(archive.size());
  // No password: the tail is the catalog and the trailer.
  const long tail = 7 + static_cast<uint8_t>(archive[archive.size() - 5]) +
                    256 * static_cast<uint8_t>(archive[archive.size() - 4]);
  const long streams = archive_size - tail;
  const long limit = streams / 2 + 1;  // 2 * limit - streams is 1 or 2 bytes

  Source source;
  support::RunResult created = source.create(limit);
  ASSERT_EQ(created.status, 0) << created.output << created.errors;
  EXPECT_EQ(fs::file_size(file_in(source.top.path(), "SAVE.001")), limit);
  EXPECT_EQ(fs::file_size(file_in(source.top.path(), "SAVE.002")), streams - limit);
  EXPECT_EQ(fs::file_size(file_in(source.top.path(), "SAVE.003")), tail);
  EXPECT_TRUE(file_in(source.top.path(), "SAVE.004").empty());
  EXPECT_EQ(count_of(created.output, DisketteFullUtf8), 2);

  source.expect_extracts_from("SAVE.003");
}

}  // namespace
