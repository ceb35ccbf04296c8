// A volume set on images of 1.44 MB FAT diskettes, the way the manual page
// and the README show it: volumes made under `ulimit -f 2847` (512-byte
// blocks of a POSIX shell), each copied onto a freshly made image with
// mtools, copied back into an empty folder and extracted from there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"

namespace {

namespace fs = std::filesystem;

// What a FAT12 1.44 MB image leaves for files: 2,847 clusters of 512 bytes.
constexpr long DisketteBytes = 2847L * 512;

// mkfs.fat lives in /usr/sbin, which an ordinary user's PATH may lack.
std::string find_tool(const std::string& name) {
  std::string found = support::find_program(name);
  for (const char* folder : {"/usr/sbin/", "/sbin/"}) {
    if (!found.empty()) break;
    std::string candidate = folder + name;
    if (access(candidate.c_str(), X_OK) == 0) found = candidate;
  }
  return found;
}

void expect_ran(const support::RunResult& result, const std::string& what) {
  EXPECT_EQ(result.status, 0) << what << "\n" << result.output << result.errors;
}

TEST(DisketteImageTest, VolumeSetGoesOntoImagesAndBackByteForByte) {
  std::string mkfs = find_tool("mkfs.fat");
  std::string mcopy = find_tool("mcopy");
  std::string mdir = find_tool("mdir");
  if (mkfs.empty() || mcopy.empty() || mdir.empty()) {
    GTEST_SKIP() << "needs mkfs.fat (Debian: dosfstools) and mcopy, mdir (Debian: mtools)";
  }

  support::TempDir top;
  // Noise grows a little in the binary coding: 2.7 MB of it and some text
  // fill two diskettes and part of a third. DATEN.BIN runs over the first
  // change of diskette.
  const std::string daten = support::noise(1'800'000, 7);
  const std::string mehr = support::noise(900'000, 8);
  const std::string brief = support::text_of(200'000);
  top.write("SRC/DATEN.BIN", daten);
  top.write("SRC/MEHR.BIN", mehr);
  top.write("SRC/BRIEF.TXT", brief);
  fs::create_directories(top / "BACK");
  fs::create_directories(top / "OUT");

  // Exactly the command the manual page gives; a closed input continues at
  // every diskette request.
  support::RunSpec create;
  create.arguments = {"-c", "ulimit -f 2847 && exec \"$0\" ../SAVE", VORLUX_BINARY};
  create.directory = top / "SRC";
  support::RunResult created = support::run_program("/bin/sh", create);
  ASSERT_EQ(created.status, 0) << created.output << created.errors;
  const char* volumes[] = {"SAVE.001", "SAVE.002", "SAVE.003"};
  ASSERT_FALSE(fs::exists(top / "SAVE.004"));
  for (const char* volume : volumes) ASSERT_TRUE(fs::exists(top / volume)) << volume;
  EXPECT_EQ(fs::file_size(top / "SAVE.001"), static_cast<uintmax_t>(DisketteBytes));
  EXPECT_EQ(fs::file_size(top / "SAVE.002"), static_cast<uintmax_t>(DisketteBytes));

  for (int n = 1; n <= 3; ++n) {
    std::string image = "DISK00" + std::to_string(n) + ".IMG";
    support::RunSpec format;
    format.arguments = {"-C", image, "1440"};
    format.directory = top.path();
    expect_ran(support::run_program(mkfs, format), "mkfs.fat " + image);
    support::RunSpec copy;
    copy.arguments = {"-i", image, volumes[n - 1], "::"};
    copy.directory = top.path();
    expect_ran(support::run_program(mcopy, copy), "mcopy onto " + image);
    if (n < 3) {
      // A full volume fills its diskette to the last byte.
      support::RunSpec list;
      list.arguments = {"-i", image, "::"};
      list.directory = top.path();
      support::RunResult listed = support::run_program(mdir, list);
      EXPECT_NE(listed.output.find(" 0 bytes free"), std::string::npos) << listed.output;
    }
  }
  // Only the copies on the images are left.
  for (const char* volume : volumes) fs::remove(top / volume);

  for (int n = 1; n <= 3; ++n) {
    support::RunSpec copy_back;
    copy_back.arguments = {"-i", "DISK00" + std::to_string(n) + ".IMG", std::string("::") + volumes[n - 1], "BACK/"};
    copy_back.directory = top.path();
    expect_ran(support::run_program(mcopy, copy_back), std::string("mcopy back ") + volumes[n - 1]);
  }

  support::RunSpec extract;
  extract.arguments = {"../BACK/SAVE.003", "-e"};
  extract.directory = top / "OUT";
  support::RunResult extracted = support::run_vorlux(extract);
  ASSERT_EQ(extracted.status, 0) << extracted.output << extracted.errors;
  EXPECT_EQ(support::read_file(top / "OUT/DATEN.BIN"), daten);
  EXPECT_EQ(support::read_file(top / "OUT/MEHR.BIN"), mehr);
  EXPECT_EQ(support::read_file(top / "OUT/BRIEF.TXT"), brief);
}

}  // namespace
