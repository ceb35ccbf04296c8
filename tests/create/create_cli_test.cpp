// Creation runs of the real binary on real directory trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "create/archive_view.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace {

using support::noise;
using support::text_of;

using create_test::ArchiveView;
using create_test::view_archive;
using support::RunResult;
using support::RunSpec;
using support::TempDir;

// Everything after the banner and the free-memory line.
std::string after_banner(const std::string& output) {
  std::string masked = support::mask_free_memory(output);
  std::size_t at = masked.find("<free>\n");
  return at == std::string::npos ? masked : masked.substr(at + 7);
}

std::string dos(const std::string& host_path) { return support::dos_path(host_path); }

// A progress line as a log shows it: the move to column 28 becomes blanks,
// the move back to column 25 is dropped, lines end in a line feed alone.
std::string logged_file(const std::string& name, const std::string& dots, const std::string& percent) {
  std::string line = "\nkomprimiere " + name;
  line.resize(std::max<std::size_t>(line.size(), 1 + 28), ' ');
  return line + dots + percent;
}

std::string heading(const std::string& directory) { return "\n\nVerzeichnis " + directory; }

// The end of every run that was not ended by an error.
constexpr const char* RunEnd = "\n\n";

RunResult vorlux(const TempDir& dir, std::vector<std::string> arguments, std::string input = "") {
  RunSpec spec;
  spec.arguments = std::move(arguments);
  spec.input = std::move(input);
  spec.directory = dir.path();
  return support::run_vorlux(spec);
}

// The last of the volumes STEM.001, STEM.002, ... that follow one another;
// STEM.000 when there is none.
std::string highest_volume(const TempDir& dir, const std::string& stem) {
  int volumes = 0;
  char name[16];
  for (;; ++volumes) {
    std::snprintf(name, sizeof name, ".%03d", volumes + 1);
    if (access((dir / (stem + name)).c_str(), F_OK) != 0) break;
  }
  std::snprintf(name, sizeof name, ".%03d", volumes);
  return stem + name;
}

// Volumes of at most this many bytes, by the file-size limit.
constexpr long SetLimit = 40 * 1024;

// Writes the set `backupfile` of `dir` with `options`, every diskette
// request answered.
RunResult write_backup_set(const TempDir& dir, std::vector<std::string> options) {
  RunSpec spec;
  spec.arguments = {"backupfile"};
  spec.arguments.insert(spec.arguments.end(), options.begin(), options.end());
  spec.input = std::string(20, '\r');
  spec.directory = dir.path();
  spec.file_size_limit = SetLimit;
  return support::run_vorlux(spec);
}

// Extracts that set, from its highest volume, into `target`; it must span
// more than one volume.
void extract_backup_set(const TempDir& dir, const TempDir& target) {
  std::string name = highest_volume(dir, "backupfile");
  ASSERT_GT(name, std::string("backupfile.001"));  // more than one volume
  RunResult extract = vorlux(dir, {name, "-e" + dos(target.path())}, std::string(20, '\r'));
  ASSERT_EQ(extract.status, 0) << extract.output;
}

TEST(CreateRun, DefaultSpecificationStoresTheWorkingDirectoryButNotTheArchive) {
  TempDir dir;
  dir.write("A.TXT", "a");
  dir.write("B.TXT", "b");
  dir.write("SUB/C.TXT", "not without -r");
  dir.write("SAVE.VLX", "old archive");
  RunResult run = vorlux(dir, {"save"}, "j");
  EXPECT_EQ(run.status, 0) << run.output;
  std::string here = dos(dir.path()) + "\\";
  EXPECT_EQ(after_banner(run.output),
            "\n\nACHTUNG: Das Archiv existiert bereits! \xC3\x9C" "berschreiben? (j/n)\a" + heading(here) +
                logged_file("A.TXT", ".", " 0%") + logged_file("B.TXT", ".", " 0%") + RunEnd);
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 2u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
  EXPECT_EQ(view.files[1].entry.name, "B.TXT");
}

