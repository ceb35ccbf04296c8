// The README's volume backup under a file-size limit, run a second time onto
// the volumes of the first: SAVE.001 is asked about like every later volume.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"

namespace {

namespace fs = std::filesystem;

constexpr long VolumeSize = 64 * 1024;

std::map<std::string, std::string> folder_contents(const support::TempDir& top, const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::directory_iterator(top / folder)) {
    std::string name = entry.path().filename().string();
    out[name] = top.read(folder + "/" + name);
  }
  return out;
}

support::RunResult backup(const support::TempDir& top, const std::string& input) {
  support::RunSpec spec;
  spec.arguments = {"..\\BACKUP\\SAVE", "-r"};
  spec.input = input;
  spec.directory = top / "SRC";
  spec.file_size_limit = VolumeSize;
  return support::run_vorlux(spec);
}

void write_sources(const support::TempDir& top, uint32_t seed) {
  top.write("SRC/EINS.DAT", support::noise(90000, seed));
  top.write("SRC/SUB/ZWEI.DAT", support::noise(70000, seed + 1));
  top.write("SRC/DREI.TXT", support::text_of(30000));
}

// Restores the set from its volume `last` into OUT: the sources of
// write_sources(seed) come back.
void expect_restores_sources(const support::TempDir& top, const std::string& last, uint32_t seed) {
  fs::create_directories(top / "OUT");
  support::RunResult restored = support::run_vorlux({{"..\\BACKUP\\" + last, "-e"}, "", top / "OUT", -1});
  EXPECT_EQ(restored.status, 0) << restored.output;
  EXPECT_TRUE(top.read("OUT/EINS.DAT") == support::noise(90000, seed));
  EXPECT_TRUE(top.read("OUT/ZWEI.DAT") == support::noise(70000, seed + 1));
  EXPECT_TRUE(top.read("OUT/DREI.TXT") == support::text_of(30000));
}

