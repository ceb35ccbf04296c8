// The real binary on one fixed tree: the archive's bytes, the volumes of a
// spanned archive and every console line of creating, listing and
// extracting are pinned, so that work beneath them (name lookup, host
// reads and writes in large blocks) can be shown to change none of them.
// The figures were taken from the program before that work.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;
using support::RunResult;
using support::RunSpec;
using support::TempDir;

uint64_t fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Varied German-looking text: compresses like real text, not like a
// repeated sentence.
std::string words(std::size_t size, uint32_t seed) {
  static const char* const list[] = {"der ", "Wald ", "und ", "die ", "R\x84uber ", "sind ", "im ", "Haus, ",
                                     "gro\xE1" "e ", "Dateien ", "werden ", "gepackt. ", "Archiv ", "\r\n"};
  std::string out;
  while (out.size() < size) {
    seed = seed * 1103515245u + 12345u;
    out += list[(seed >> 16) % (sizeof list / sizeof list[0])];
  }
  out.resize(size);
  return out;
}

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class PinnedOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("TREE/TOP.TXT", words(10000, 1));
    tree.write("TREE/DOCS/README.TXT", words(3000, 2));
    tree.write("TREE/DOCS/long name file.txt", words(70000, 3));  // beyond 64 KB, under an alias
    tree.write("TREE/DATA/BLOB.BIN", support::noise(150000, 4));
    tree.write("TREE/DATA/SUB/EMPTY.DAT", "");
    tree.write("TREE/DATA/SUB/ONE.TXT", "x");
    fs::create_directories(tree / "ARC");
  }

  RunResult run(const std::string& directory, std::vector<std::string> arguments, long limit = -1,
                std::string input = "") {
    RunSpec spec;
    spec.arguments = std::move(arguments);
    spec.directory = directory;
    spec.file_size_limit = limit;
    spec.input = std::move(input);
    return support::run_vorlux(spec);
  }

  // The console with the temporary folder and the free memory taken out.
  std::string console(const RunResult& result) const {
    std::string text = support::mask_free_memory(result.output);
    return replace_all(text, support::dos_path(tree.path()), "<TMP>");
  }

  void expect_pinned(const std::string& what, const std::string& bytes, uint64_t expected) {
    EXPECT_EQ(fnv1a(bytes), expected) << what << " changed; now (" << bytes.size() << " bytes):\n" << bytes;
  }

  TempDir tree;
};

TEST_F(PinnedOutputTest, CreateListExtractInOneFile) {
  RunResult created = run(tree / "TREE", {"../ARC/SAVE", "-r"});
  ASSERT_EQ(created.status, 0) << created.output;
  expect_pinned("creation console", console(created), 12388929177560641991ull);
  std::string archive = tree.read("ARC/SAVE.VLX");
  EXPECT_EQ(archive.size(), 185076u);
  EXPECT_EQ(fnv1a(archive), 15530425353117141194ull);

  RunResult listed = run(tree / "ARC", {"SAVE", "-i"});
  ASSERT_EQ(listed.status, 0) << listed.output;
  expect_pinned("listing console", console(listed), 4408620937775182382ull);

  fs::create_directories(tree / "OUT");
  RunResult extracted = run(tree / "OUT", {"../ARC/SAVE", "-e"});
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  expect_pinned("extraction console", console(extracted), 6297485644849345281ull);
  EXPECT_EQ(tree.read("OUT/LONGNA~1.TXT"), tree.read("TREE/DOCS/long name file.txt"));
  EXPECT_EQ(tree.read("OUT/BLOB.BIN"), tree.read("TREE/DATA/BLOB.BIN"));
}

// Volumes cut by the file-size limit: where each one ends is the short-write
// rule at work.
TEST_F(PinnedOutputTest, SpannedVolumesEndWhereTheyDid) {
  RunResult created = run(tree / "TREE", {"../ARC/SAVE", "-r"}, 40000);
  ASSERT_EQ(created.status, 0) << created.output;
  expect_pinned("spanning console", console(created), 5203563243146835421ull);
  std::vector<uint64_t> volumes;
  for (int number = 1; fs::exists(tree / ("ARC/SAVE.00" + std::to_string(number))); ++number) {
    volumes.push_back(fnv1a(tree.read("ARC/SAVE.00" + std::to_string(number))));
  }
  EXPECT_EQ(volumes, (std::vector<uint64_t>{6740563368679903655ull, 2394840386104349153ull, 13528092933059099639ull,
                                             3072581944052722229ull, 809287901077075370ull}));

  fs::create_directories(tree / "OUT");
  RunResult extracted = run(tree / "OUT", {"../ARC/SAVE.00" + std::to_string(volumes.size()), "-e"});
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  expect_pinned("extraction console", console(extracted), 4364793026820227542ull);
  EXPECT_EQ(tree.read("OUT/BLOB.BIN"), tree.read("TREE/DATA/BLOB.BIN"));
}

}  // namespace
}  // namespace read_test