// Named through a link to the folder being stored, the archive's name
// differs from the one the search shows; it is still known as itself.
TEST(CreateRun, ArchiveNamedThroughALinkIsNotStoredInItself) {
  TempDir dir;
  dir.write("A.TXT", "a");
  ASSERT_EQ(symlink(".", (dir / "LINK").c_str()), 0);
  RunResult run = vorlux(dir, {"LINK/SAVE"});
  EXPECT_EQ(run.status, 0) << run.output;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
}

// An archive cannot hold itself; a user who typed its name (or a link to
// it) asked for it, and must not get an archive without it and status 0.
// A pattern or a folder that merely takes it in says nothing, as before.
TEST(CreateRun, ArchiveItselfTypedByNameIsNamedAsPassedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* passed_over;  // relative to the folder, or empty: no line
  };
  const Case cases[] = {
      {"own_name", {"SAVE", "save.vlx", "A.TXT"}, "SAVE.VLX"},
      {"through_a_link", {"SAVE", "LINK.VLX", "A.TXT"}, "LINK.VLX"},
      {"recursive_name", {"SUB/SAVE", "-r", "SAVE.VLX", "A.TXT"}, "SUB\\SAVE.VLX"},
      {"pattern", {"SAVE", "*.VLX", "A.TXT"}, ""},
      {"folder", {"SAVE", ".", "-r"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.TXT", "a");
    dir.write("SAVE.VLX", "old archive");
    dir.write("SUB/SAVE.VLX", "old archive");
    ASSERT_EQ(symlink("SAVE.VLX", (dir / "LINK.VLX").c_str()), 0);
    RunResult run = vorlux(dir, c.arguments, "j");
    std::string line = "\n\xC3\x9C""bergangen (das geschriebene Archiv): " + dos(dir.path()) + "\\" + c.passed_over;
    if (*c.passed_over != '\0') {
      EXPECT_EQ(run.status, 1) << run.output;
      EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << run.output;
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.find("geschriebene Archiv"), std::string::npos) << run.output;
    }
    std::string archive = c.arguments[0] == "SAVE" ? "SAVE.VLX" : "SUB/SAVE.VLX";
    ArchiveView view = view_archive(dir.read(archive));
    ASSERT_TRUE(view.valid);
    bool has_a = std::any_of(view.files.begin(), view.files.end(),
                             [](const auto& file) { return file.entry.name == "A.TXT"; });
    EXPECT_TRUE(has_a);
  }
}

// What stands in the archive's place without being a file cannot be
// replaced: refused when the archive is begun, not after every file was
// compressed, and left as it was.
TEST(CreateRun, PipeOrDanglingLinkInTheArchivesPlaceIsRefusedBeforeAnyFile) {
  const char* const cases[] = {"pipe", "dangling_link"};
  for (const std::string c : cases) {
    SCOPED_TRACE(c);
    TempDir dir;
    dir.write("A.TXT", "a");
    if (c == "pipe") {
      ASSERT_EQ(mkfifo((dir / "SAVE.VLX").c_str(), 0644), 0);
    } else {
      ASSERT_EQ(symlink("NOWHERE/SAVE.VLX", (dir / "SAVE.VLX").c_str()), 0);
    }
    RunResult run = vorlux(dir, {"SAVE", "A.TXT"});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(after_banner(run.output), "\n\nFehler 5: Zugriff verweigert: " + dos(dir.path()) +
                                            "\\SAVE.VLX. Wiederholen? (j/n)\a\n\n");
    struct stat info;
    ASSERT_EQ(lstat((dir / "SAVE.VLX").c_str(), &info), 0);
    EXPECT_EQ(c == "pipe" ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode), true);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "SAVE.VLX"}));  // no temporary file left
  }
}