TEST(RepeatedVolumeBackup, ASecondRunAsksAboutTheFirstVolume) {
  struct Case {
    const char* name;
    std::string input;
    bool replaced;
  };
  const Case cases[] = {
      {"answered_j", std::string(40, 'j'), true},
      {"answered_n", "n", false},
      {"closed_input", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    fs::create_directories(top / "BACKUP");
    write_sources(top, 1);
    support::RunResult first = backup(top, "");
    ASSERT_EQ(first.status, 0) << first.output;
    std::map<std::string, std::string> first_set = folder_contents(top, "BACKUP");
    ASSERT_GE(first_set.size(), 3u);
    ASSERT_TRUE(first_set.count("SAVE.001"));
    ASSERT_FALSE(first_set.count("SAVE.VLX"));

    // The files changed since; the second backup is another archive.
    write_sources(top, 7);
    support::RunResult second = backup(top, c.input);
    EXPECT_NE(second.output.find("ACHTUNG: Das Archiv existiert bereits! \xC3\x9C""berschreiben? (j/n)"),
              std::string::npos)
        << second.output;
    std::map<std::string, std::string> second_set = folder_contents(top, "BACKUP");
    if (!c.replaced) {
      EXPECT_EQ(second.status, 1) << second.output;
      EXPECT_NE(second.output.find("\xC3\x9C""bergangen (bereits vorhanden, Archiv nicht geschrieben): "),
                std::string::npos)
          << second.output;
      EXPECT_NE(second.output.find("SAVE.001"), std::string::npos);
      // The old set is untouched, and nothing lies beside it.
      EXPECT_TRUE(second_set == first_set);
      continue;
    }
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_FALSE(second_set.count("SAVE.VLX"));
    for (const auto& [name, bytes] : second_set) EXPECT_NE(name[0], '.') << name;
    // The new set restores the new files.
    std::string last;
    for (const auto& [name, bytes] : second_set) last = name;
    expect_restores_sources(top, last, 7);
  }
}

// The rest of the line in `output` that begins with `start`; "-" when no
// line does.
std::string line_after(const std::string& output, const std::string& start) {
  std::size_t at = output.find("\n" + start);
  if (at == std::string::npos) return "-";
  at += 1 + start.size();
  return output.substr(at, output.find_first_of("\r\n", at) - at);
}

const std::string WithoutCatalog = "Unvollst\xC3\xA4ndig (ohne Inhaltsverzeichnis): ";
const std::string EarlierSetBroken = "Nicht mehr vollst\xC3\xA4ndig (fr\xC3\xBCheres Archiv): ";

// A backup ended by an error after its first volume change leaves volumes
// without a catalog, and, run over an earlier set, that set without its
// first volumes: its last one still looks like the end of an archive, and a
// restore from it reads the new streams under the old catalog. Both are
// named after the report.
TEST(RepeatedVolumeBackup, ABackupEndedByAnErrorNamesTheVolumesItLeaves) {
  struct Case {
    const char* name;
    bool earlier_set;
    std::string input;  // j for SAVE.001, a key for the diskette request, then the end
  };
  const Case cases[] = {
      {"over_an_earlier_set", true, "j\r"},
      {"next_volume_cannot_be_made", false, "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    fs::create_directories(top / "BACKUP");
    write_sources(top, 1);
    int old_last = 0;
    if (c.earlier_set) {
      ASSERT_EQ(backup(top, "").status, 0);
      while (fs::exists(top / ("BACKUP/SAVE.00" + std::to_string(old_last + 1)))) ++old_last;
      ASSERT_GE(old_last, 3);
      write_sources(top, 7);
    } else {
      fs::create_directories(top / "BACKUP/SAVE.002");  // in the second volume's way
    }
    support::RunResult second = backup(top, c.input);
    EXPECT_EQ(second.status, 2) << second.output;
    std::string made = line_after(second.output, WithoutCatalog);
    EXPECT_TRUE(made.ends_with("\\BACKUP\\SAVE.001")) << second.output;
    EXPECT_EQ(made.find(" bis "), std::string::npos) << made;
    std::string rest = line_after(second.output, EarlierSetBroken);
    if (!c.earlier_set) {
      EXPECT_EQ(rest, "-");
      // The report names what stands in the way.
      EXPECT_NE(second.output.find("Zugriff verweigert: "), std::string::npos) << second.output;
      EXPECT_NE(second.output.find("\\BACKUP\\SAVE.002. Wiederholen?"), std::string::npos) << second.output;
      continue;
    }
    EXPECT_TRUE(rest.ends_with("\\BACKUP\\SAVE.00" + std::to_string(old_last))) << rest;
    EXPECT_NE(rest.find("\\BACKUP\\SAVE.002 bis "), std::string::npos) << rest;
  }
}

// The same lines where the log is lost: standard error repeats them after
// the report, which was all it told.
TEST(RepeatedVolumeBackup, WhereTheLogIsLostStandardErrorNamesTheVolumesLeft) {
  support::TempDir top;
  fs::create_directories(top / "BACKUP/SAVE.002");  // in the second volume's way
  write_sources(top, 1);
  support::RunSpec spec;
  spec.arguments = {"-c", "exec \"$0\" \"$@\" >/dev/full", VORLUX_BINARY, "..\\BACKUP\\SAVE", "-r"};
  spec.input = "\r";
  spec.directory = top / "SRC";
  spec.file_size_limit = VolumeSize;
  support::RunResult result = support::run_program("/bin/sh", spec);
  EXPECT_EQ(result.status, 2) << result.errors;
  EXPECT_NE(result.errors.find("\nvorlux: Fehler 5: Zugriff verweigert: "), std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find("\nvorlux: " + WithoutCatalog), std::string::npos) << result.errors;
  EXPECT_TRUE(result.errors.ends_with("\\BACKUP\\SAVE.001\n")) << result.errors;
}

// An archive named as its first volume (vorlux SAVE.001) over an earlier
// set is asked about once, when it is begun, and then each later volume;
// asked about again when the first volume took its number, the answer to
// that question went to the diskette request and the old set stayed.
TEST(RepeatedVolumeBackup, AnArchiveNamedAsItsFirstVolumeIsAskedAboutOnce) {
  support::TempDir top;
  fs::create_directories(top / "BACKUP");
  write_sources(top, 1);
  support::RunSpec spec{{"..\\BACKUP\\SAVE.001", "-r"}, "", top / "SRC", VolumeSize};
  ASSERT_EQ(support::run_vorlux(spec).status, 0);
  ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.003"));

  write_sources(top, 7);
  spec.input = "j";
  for (int volume = 2; volume <= 10; ++volume) spec.input += "\rj";  // a diskette request, a later volume
  support::RunResult second = support::run_vorlux(spec);
  EXPECT_EQ(second.status, 0) << second.output;
  std::string last;
  for (const auto& [name, bytes] : folder_contents(top, "BACKUP")) last = name;
  expect_restores_sources(top, last, 7);
}

// An archive named as its first volume (vorlux SAVE.001) that fits one file
// now, over a set of that name: the set's later volumes went with its first
// one, as behind a smaller set. Left behind, the highest number would read
// the new file's streams under the old catalog. An archive of its own under
// the first number leaves the numbers beside it alone.
TEST(RepeatedVolumeBackup, AnArchiveNamedAsItsFirstVolumeInOneFileLeavesNoVolumeOfTheSetBehind) {
  struct Case {
    const char* name;
    bool earlier_set;
    std::set<std::string> left;
  };
  const Case cases[] = {
      {"over_a_set", true, {"SAVE.001"}},
      {"over_an_archive_beside_another", false, {"SAVE.001", "SAVE.002"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    fs::create_directories(top / "BACKUP");
    write_sources(top, 1);
    if (c.earlier_set) {
      ASSERT_EQ(support::run_vorlux({{"..\\BACKUP\\SAVE", "-r"}, "", top / "SRC", VolumeSize}).status, 0);
      ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.003"));
    } else {
      top.write("SRC/EINS.DAT", "eins");
      ASSERT_EQ(support::run_vorlux({{"..\\BACKUP\\SAVE.001", "EINS.DAT"}, "", top / "SRC", -1}).status, 0);
      ASSERT_EQ(support::run_vorlux({{"..\\BACKUP\\SAVE.002", "EINS.DAT"}, "", top / "SRC", -1}).status, 0);
    }

    top.write("SRC/EINS.DAT", support::text_of(20000));
    support::RunResult second =
        support::run_vorlux({{"..\\BACKUP\\SAVE.001", "EINS.DAT"}, "j", top / "SRC", VolumeSize});
    EXPECT_EQ(second.status, 0) << second.output;
    std::set<std::string> names;
    for (const auto& [name, bytes] : folder_contents(top, "BACKUP")) names.insert(name);
    EXPECT_TRUE(names == c.left);

    fs::create_directories(top / "OUT");
    support::RunResult restored = support::run_vorlux({{"..\\BACKUP\\" + *names.rbegin(), "-e"}, "", top / "OUT", -1});
    EXPECT_EQ(restored.status, 0) << restored.output;
    EXPECT_TRUE(top.read("OUT/EINS.DAT") == (c.earlier_set ? support::text_of(20000) : "eins"));
  }
}

// A backup that fits one file again, beside the set of an earlier run: the
// set stays as it was, and its last volume, where a restore of a set
// begins, gives that earlier backup. The run names it, so that nobody takes
// it for this one.
TEST(RepeatedVolumeBackup, ABackupInOneFileNamesTheEarlierSetBesideIt) {
  support::TempDir top;
  fs::create_directories(top / "BACKUP");
  write_sources(top, 1);
  support::RunResult first = backup(top, "");
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output.find("Nicht ersetzt"), std::string::npos) << first.output;
  std::map<std::string, std::string> set = folder_contents(top, "BACKUP");
  ASSERT_EQ(set.size(), 3u);

  support::RunResult single = support::run_vorlux({{"..\\BACKUP\\SAVE", "DREI.TXT"}, "", top / "SRC", VolumeSize});
  EXPECT_EQ(single.status, 0) << single.output;
  std::string named = line_after(single.output, "Nicht ersetzt (fr\xC3\xBCheres Archiv): ");
  EXPECT_NE(named.find("\\BACKUP\\SAVE.001 bis "), std::string::npos) << single.output;
  EXPECT_TRUE(named.ends_with("\\BACKUP\\SAVE.003")) << single.output;
  std::map<std::string, std::string> now = folder_contents(top, "BACKUP");
  ASSERT_TRUE(now.count("SAVE.VLX"));
  now.erase("SAVE.VLX");
  EXPECT_TRUE(now == set);
}

// An archive in one file replaced by one on several volumes: the old file
// stays until the new set is complete, then goes, as it would have on DOS
// (where the first volume was written under its name).
TEST(RepeatedVolumeBackup, AnArchiveInOneFileGivesWayToTheCompleteSet) {
  support::TempDir top;
  fs::create_directories(top / "BACKUP");
  write_sources(top, 1);
  support::RunSpec single{{"..\\BACKUP\\SAVE", "-r"}, "", top / "SRC", -1};
  ASSERT_EQ(support::run_vorlux(single).status, 0);
  ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.VLX"));
  support::RunResult spread = backup(top, std::string(40, 'j'));
  EXPECT_EQ(spread.status, 0) << spread.output;
  std::map<std::string, std::string> set = folder_contents(top, "BACKUP");
  EXPECT_FALSE(set.count("SAVE.VLX"));
  EXPECT_TRUE(set.count("SAVE.001"));
  EXPECT_TRUE(set.count("SAVE.002"));
}

// A second backup that needs fewer volumes than the first: the first set's
// later volumes went with it. Left behind, the highest number (the volume
// a restore is begun with) would be the old set's last, whose catalog
// describes other streams.
TEST(RepeatedVolumeBackup, ASmallerSecondSetLeavesNoVolumeOfTheFirstBehind) {
  support::TempDir top;
  fs::create_directories(top / "BACKUP");
  write_sources(top, 1);
  top.write("SRC/VIER.DAT", support::noise(200000, 4));
  support::RunResult first = backup(top, "");
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.005"));

  fs::remove(top / "SRC/VIER.DAT");
  write_sources(top, 7);
  support::RunResult second = backup(top, std::string(40, 'j'));
  EXPECT_EQ(second.status, 0) << second.output;
  std::map<std::string, std::string> set = folder_contents(top, "BACKUP");
  std::set<std::string> names;
  for (const auto& [name, bytes] : set) names.insert(name);
  EXPECT_TRUE(names == (std::set<std::string>{"SAVE.001", "SAVE.002", "SAVE.003"}));

  expect_restores_sources(top, *names.rbegin(), 7);
}

// The set lies inside the tree it backs up. The second backup passes the
// first set's volumes on its walk before it has replaced them all: they
// are volumes of its own name, which it replaces as it goes, and stored
// they would be the old backup inside the new one, or a volume read while
// this very run writes it.
TEST(RepeatedVolumeBackup, ASetInsideTheTreeStoresNoVolumeOfItsName) {
  support::TempDir top;
  write_sources(top, 1);
  fs::create_directories(top / "BACKUP");
  support::RunSpec spec{{"BACKUP\\SAVE", "-r"}, std::string(60, 'j'), top.path(), VolumeSize};
  support::RunResult first = support::run_vorlux(spec);
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.003"));
  ASSERT_FALSE(fs::exists(top / "BACKUP/SAVE.004"));

  write_sources(top, 7);
  support::RunResult second = support::run_vorlux(spec);
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second.output.find("komprimiere SAVE."), std::string::npos) << second.output;
  ASSERT_TRUE(fs::exists(top / "BACKUP/SAVE.003"));
  ASSERT_FALSE(fs::exists(top / "BACKUP/SAVE.004"));
  support::RunResult listed = support::run_vorlux({{"BACKUP\\SAVE.003", "-i"}, "", top.path(), -1});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output.find("\nSAVE."), std::string::npos) << listed.output;
}

}  // namespace
