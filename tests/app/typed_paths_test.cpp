// Paths and names as a Linux user types them: the real binary on a fresh
// home-like folder per case, with the exact host names of everything a run
// creates, its lines and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/samples.h"

namespace {

namespace fs = std::filesystem;

// One run of the program. "{root}" and "{home}" in the arguments stand for
// the case's folders; `directory` is relative to the root.
struct Step {
  std::string directory;
  std::vector<std::string> arguments;
  std::string input;
  int status = 0;
  std::vector<std::string> lines;   // each must appear in the output (UTF-8)
  std::vector<std::string> absent;  // none of these may
};

struct Case {
  const char* name;
  std::vector<std::string> extra_files;        // written before the steps (relative to the root)
  std::vector<Step> steps;
  std::set<std::string> created;               // every path the steps leave behind, exactly
  std::vector<std::pair<std::string, std::string>> contents;  // file and its bytes afterwards
};

// The folder a user works in: a directory without an 8.3 name, names beyond
// 8.3, a hidden folder and a link to a folder elsewhere.
void make_home(const support::TempDir& root) {
  fs::create_directories(root / "home/Documents/projects");
  fs::create_directories(root / "home/docs");
  root.write("home/longfilename.txt", "long name");
  root.write("home/my file.txt", "with a blank");
  root.write("home/Makefile", "all:");
  root.write("home/.hiddendir/h.txt", "hidden");
  root.write("home/.profile", "hidden file");
  root.write("elsewhere/r.txt", "behind a link");
  fs::create_directory_symlink("../elsewhere", root / "home/link_to_dir");
  root.write("other/LONGFI~1.TXT", "from the archive");
}

// home/backup.vlx holding the Makefile; the run's exit status.
int make_backup(const support::TempDir& root) {
  support::RunSpec create;
  create.arguments = {"backup", "Makefile"};
  create.directory = root / "home";
  return support::run_vorlux(create).status;
}

// Every path below the root, relative to it; links are not followed.
std::set<std::string> tree(const support::TempDir& root) {
  std::set<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.path())) {
    paths.insert(fs::relative(entry.path(), root.path()).string());
  }
  return paths;
}

std::string expand(std::string text, const support::TempDir& root) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{root}", root.path()},
                                   std::pair<std::string, std::string>{"{home}", root / "home"}}) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key)) text.replace(at, key.size(), value);
  }
  return text;
}

Step run(std::string directory, std::vector<std::string> arguments, int status, std::vector<std::string> lines = {},
         std::vector<std::string> absent = {}, std::string input = "") {
  return Step{std::move(directory), std::move(arguments), std::move(input), status, std::move(lines), std::move(absent)};
}

const char* const FolderError = "Fehler 0: Archivname bezeichnet ein Verzeichnis.";
const char* const NotFound = "\xC3\x9C""bergangen (nicht gefunden): ";