// A link in the archive's place stands for the archive it leads to, as it
// does for tar and zip (and for "> link" in the shell): the new archive
// replaces that file and the link stays. The link itself was replaced by
// the new archive, and the archive the overwrite question asked about kept
// its old bytes under a run that ended with status 0. A link another user
// put into a folder everyone may write (/tmp) is not followed: it is
// replaced, and the file it leads to stays as it was.
TEST(CreateRun, LinkInTheArchivesPlaceIsWrittenThrough) {
  struct Case {
    const char* name;
    const char* link;            // relative to the case's folder, in WORK/
    const char* target;          // where the link leads, as written
    bool foreign;                // the link belongs to another user, in a folder everyone may write
  };
  const Case cases[] = {
      {"to_a_file_elsewhere", "WORK/SAVE.VLX", "../ELSEWHERE/backup-2026.vlx", false},
      {"through_a_chain_of_links", "WORK/SAVE.VLX", "CHAIN.VLX", false},
      {"of_another_user_in_a_shared_folder", "WORK/SHARED/SAVE.VLX", "../../ELSEWHERE/backup-2026.vlx", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("WORK/A.TXT", "a");
    dir.write("ELSEWHERE/backup-2026.vlx", "old archive");
    ASSERT_EQ(symlink((dir / "ELSEWHERE/backup-2026.vlx").c_str(), (dir / "WORK/CHAIN.VLX").c_str()), 0);
    std::string archive = "SAVE";
    if (c.foreign) {
      if (geteuid() != 0) GTEST_SKIP() << "needs root to give the link to another user";
      std::filesystem::create_directory(dir / "WORK/SHARED");
      ASSERT_EQ(chmod((dir / "WORK/SHARED").c_str(), 01777), 0);
      archive = "SHARED/SAVE";
    }
    ASSERT_EQ(symlink(c.target, (dir / c.link).c_str()), 0);
    if (c.foreign) {
      ASSERT_EQ(lchown((dir / c.link).c_str(), 65534, 65534), 0);
    }
    RunSpec spec;
    spec.arguments = {archive, "A.TXT"};
    spec.input = "j";
    spec.directory = dir / "WORK";
    RunResult run = support::run_vorlux(spec);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("existiert bereits"), std::string::npos) << run.output;
    const std::string written = c.foreign ? c.link : "ELSEWHERE/backup-2026.vlx";
    ArchiveView view = view_archive(dir.read(written));
    ASSERT_TRUE(view.valid) << written;
    ASSERT_EQ(view.files.size(), 1u);
    EXPECT_EQ(view.files[0].entry.name, "A.TXT");
    struct stat info;
    ASSERT_EQ(lstat((dir / c.link).c_str(), &info), 0);
    EXPECT_EQ(S_ISLNK(info.st_mode), !c.foreign);
    if (c.foreign) {
      EXPECT_EQ(dir.read("ELSEWHERE/backup-2026.vlx"), "old archive");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "ELSEWHERE")) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"backup-2026.vlx"}));  // no temporary file left
  }
}

// A volume set under a long name puts new long names into the folder
// being walked, which moves the aliases of the names beside them:
// `backupzzz.001` was BACKUP~1.001 when the search saw it, and
// `backupfile.001` takes that alias once the first volume is numbered.
// The file the search saw is stored, not the run's own first volume, even
// when both have the same size and nothing would look changed.
TEST(CreateRun, FileWhoseAliasAVolumeTookIsStoredItself) {
  struct Case {
    const char* name;
    // Host names of the old files, in the order of their aliases
    // BACKUP~1.001, BACKUP~2.001, ... at the search.
    std::vector<std::string> files;
  };
  const Case cases[] = {
      // The volume takes the alias of the only one.
      {"one", {"backupzzz.001"}},
      // The volume takes the first's, the first the second's: each name the
      // search showed leads to the wrong file, and one of them to a user's.
      {"two", {"backupyyy.001", "backupzzz.001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.BIN", noise(100000, 5));
    for (std::size_t i = 0; i < c.files.size(); ++i) dir.write(c.files[i], noise(SetLimit, 6 + i));
    dir.write("Z.TXT", "z");
    RunResult run = write_backup_set(dir, {});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("komprimiere BACKUP~1.001"), std::string::npos) << run.output;

    TempDir target;
    ASSERT_NO_FATAL_FAILURE(extract_backup_set(dir, target));
    // Compared as a whole: the bytes are noise, not worth showing.
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      std::string alias = "BACKUP~" + std::to_string(i + 1) + ".001";
      EXPECT_TRUE(target.read(alias) == noise(SetLimit, 6 + i)) << alias << " holds other bytes";
    }
    EXPECT_TRUE(target.read("A.BIN") == noise(100000, 5)) << "A.BIN holds other bytes";
    EXPECT_EQ(target.read("Z.TXT"), "z");
  }
}

// Declined, the archive stays as it was. A typed "n" is the user's choice
// and says nothing more; when nobody answered (the input had ended, or a
// script sent a key that is no answer, as `yes |` does), the line says that
// the new archive was not written, exit status 1 (a "y" gave 0).
TEST(CreateRun, ExistingArchiveDeclinedStaysAsItWas) {
  struct Case {
    const char* keys;
    int status;
    bool named;
  };
  for (const Case& c : {Case{"n", 0, false}, Case{"", 1, true}, Case{"y\ny\ny\n", 1, true}}) {
    SCOPED_TRACE(c.keys);
    TempDir dir;
    dir.write("A.TXT", "a");
    dir.write("SAVE.VLX", "old archive");
    RunResult run = vorlux(dir, {"SAVE"}, c.keys);
    EXPECT_EQ(run.status, c.status);
    const std::string question = "\n\nACHTUNG: Das Archiv existiert bereits! \xC3\x9C" "berschreiben? (j/n)\a\n\n";
    std::string shown = after_banner(run.output);
    if (c.named) {
      const std::string line = "\n\xC3\x9C""bergangen (bereits vorhanden, Archiv nicht geschrieben): C:\\";
      std::size_t at = shown.find(line);
      ASSERT_NE(at, std::string::npos) << shown;
      EXPECT_EQ(shown.substr(0, at), question);
      EXPECT_NE(shown.find("\\SAVE.VLX", at), std::string::npos) << shown;
    } else {
      EXPECT_EQ(shown, question + std::string(RunEnd));
    }
    EXPECT_EQ(dir.read("SAVE.VLX"), "old archive");
  }
}