const Case Cases[] = {
    {"ArchiveThroughDirectoryWithoutAnEightThreeName",
     {},
     {run("home", {"Documents/projects/backup", "Makefile"}, 0),
      run("home", {"{home}/Documents/projects/backup", "-i"}, 0, {"\nMAKEFILE "}, {"Fehler"})},
     {"home/Documents/projects/backup.vlx"},
     {}},
    {"TargetCreatedAsTyped",
     {},
     {run("home", {"save"}, 0), run("home", {"save", "-e{root}/copy"}, 0, {"entpacke MAKEFILE"})},
     {"home/save.vlx", "copy", "copy/LONGFI~1.TXT", "copy/MAKEFILE", "copy/MYFILE~1.TXT"},
     {{"copy/MYFILE~1.TXT", "with a blank"}}},
    // Umlauts have a case too: "äöü" was given ".VLX" as if typed in capitals.
    {"ExtensionFollowsTheCaseOfUmlauts",
     {},
     {run("home", {"\xC3\xA4\xC3\xB6\xC3\xBC", "Makefile"}, 0),
      run("home", {"\xC3\x84\xC3\x96\xC3\x9C", "Makefile"}, 0)},
     {"home/\xC3\xA4\xC3\xB6\xC3\xBC.vlx", "home/\xC3\x84\xC3\x96\xC3\x9C.VLX"},
     {}},
    // A ":" in a Linux name is no drive's: "save-10:30" was given ".VLX"
    // for the "30" behind it.
    {"ExtensionFollowsTheCaseOfANameWithAColon",
     {},
     {run("home", {"save-10:30", "Makefile"}, 0), run("home", {"SAVE-11:30", "Makefile"}, 0)},
     {"home/save-10:30.vlx", "home/SAVE-11:30.VLX"},
     {}},
    {"TargetBelowAnExistingDirectoryInItsOwnCase",
     {},
     {run("home", {"backup", "Makefile"}, 0), run("home", {"backup", "-e", "{home}/Documents/restored"}, 0)},
     {"home/backup.vlx", "home/Documents/restored", "home/Documents/restored/MAKEFILE"},
     {{"home/Documents/restored/MAKEFILE", "all:"}}},
    // 121 characters typed, a short DOS form (aliases): more than the file
    // specifications can hold, which it is not ("Zu viele
    // Dateispezifikationen" before).
    {"LongTargetSetApartFromItsOption",
     {"home/Long Folder Name Number One/Another Long Folder Name Two/Third Long Folder Name Three/"
      "Fourth Long Folder Name Number Four/"},
     {run("home", {"backup", "Makefile"}, 0),
      run("home",
          {"backup", "-e",
           "Long Folder Name Number One/Another Long Folder Name Two/Third Long Folder Name Three/"
           "Fourth Long Folder Name Number Four"},
          0, {"entpacke MAKEFILE"}, {"Fehler"})},
     {"home/backup.vlx",
      "home/Long Folder Name Number One/Another Long Folder Name Two/Third Long Folder Name Three/"
      "Fourth Long Folder Name Number Four/MAKEFILE"},
     {}},
    {"TargetAttachedToItsOption",
     {},
     {run("home", {"backup", "Makefile"}, 0), run("home", {"backup", "-edocuments/Restored/"}, 0)},
     {"home/backup.vlx", "home/Documents/Restored", "home/Documents/Restored/MAKEFILE"},
     {}},
    // The shell expands "~" only at the start of a word: behind "-e" it
    // reaches the program, which made a folder "~" in the working directory.
    {"TildeAttachedToTheTargetOptionIsTheHomeDirectory",
     {},
     {run("home", {"backup", "Makefile"}, 0), run("home/docs", {"../backup", "-e~/restored"}, 0, {"entpacke MAKEFILE"})},
     {"home/backup.vlx", "home/restored", "home/restored/MAKEFILE"},
     {{"home/restored/MAKEFILE", "all:"}}},
    {"LinuxNameSelectsItsFileAndAMissingOneIsNamed",
     {},
     {run("home", {"save", "my file.txt", "nothere.txt"}, 1,
          {"komprimiere MYFILE~1.TXT", std::string(NotFound) + "NOTHERE.TXT"}),
      run("home", {"save", "-i"}, 0, {"\nMYFILE~1.TXT "}, {"MAKEFILE", "LONGFI"})},
     {"home/save.vlx"},
     {}},
    {"PatternThatSelectsNothingIsNamed",
     {},
     {run("home", {"save", "*.xyz", "Makefile"}, 1, {std::string(NotFound) + "*.XYZ", "komprimiere MAKEFILE"})},
     {"home/save.vlx"},
     {}},
    {"NameFoundNowhereInTheWholeWalkIsNamed",
     {},
     {run("home", {"save", "nothere.txt", "-r"}, 1, {std::string(NotFound) + "NOTHERE.TXT"})},
     {"home/save.vlx"},
     {}},
    {"MissingDirectoryOfASpecificationIsNamed",
     {},
     {run("home", {"save", "nodir/x.txt", "Makefile"}, 1, {std::string(NotFound) + "NODIR/X.TXT", "komprimiere MAKEFILE"},
          {"Fehler"})},
     {"home/save.vlx"},
     {}},
    {"HiddenDirectoryNamedExplicitly",
     {},
     {run("home", {"save", ".hiddendir/"}, 0, {"komprimiere H.TXT"})},
     {"home/save.vlx"},
     {}},
    {"HiddenFileNamedExplicitly",
     {},
     {run("home", {"save", ".profile", "Makefile"}, 0, {"komprimiere PROFIL~1"}),
      run("home", {"save", "-i"}, 0, {"\nPROFIL~1 ", "\nMAKEFILE "})},
     {"home/save.vlx"},
     {}},
    // The walk of -r searches for every name, which shows no hidden one:
    // ".profile -r" was "nicht gefunden" beside the file.
    {"HiddenFileNamedExplicitlyWithSubdirectories",
     {"home/docs/.profile"},
     {run("home", {"save", ".profile", "-r", "-v"}, 0, {"komprimiere PROFIL~1"}, {"nicht gefunden"}),
      run("home", {"save", "-i"}, 0, {"\\DOCS\\\nPROFIL~1 ", "\\HOME\\\nPROFIL~1 "})},
     {"home/save.vlx"},
     {}},
    {"HiddenFolderNamedWithoutSeparator",
     {},
     {run("home", {"save", ".hiddendir"}, 0, {"komprimiere H.TXT"})},
     {"home/save.vlx"},
     {}},
    {"LinkedDirectoryNamedExplicitly",
     {},
     {run("home", {"save", "link_to_dir/"}, 0, {"komprimiere R.TXT"})},
     {"home/save.vlx"},
     {}},
    {"EntryNamedLikeAnotherFilesAliasIsANewFile",
     {},
     {run("other", {"{home}/alias", "LONGFI~1.TXT"}, 0),
      run("home", {"alias", "-e"}, 0, {"entpacke LONGFI~1.TXT"}, {"bereits vorhanden"}, "j")},
     {"home/alias.vlx", "home/LONGFI~1.TXT"},
     {{"home/LONGFI~1.TXT", "from the archive"}, {"home/longfilename.txt", "long name"}}},
    {"EntryReplacesOnlyAFileOfItsNameCaseAside",
     {"home/longfi~1.txt"},
     {run("other", {"{home}/alias", "LONGFI~1.TXT"}, 0),
      run("home", {"alias", "-e"}, 0, {"LONGFI~1.TXT bereits vorhanden!"}, {}, "j")},
     {"home/alias.vlx"},
     {{"home/longfi~1.txt", "from the archive"}, {"home/longfilename.txt", "long name"}}},
    // A missing target with * or ? is a pattern, no folder the user meant.
    {"PatternAsTargetIsRefused",
     {},
     {run("home", {"save"}, 0), run("home", {"save", "-e", "*.txt"}, 2, {"Fehler 0: Platzhalter im Zielpfad."}, {"entpacke"}),
      run("home", {"save", "-eA?"}, 2, {"Platzhalter im Zielpfad"})},
     {"home/save.vlx"},
     {}},
    // A target set apart from -e and a further parameter (a name the user
    // hoped to select, or a pattern the shell expanded): both were passed
    // over without a word and every file went into the working directory,
    // status 0. -t writes nothing and keeps ignoring them.
    {"TargetWithAFurtherParameterIsRefused",
     {},
     {run("home", {"save"}, 0),
      run("home", {"save", "-e", "{root}/copy", "Makefile"}, 2, {"Fehler 0: Zielpfad nicht eindeutig."}, {"entpacke"}),
      run("home", {"save", "-w", "{root}/copy", "Makefile"}, 2, {"Zielpfad nicht eindeutig"}, {"entpacke", "rette"}),
      run("home", {"save", "-t", "{root}/copy", "Makefile"}, 0, {"pr\xC3\xBC""fe MAKEFILE"})},
     {"home/save.vlx"},
     {}},
    // An empty target set apart from -e (a script's "$OUT" never set) was
    // passed over without a word: every file went into its stored
    // directory below the working directory, status 0.
    {"EmptyTargetIsRefused",
     {},
     {run("home", {"save", "-r", "-v"}, 0),
      run("home", {"save", "-e", ""}, 2, {"Fehler 0: Leerer Zielpfad."}, {"entpacke"}),
      run("home", {"save", "-w", ""}, 2, {"Leerer Zielpfad"}, {"entpacke", "rette"}),
      run("home", {"save", "-t", ""}, 0, {"pr\xC3\xBC""fe MAKEFILE"})},
     {"home/save.vlx"},
     {}},
    {"ExistingFolderWithAQuestionMarkIsATarget",
     {"home/Was?/"},
     {run("home", {"save"}, 0), run("home", {"save", "-eWas?"}, 0, {"entpacke MAKEFILE"})},
     {"home/save.vlx", "home/Was?/LONGFI~1.TXT", "home/Was?/MAKEFILE", "home/Was?/MYFILE~1.TXT"},
     {{"home/Was?/MAKEFILE", "all:"}}},
    // "backup." names the file backup, as the README tells a user who wants
    // an archive without extension: it was made as "backup." (and the
    // target "new." as a folder "new."), which "backup" then did not find.
    {"TrailingDotIsNoPartOfTheNameMade",
     {},
     {run("home", {"backup.", "Makefile"}, 0), run("home", {"backup.", "-enew."}, 0, {"entpacke MAKEFILE"}),
      run("home", {"backup.", "-e", "Documents/restored./"}, 0, {"entpacke MAKEFILE"}),
      run("home", {"BACKUP.", "-i"}, 0, {"\nMAKEFILE "})},
     {"home/backup", "home/new", "home/new/MAKEFILE", "home/Documents/restored", "home/Documents/restored/MAKEFILE"},
     {{"home/new/MAKEFILE", "all:"}}},
    // A name beyond 8.3 with a trailing dot was made without the dot, but
    // looked up only by its 8.3 name: the archive just made was "Datei
    // nicht gefunden", made again without the overwrite question and then
    // refused, and a target so typed was made and then not found.
    {"TrailingDotOnANameBeyond8Point3",
     {},
     {run("home", {"longbackup.", "Makefile"}, 0), run("home", {"longbackup.", "-i"}, 0, {"\nMAKEFILE "}),
      run("home", {"LongBackup.", "-t"}, 0, {"pr\xC3\xBC""fe MAKEFILE"}),
      run("home", {"longbackup.", "Makefile"}, 0, {"existiert bereits"}, {"Fehler"}, "j"),
      run("home", {"longbackup.", "-elongtarget."}, 0, {"entpacke MAKEFILE"}),
      run("home", {"longbackup.", "-elongtarget."}, 0, {"MAKEFILE bereits vorhanden"}, {"Fehler"}, "j")},
     {"home/longbackup", "home/longtarget", "home/longtarget/MAKEFILE"},
     {{"home/longtarget/MAKEFILE", "all:"}}},
    {"ArchiveNameEndingWithSeparator", {}, {run("home", {"docs/"}, 2, {FolderError})}, {}, {}},
    {"ArchiveNameDot", {}, {run("home", {"."}, 2, {FolderError})}, {}, {}},
    {"ArchiveNameDotDotWhenListing", {}, {run("home", {"..", "-i"}, 2, {FolderError})}, {}, {}},
    {"ArchiveNameOfAnExistingDirectory", {"home/notes.d/"}, {run("home", {"notes.d"}, 2, {FolderError})}, {}, {}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class TypedPaths : public ::testing::TestWithParam<Case> {};

TEST_P(TypedPaths, RunAsTyped) {
  const Case& c = GetParam();
  support::TempDir root;
  make_home(root);
  for (const std::string& extra : c.extra_files) {
    if (extra.back() == '/') {
      fs::create_directories(root / extra);
    } else {
      root.write(extra, "old");
    }
  }
  std::set<std::string> before = tree(root);
  for (const Step& step : c.steps) {
    support::RunSpec spec;
    for (const std::string& argument : step.arguments) spec.arguments.push_back(expand(argument, root));
    spec.input = step.input;
    spec.directory = root / step.directory;
    // The case's home folder is the user's home ("~").
    support::RunResult result = support::run_vorlux(spec, {"HOME=" + root / "home"});
    std::string shown = step.arguments.empty() ? std::string() : step.arguments[0];
    EXPECT_EQ(result.status, step.status) << shown << "\n" << result.output;
    for (const std::string& line : step.lines) {
      EXPECT_NE(result.output.find(line), std::string::npos) << "missing: " << line << "\n" << result.output;
    }
    for (const std::string& line : step.absent) {
      EXPECT_EQ(result.output.find(line), std::string::npos) << "unwanted: " << line << "\n" << result.output;
    }
  }
  std::set<std::string> created;
  for (const std::string& path : tree(root)) {
    if (!before.count(path)) created.insert(path);
  }
  EXPECT_EQ(created, c.created);
  for (const auto& [path, bytes] : c.contents) EXPECT_EQ(root.read(path), bytes) << path;
}

INSTANTIATE_TEST_SUITE_P(Table, TypedPaths, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// "-e~/out" with a home the program cannot name (one with characters code
// page 437 lacks, or none known): an error, not a folder "~" in the working
// directory.
TEST(TypedPathsHome, AHomeThatCannotBeNamedIsAnError) {
  support::TempDir root;
  make_home(root);
  ASSERT_EQ(make_backup(root), 0);
  fs::create_directory(root / "\xE5\xAE\xB6");
  support::RunSpec extract;
  extract.arguments = {"backup", "-e~/out"};
  extract.directory = root / "home";
  support::RunResult result = support::run_vorlux(extract, {"HOME=" + root / "\xE5\xAE\xB6"});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("Heimatverzeichnis nicht verwendbar"), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(root / "home/~"));
  EXPECT_FALSE(fs::exists(root / "\xE5\xAE\xB6/out"));
}

// A name without a dot gets ".vlx", so an archive file without an extension
// (renamed, or fetched under a bare name) is named with a trailing dot, as
// in DOS, where "BACKUP." is the file BACKUP: "Datei nicht gefunden" before.
// The same holds for a folder typed so.
TEST(TypedPathsTrailingDot, NamesTheFileWithoutExtension) {
  support::TempDir root;
  make_home(root);
  ASSERT_EQ(make_backup(root), 0);
  fs::rename(root / "home/backup.vlx", root / "home/backup");
  fs::create_directory(root / "home/out");

  struct Run {
    std::vector<std::string> arguments;
    const char* line;
  };
  const Run runs[] = {
      {{"backup.", "-i"}, "\nMAKEFILE "},
      {{"BACKUP.", "-t"}, "pr\xC3\xBC""fe MAKEFILE"},
      {{"./backup.", "-eout."}, "entpacke MAKEFILE"},
  };
  for (const Run& r : runs) {
    support::RunSpec spec;
    spec.arguments = r.arguments;
    spec.directory = root / "home";
    support::RunResult result = support::run_vorlux(spec);
    EXPECT_EQ(result.status, 0) << r.arguments[0] << "\n" << result.output;
    EXPECT_NE(result.output.find(r.line), std::string::npos) << r.arguments[0] << "\n" << result.output;
  }
  EXPECT_EQ(root.read("home/out/MAKEFILE"), "all:");
  EXPECT_FALSE(fs::exists(root / "home/out."));
  EXPECT_FALSE(fs::exists(root / "home/backup.vlx"));
}

// The volumes of an archive spread over "diskettes" take the spelling of
// the archive name as typed, when written and when read back.
TEST(TypedPathsVolumes, VolumesTakeTheArchiveSpelling) {
  support::TempDir root;
  root.write("data/a.bin", support::noise(30000, 21));
  root.write("data/b.bin", support::noise(20000, 22));
  support::RunSpec spec;
  spec.arguments = {"../Backup", "*.BIN"};
  spec.directory = root / "data";
  spec.input = std::string(10, '\r');
  spec.file_size_limit = 16384;
  support::RunResult run = support::run_vorlux(spec);
  ASSERT_EQ(run.status, 0) << run.output;
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(root.path())) names.insert(entry.path().filename());
  std::string last;
  for (const std::string& name : names) {
    if (name == "data") continue;
    EXPECT_EQ(name.substr(0, 7), "Backup.") << name;
    last = name;
  }
  ASSERT_EQ(last.size(), 10u);
  EXPECT_GE(names.size(), 4u);

  // Read back from the last volume typed in another case.
  support::RunSpec extract;
  extract.arguments = {"backup." + last.substr(7), "-eCopy"};
  extract.directory = root.path();
  extract.input = std::string(20, '\r');
  run = support::run_vorlux(extract);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(root.read("Copy/A.BIN"), support::noise(30000, 21));
  EXPECT_EQ(root.read("Copy/B.BIN"), support::noise(20000, 22));
}

}  // namespace