// The same for a folder: `backupzzz.001/` was BACKUP~1.001 when the walk
// saw it, and is entered under the alias it has when its turn comes.
TEST(CreateRun, FolderWhoseAliasAVolumeTookIsWalkedItself) {
  TempDir dir;
  dir.write("A.BIN", noise(100000, 5));
  dir.write("backupzzz.001/INNER.TXT", "inner");
  dir.write("Z.TXT", "z");
  RunResult run = write_backup_set(dir, {"-r"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("komprimiere INNER.TXT"), std::string::npos) << run.output;
  TempDir target;
  ASSERT_NO_FATAL_FAILURE(extract_backup_set(dir, target));
  EXPECT_EQ(target.read("INNER.TXT"), "inner");
  EXPECT_EQ(target.read("Z.TXT"), "z");
}

// A read-only archive is its owner's protection: even a yes to the
// overwrite question does not replace it (the DOS program could not create
// it over such a file either), for the archive as for a set's first volume.
TEST(CreateRun, ReadOnlyArchiveIsNotReplaced) {
  struct Case {
    const char* name;
    const char* archive;
    long file_size_limit;
  };
  const Case cases[] = {
      {"archive", "SAVE.VLX", -1},
      {"first_volume", "SAVE.001", 40 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("A.DAT", noise(100000, 3));
    dir.write(c.archive, "old archive");
    ASSERT_EQ(chmod((dir / c.archive).c_str(), 0444), 0);
    RunSpec spec;
    spec.arguments = {"SAVE", "A.DAT"};
    spec.input = std::string(10, 'j');
    spec.directory = dir.path();
    spec.file_size_limit = c.file_size_limit;
    RunResult run = support::run_vorlux(spec);
    EXPECT_EQ(run.status, 2) << run.output;
    std::string error = "Fehler 5: Zugriff verweigert: " + dos(dir.path()) + "\\" + c.archive + ".";
    EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
    EXPECT_EQ(dir.read(c.archive), "old archive");
    struct stat info;
    ASSERT_EQ(stat((dir / c.archive).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "temporary file left: " << entry.path();
    }
  }
}

// An existing archive the user may not even open (another user's private
// file in a shared folder) is refused with the line naming it, as every
// other file the run cannot use; it used to say only "Zugriff verweigert".
TEST(CreateRun, ArchiveTheUserMayNotOpenIsNamed) {
  TempDir dir;
  dir.write("A.TXT", "neu");
  dir.write("SAVE.VLX", "old archive");
  ASSERT_EQ(chmod((dir / "SAVE.VLX").c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  RunResult run;
  if (!support::run_vorlux_unprivileged({{"SAVE", "A.TXT"}, "j", dir.path(), -1}, run)) {
    GTEST_SKIP() << "running as root and cannot drop privileges: " << run.errors;
  }
  EXPECT_EQ(run.status, 2) << run.output << run.errors;
  EXPECT_NE(run.output.find("Fehler 5: Zugriff verweigert: " + dos(dir / "SAVE.VLX") + "."), std::string::npos)
      << run.output;
  ASSERT_EQ(chmod((dir / "SAVE.VLX").c_str(), 0600), 0);
  EXPECT_EQ(dir.read("SAVE.VLX"), "old archive");
}

// The new archive is written beside the old one and takes its name; it is
// still the user's archive, private or shared as that was (the first
// volume of a set, which replaces an old SAVE.001, as well).
TEST(CreateRun, ReplacedArchiveKeepsItsPermissions) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* archive;
    long file_size_limit;
  };
  const Case cases[] = {
      {"archive", {"SAVE", "A.DAT"}, "SAVE.VLX", -1},
      {"first_volume", {"SAVE", "A.DAT"}, "SAVE.001", 40 * 1024},
  };
  for (const Case& c : cases) {
    for (mode_t mode : {mode_t{0600}, mode_t{0750}, mode_t{0644}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(mode));
      TempDir dir;
      dir.write("A.DAT", noise(100000, 3));
      RunSpec spec;
      spec.arguments = c.arguments;
      spec.input = std::string(10, 'j');
      spec.directory = dir.path();
      spec.file_size_limit = c.file_size_limit;
      ASSERT_EQ(support::run_vorlux(spec).status, 0);
      ASSERT_EQ(chmod((dir / c.archive).c_str(), mode), 0);
      RunResult again = support::run_vorlux(spec);
      ASSERT_EQ(again.status, 0) << again.output;
      struct stat info;
      ASSERT_EQ(stat((dir / c.archive).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode);
    }
  }
}

TEST(CreateRun, SeveralSpecificationsWithRecursionRoundTrip) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"DOCS/BRIEF.TXT", text_of(9000)},
      {"DOCS/OLD/ALT.TXT", text_of(300)},
      {"DOCS/OLD/BILD.BIN", noise(5000, 7)},
      {"PROG/TOOL.EXE", noise(12000, 3)},
      {"PROG/README", text_of(100)},
  };
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
  RunResult run = vorlux(dir, {"SAVE", "DOCS", "PROG\\*.EXE", "-r"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string here = dos(dir.path()) + "\\";
  std::string out = after_banner(run.output);
  EXPECT_NE(out.find(heading(here + "DOCS\\")), std::string::npos) << out;
  EXPECT_NE(out.find(heading(here + "DOCS\\OLD\\")), std::string::npos) << out;
  EXPECT_NE(out.find(heading(here + "PROG\\")), std::string::npos) << out;
  // With -r, *.EXE takes PROG\README too: it ends before the extension.
  EXPECT_NE(out.find("komprimiere README"), std::string::npos) << out;

  TempDir target;
  RunResult extract = vorlux(dir, {"SAVE", "-e" + dos(target.path())});
  ASSERT_EQ(extract.status, 0) << extract.output;
  EXPECT_EQ(target.read("BRIEF.TXT"), files[0].second);
  EXPECT_EQ(target.read("ALT.TXT"), files[1].second);
  EXPECT_EQ(target.read("BILD.BIN"), files[2].second);
  EXPECT_EQ(target.read("TOOL.EXE"), files[3].second);
  EXPECT_EQ(target.read("README"), files[4].second);
}

TEST(CreateRun, DirectoryRecordsLikeTheFormatExample) {
  TempDir dir;
  dir.write("DATA/A.TXT", "a");
  dir.write("DATA/SUB/B.TXT", "b");
  dir.write("DATA/SUB/C.TXT", "c");
  dir.write("DATA/Z.TXT", "z");
  RunResult run = vorlux(dir, {"SAVE", "DATA\\", "-r", "-v"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string bytes = dir.read("SAVE.VLX");
  ArchiveView view = view_archive(bytes);
  ASSERT_TRUE(view.valid);
  EXPECT_EQ(view.trailer.flags, 0x0003 | 0x0004);
  std::string data = dos(dir.path()) + "\\DATA\\";
  char l = static_cast<char>(data.size());
  ASSERT_EQ(view.files.size(), 4u);
  // The catalog exactly: records p 0 s l, p l s 4 "SUB\", p l+4 s 0, p l s 0,
  // each before its entry.
  auto entry = [&](const ArchiveView& v, std::size_t i) {
    std::string e(1, static_cast<char>(v.files[i].entry.name.size() | 0x80));
    e += v.files[i].entry.name;
    uint32_t length = v.files[i].entry.stream_length;
    for (int b = 0; b < 4; ++b) e += static_cast<char>(length >> (8 * b));
    return e;
  };
  std::string expected = std::string(1, '\0') + l + data + entry(view, 0) +
                         l + '\4' + "SUB\\" + entry(view, 1) +
                         static_cast<char>(l + 4) + '\0' + entry(view, 2) +
                         l + '\0' + entry(view, 3);
  EXPECT_EQ(view.catalog, expected);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
  EXPECT_EQ(view.files[3].entry.name, "Z.TXT");
}

// TREE\README follows TREE\DOCS\ in the search: it gets the heading of
// TREE\ again instead of standing under the subdirectory's. Only the
// console changes: DirectoryRecordsLikeTheFormatExample pins the catalog of
// such a walk.
TEST(CreateRun, HeadingAgainWhenTheWalkComesBackToAParent) {
  TempDir dir;
  dir.write("TREE/DOCS/A.TXT", "a");
  dir.write("TREE/README", "r");
  std::string tree = dos(dir.path()) + "\\TREE\\";
  for (const char* directories : {"-v", "-r"}) {  // with and without stored paths
    RunResult run = vorlux(dir, {"SAVE", "TREE\\", "-r", directories});
    std::remove((dir / "SAVE.VLX").c_str());
    ASSERT_EQ(run.status, 0) << run.output;
    std::string out = after_banner(run.output);
    std::string readme = heading(tree) + logged_file("README", ".", " 0%");
    std::string docs = heading(tree + "DOCS\\") + logged_file("A.TXT", ".", " 0%");
    // The search presents names in order: DOCS comes before README.
    EXPECT_EQ(out, heading(tree) + docs + readme + RunEnd) << directories;
  }
}

TEST(CreateRun, SmallerDictionariesShowInStreamsAndFlags) {
  struct Case {
    const char* option;
    char dict_bits;
    uint16_t dict_code;
  };
  const Case cases[] = {{"-s", 5, 1}, {"-m", 4, 0}, {"-S", 5, 1}};
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("A.TXT", text_of(5000));
    dir.write("B.BIN", noise(3000, 1));
    RunResult run = vorlux(dir, {"SAVE", c.option});
    ASSERT_EQ(run.status, 0) << run.output;
    ArchiveView view = view_archive(dir.read("SAVE.VLX"));
    ASSERT_TRUE(view.valid);
    EXPECT_EQ(view.trailer.flags, c.dict_code) << c.option;
    ASSERT_EQ(view.files.size(), 2u);
    for (const auto& file : view.files) EXPECT_EQ(file.stream[1], c.dict_bits) << c.option;
    TempDir target;
    ASSERT_EQ(vorlux(dir, {"SAVE", "-e" + dos(target.path())}).status, 0);
    EXPECT_EQ(target.read("A.TXT"), text_of(5000));
    EXPECT_EQ(target.read("B.BIN"), noise(3000, 1));
  }
}

TEST(CreateRun, PasswordGoesBetweenCatalogAndTrailer) {
  TempDir dir;
  dir.write("A.TXT", "a");
  RunResult run = vorlux(dir, {"SAVE", "-pBirke"});
  ASSERT_EQ(run.status, 0) << run.output;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  EXPECT_EQ(view.trailer.flags, 0x0003 | (5 << 3));
  EXPECT_EQ(view.password_bytes, "Emwql");
  ASSERT_EQ(view.files.size(), 1u);
}

TEST(CreateRun, EmptyFileAndTheCodingSniff) {
  TempDir dir;
  std::string late_zero(300, 'x'), early_zero(300, 'x');
  late_zero[280] = '\0';
  early_zero[10] = '\0';
  dir.write("EMPTY", "");
  dir.write("LATE.DAT", late_zero);
  dir.write("EARLY.DAT", early_zero);
  RunResult run = vorlux(dir, {"SAVE", "EMPTY", "LATE.DAT", "EARLY.DAT"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string here = dos(dir.path()) + "\\";
  std::string out = after_banner(run.output);
  EXPECT_NE(out.find(heading(here) + logged_file("EMPTY", ".", " 0%") + heading(here)), std::string::npos) << out;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 3u);
  EXPECT_EQ(view.files[0].stream, std::string("\x01\x06\x01\xFF", 4));
  EXPECT_EQ(view.files[1].entry.coding, 1);  // text: the 0x00 lies beyond 256
  EXPECT_EQ(view.files[2].entry.coding, 0);  // binary
  EXPECT_EQ(view.files[2].stream[0], 0);
}

TEST(CreateRun, ReadOnlyFileIsStoredWithItsAttribute) {
  TempDir dir;
  std::string path = dir.write("FIXED.TXT", text_of(2000));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  RunResult run = vorlux(dir, {"SAVE", "FIXED.TXT"});
  ASSERT_EQ(run.status, 0) << run.output;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.attributes & 0x01, 0x01);
  EXPECT_EQ(static_cast<uint8_t>(view.catalog[0]) & 0x10, 0x10);
}

TEST(CreateRun, FullCatalogEndsWithStatus1AndAReadableArchive) {
  TempDir dir;
  // With -v every file costs 2 + 5 + 12 bytes: the catalog holds 1,157 of
  // these after the first record.
  const int count = 1200;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%07d.TXT", i);
    dir.write(name, "");
  }
  RunResult run = vorlux(dir, {"SAVE", "-v"});
  EXPECT_EQ(run.status, 1) << run.output.substr(run.output.size() - 300);
  std::string out = after_banner(run.output);
  std::size_t line = out.find("\n\xC3\x9C" "bergangen (Katalog voll): ");
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(out.find(" und alle weiteren Dateien", line), std::string::npos);
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  EXPECT_LE(view.catalog.size(), 22002u);
  EXPECT_GT(view.catalog.size(), 22002u - 19u);
  EXPECT_FALSE(view.ends_with_directory_record);
  // The reader takes it as it is.
  RunResult list = vorlux(dir, {"SAVE", "-i"});
  EXPECT_EQ(list.status, 0) << list.output.substr(0, 500);
}

TEST(CreateRun, SpanningVolumesEachFullToTheLimit) {
  TempDir dir;
  dir.write("A.BIN", noise(30000, 11));
  dir.write("B.BIN", noise(20000, 12));
  RunSpec spec;
  // The second specification meets the volumes the run has written.
  spec.arguments = {"SAVE", "*.BIN", "SAVE.*"};
  spec.directory = dir.path();
  spec.input = std::string(10, '\r');
  spec.file_size_limit = 16384;
  RunResult run = support::run_vorlux(spec);
  ASSERT_EQ(run.status, 0) << run.output;
  std::string out = after_banner(run.output);
  EXPECT_NE(out.find("\n\nDiskette voll. Bitte Datentr\xC3\xA4ger wechseln und [Return] dr\xC3\xBC" "cken..."),
            std::string::npos)
      << out;

  std::string joined;
  int volumes = 0;
  for (int v = 1; v <= 9; ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "SAVE.%03d", v);
    std::string bytes = dir.read(name);
    if (bytes.empty()) break;
    ++volumes;
    joined += bytes;
  }
  ASSERT_GE(volumes, 4);  // 50,000 bytes that do not pack
  for (int v = 1; v < volumes; ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "SAVE.%03d", v);
    EXPECT_EQ(dir.read(name).size(), 16384u) << name;
  }
  EXPECT_EQ(dir.read("SAVE.VLX"), "");  // gave up its name for SAVE.001
  ArchiveView view = view_archive(joined);
  ASSERT_TRUE(view.valid);
  EXPECT_TRUE(view.flags.spans_volumes);
  ASSERT_EQ(view.files.size(), 2u);

  // Read back from the last volume, with a key for every diskette request.
  TempDir target;
  char last[16];
  std::snprintf(last, sizeof last, "SAVE.%03d", volumes);
  RunResult extract = vorlux(dir, {last, "-e" + dos(target.path())}, std::string(20, '\r'));
  ASSERT_EQ(extract.status, 0) << extract.output;
  EXPECT_EQ(target.read("A.BIN"), noise(30000, 11));
  EXPECT_EQ(target.read("B.BIN"), noise(20000, 12));
}

// An empty parameter names no file, as for zip and tar: it used to stand
// for the working directory and store every file of it with status 0.
TEST(CreateRun, EmptySpecificationSelectsNothing) {
  TempDir dir;
  dir.write("A.TXT", "a");
  dir.write("B.TXT", "b");
  RunResult run = vorlux(dir, {"SAVE", "", "A.TXT"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("\n\xC3\x9C""bergangen (nicht gefunden): \n"), std::string::npos) << run.output;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
}

// Run in a folder without files (all of them moved into folders, or the
// wrong folder), the default "every file here" stores nothing: told as a
// typed "*.*" is, so that a script does not take the empty archive that
// replaced its last backup for a backup.
TEST(CreateRun, DefaultSelectingNothingIsNamedWithStatus1) {
  TempDir dir;
  dir.write("WORK/SUB/A.TXT", "a");
  dir.write("SAVE.VLX", "old");
  RunResult run = support::run_vorlux({{"..\\SAVE"}, "j", dir / "WORK"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("\n\xC3\x9C""bergangen (nicht gefunden): *.*\n"), std::string::npos) << run.output;
  ArchiveView view = view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  EXPECT_TRUE(view.files.empty());
  // With -r the file below is found, and nothing is named.
  RunResult walked = support::run_vorlux({{"..\\SAVE", "-r"}, "j", dir / "WORK"});
  EXPECT_EQ(walked.status, 0) << walked.output;
  EXPECT_EQ(walked.output.find("nicht gefunden"), std::string::npos) << walked.output;
}

TEST(CreateRun, MissingDirectoryIsNamedWithStatus1) {
  TempDir dir;
  RunResult run = vorlux(dir, {"SAVE", "NOPE\\*.*"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(after_banner(run.output), "\n\xC3\x9C""bergangen (nicht gefunden): NOPE\\*.*" + std::string(RunEnd));
  EXPECT_TRUE(view_archive(dir.read("SAVE.VLX")).valid);
}

}  // namespace
