// The real binary: archives that vorlux creates list and extract back to
// identical files, attributes included; and the key questions in a real
// pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "read/archive_builder.h"
#include "read/reading_fixture.h"
#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace read_test {
namespace {

using support::noise;

namespace fs = std::filesystem;

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The host path of `relative` ("a/b/c") below `root`, each component matched
// without regard to case (the program writes DOS names); "" when missing.
std::string find_ignoring_case(const std::string& root, const std::string& relative) {
  fs::path at = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = lower(relative.substr(start, end - start));
    bool found = false;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(at, ignored)) {
      if (lower(entry.path().filename().string()) == part) {
        at = entry.path();
        found = true;
        break;
      }
    }
    if (!found) return "";
    start = end + 1;
  }
  return at.string();
}

std::string slurp(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
  std::fclose(f);
  return out;
}

std::string german_text(std::size_t size) {
  const std::string line =
      "Die Datenkompression verringert den Platzbedarf von Dateien auf der Diskette.\r\n";
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i) + ": " + line;
  return out.substr(0, size);
}

struct SourceFile {
  std::string relative;  // below SRC, "/"-separated
  std::string bytes;
  bool read_only = false;
};

std::vector<SourceFile> sample_files() {
  return {
      {"TEXT.TXT", german_text(20000)},
      {"BINAER.BIN", noise(15000, 7)},
      {"LEER.TXT", ""},
      {"NUR.LES", "nur lesen\r\n", true},
      {"SUB/TIEF.TXT", german_text(3000)},
      {"SUB/GLEICH.BIN", std::string(9000, '\0')},
  };
}

bool is_read_only(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

// The highest numbered volume file of ARCH in `directory`, or ARCH.VLX.
std::string last_volume(const std::string& directory) {
  std::string best = "ARCH.VLX";
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = entry.path().filename().string();
    std::string upper_name = name;
    for (char& c : upper_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper_name.rfind("ARCH.", 0) == 0 && upper_name != "ARCH.VLX" &&
        (best == "ARCH.VLX" || upper_name > best)) {
      best = upper_name;
    }
  }
  return best;
}

int count_volumes(const std::string& directory) {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(directory)) {
    std::string name = lower(entry.path().filename().string());
    if (name.rfind("arch.", 0) == 0 && name != "arch.vlx") ++count;
  }
  return count;
}

TEST(ReadEndToEnd, ArchivesListAndExtractToIdenticalFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> create_options;
    std::vector<std::string> read_options;
    long volume_size;  // -1: one file
  };
  const Case cases[] = {
      {"dictionary_4096", {"-r"}, {}, -1},
      {"dictionary_2048", {"-r", "-s"}, {}, -1},
      {"dictionary_1024", {"-r", "-m"}, {}, -1},
      {"password", {"-r", "-pGeheim"}, {"-pGeheim"}, -1},
      {"directories", {"-r", "-v"}, {}, -1},
      {"several_volumes", {"-r"}, {}, 8000},
      {"several_volumes_directories_password", {"-r", "-v", "-m", "-pX"}, {"-pX"}, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    for (const SourceFile& f : sample_files()) {
      std::string path = top.write("SRC/" + f.relative, f.bytes);
      if (f.read_only) chmod(path.c_str(), 0444);
    }
    fs::create_directories(top / "OUT");

    support::RunSpec create;
    create.arguments = {"..\\ARCH"};
    create.arguments.insert(create.arguments.end(), c.create_options.begin(), c.create_options.end());
    create.directory = top / "SRC";
    create.file_size_limit = c.volume_size;
    support::RunResult created = support::run_vorlux(create);
    ASSERT_EQ(created.status, 0) << created.output << created.errors;
    if (c.volume_size > 0) {
      ASSERT_GE(count_volumes(top.path()), 3);
    }

    std::string archive = "..\\" + last_volume(top.path());
    support::RunSpec list;
    list.arguments = {archive, "-i"};
    list.arguments.insert(list.arguments.end(), c.read_options.begin(), c.read_options.end());
    list.directory = top / "OUT";
    support::RunResult listed = support::run_vorlux(list);
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const SourceFile& f : sample_files()) {
      std::string name = f.relative.substr(f.relative.rfind('/') + 1);
      EXPECT_NE(listed.output.find("\n" + name), std::string::npos) << name;
    }
    EXPECT_NE(listed.output.find("  R.."), std::string::npos);

    support::RunSpec extract = list;
    extract.arguments[1] = "-e";
    support::RunResult extracted = support::run_vorlux(extract);
    ASSERT_EQ(extracted.status, 0) << extracted.output << extracted.errors;
    EXPECT_EQ(extracted.errors, "");

    // Without -v every file lands in the current directory; with it below
    // the current directory, on the path it was archived from.
    bool stored = std::find(c.create_options.begin(), c.create_options.end(), "-v") != c.create_options.end();
    std::string source_directory = support::dos_path(top / "SRC").substr(3);
    std::replace(source_directory.begin(), source_directory.end(), '\\', '/');
    for (const SourceFile& f : sample_files()) {
      std::string relative = stored ? source_directory + "/" + f.relative
                                    : f.relative.substr(f.relative.rfind('/') + 1);
      std::string path = find_ignoring_case(top / "OUT", relative);
      ASSERT_NE(path, "") << relative;
      EXPECT_TRUE(slurp(path) == f.bytes) << relative;
      EXPECT_EQ(is_read_only(path), f.read_only) << relative;
    }
    if (!stored) {
      EXPECT_EQ(std::distance(fs::directory_iterator(top / "OUT"), fs::directory_iterator()), 6);
    }
  }
}

TEST(ReadEndToEnd, TargetPathTakesEveryFileOfAStoredTree) {
  support::TempDir top;
  for (const SourceFile& f : sample_files()) top.write("SRC/" + f.relative, f.bytes);
  support::RunSpec create{{"..\\ARCH", "-r", "-v"}, "", top / "SRC", -1};
  ASSERT_EQ(support::run_vorlux(create).status, 0);
  support::RunSpec extract{{"ARCH", "-eZIEL\\NEU"}, "", top.path(), -1};
  support::RunResult extracted = support::run_vorlux(extract);
  ASSERT_EQ(extracted.status, 0) << extracted.output;
  for (const SourceFile& f : sample_files()) {
    std::string name = f.relative.substr(f.relative.rfind('/') + 1);
    std::string path = find_ignoring_case(top.path(), "ZIEL/NEU/" + name);
    ASSERT_NE(path, "") << name;
    EXPECT_TRUE(slurp(path) == f.bytes) << name;
  }
}

// Restored in place, every file goes back into the folder it came from. A
// file extracted under an alias's name (DOWNLO~1 of Downloaded-list) moved
// the aliases beside it: the stored DOWNLO~2 (Downloads) then led to the
// file Downloaded-list ("Fehler 5", the rest not restored), and DOWNLO~3
// (Downloads-old) to the folder Downloads.
TEST(ReadEndToEnd, RestoreInPlaceKeepsFoldersWhoseAliasesMove) {
  support::TempDir top;
  top.write("SRC/Downloaded-list", "list");
  top.write("SRC/Downloads/in.txt", "in");
  top.write("SRC/Downloads-old/old.txt", "old");
  support::RunResult created = support::run_vorlux({{"..\\ARCH", "-r", "-v"}, "", top / "SRC", -1});
  ASSERT_EQ(created.status, 0) << created.output;
  // The tree again where its stored directory leads from PLACE, both
  // folders without their files.
  const std::string heading = "Verzeichnis C:\\";
  std::size_t at = created.output.find(heading);
  ASSERT_NE(at, std::string::npos) << created.output;
  at += heading.size();
  std::string tree = created.output.substr(at, created.output.find('\n', at) - at);
  std::replace(tree.begin(), tree.end(), '\\', '/');
  tree = "PLACE/" + tree;
  top.write(tree + "Downloaded-list", "list");
  fs::create_directories(top / (tree + "Downloads"));
  fs::create_directories(top / (tree + "Downloads-old"));

  support::RunResult restored = support::run_vorlux({{"..\\ARCH", "-e"}, "", top / "PLACE", -1});
  EXPECT_EQ(restored.status, 0) << restored.output;
  EXPECT_EQ(top.read(tree + "Downloads/IN.TXT"), "in");
  EXPECT_EQ(top.read(tree + "Downloads-old/OLD.TXT"), "old");
  EXPECT_EQ(top.read(tree + "DOWNLO~1"), "list");
  EXPECT_EQ(top.read(tree + "Downloaded-list"), "list");
  EXPECT_FALSE(fs::exists(top / (tree + "Downloads/OLD.TXT")));
}

TEST(ReadEndToEnd, OverwriteQuestionReadsAnswersFromStandardInput) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("OUT/A.TXT", "alt A");
  // "x" is no answer and is ignored; "n" keeps A.TXT; B.TXT is new.
  support::RunResult result = support::run_vorlux({{"..\\ARCH", "-e"}, "xn", top / "OUT", -1});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(top.read("OUT/A.TXT"), "alt A");
  EXPECT_EQ(top.read("OUT/B.TXT"), "neu B");
  EXPECT_NE(result.output.find("A.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE N\n"),
            std::string::npos)
      << result.output;
}

// Keys given in advance that never answer (`yes`, whose "y" is no German
// answer; the zero bytes of /dev/zero) held the run at the question for
// ever. After a long row of them the input counts as ended: the file and
// every later existing one are kept, exit status 1. (timeout only ends a
// run that would otherwise hold the tests.)
TEST(ReadEndToEnd, EndlessKeysThatAnswerNothingCountAsAnEndedInput) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  for (const char* keys : {"yes", "cat /dev/zero"}) {
    SCOPED_TRACE(keys);
    top.write("OUT/A.TXT", "alt A");
    top.write("OUT/B.TXT", "alt B");
    support::RunResult result = support::run_program(
        "/bin/sh", {{"-c", std::string(keys) + " | timeout 120 \"$0\" ../ARCH -e", VORLUX_BINARY}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_EQ(top.read("OUT/A.TXT"), "alt A");
    EXPECT_EQ(top.read("OUT/B.TXT"), "alt B");
    EXPECT_NE(result.output.find("A.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE E\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(occurrences(result.output, "bereits vorhanden!"), 1) << result.output;
    EXPECT_NE(result.output.find("\n\xC3\x9C""bergangen (bereits vorhanden): B.TXT"), std::string::npos)
        << result.output;
  }
}

// The archive keeps no permissions; a file the user lets it overwrite keeps
// its own, as it would were it written over in place: a private file stays
// private, a script executable.
TEST(ReadEndToEnd, OverwrittenFileKeepsItsPermissions) {
  for (mode_t mode : {mode_t{0600}, mode_t{0755}, mode_t{0640}}) {
    SCOPED_TRACE(mode);
    support::TempDir top;
    top.write("SRC/A.TXT", "neu A");
    ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
    ASSERT_EQ(chmod(top.write("OUT/A.TXT", "alt A").c_str(), mode), 0);
    support::RunResult result = support::run_vorlux({{"..\\ARCH", "-e"}, "j", top / "OUT", -1});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(top.read("OUT/A.TXT"), "neu A");
    struct stat info;
    ASSERT_EQ(stat((top / "OUT/A.TXT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
  }
}

TEST(ReadEndToEnd, HostileArchiveWritesNothingOutsideTheCurrentDirectory) {
  support::TempDir top;
  ArchiveBuilder archive;
  archive.directories_stored()
      .directory("C:\\").file("..\\RAUS1.TXT", "boese")
      .directory("C:\\").file("../RAUS2.TXT", "boese")
      .directory("C:\\..\\..\\..\\RAUS3\\").file("X.TXT", "boese")
      .directory("C:\\").file("GUT.TXT", "gut");
  top.write("A/B/BOESE.VLX", archive.bytes());
  fs::create_directories(top / "A/B/C");
  support::RunResult result = support::run_vorlux({{"..\\BOESE", "-e"}, "", top / "A/B/C", -1});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_EQ(occurrences(result.output, "\n\xC3\x9C""bergangen (ung\xC3\xBCltig"), 3) << result.output;
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
    if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), top.path()).string());
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"A/B/BOESE.VLX", "A/B/C/GUT.TXT"}));
}

// ---- In a pseudo-terminal ------------------------------------------------------

TEST(ReadEndToEnd, KeysInATerminalAnswerWithoutEcho) {
  support::TempDir top;
  top.write("SRC/TEXT.TXT", german_text(6000));
  top.write("SRC/BINAER.BIN", noise(9000, 3));
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", 5000}).status, 0);
  std::string archive = last_volume(top.path());
  ASSERT_NE(archive, "ARCH.VLX");
  top.write("OUT/BINAER.BIN", "alt");

  support::Terminal terminal(VORLUX_BINARY, {"..\\" + archive, "-e"}, top / "OUT");
  const std::vector<std::string> prompts = {
      "mit [Return]...",                                                       // the notice
      "Bitte erste Archivdiskette einlegen und [Return] dr\xC3\xBC""cken...",
      ". Archivdiskette einlegen und [Return] dr\xC3\xBC""cken...",          // the next volume
      "BINAER.BIN bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE ",
  };
  const std::string answers[] = {"x", "\r", " ", "qj"};  // "q" is no answer: ignored
  std::vector<int> seen;
  for (int prompt; (prompt = terminal.await_any(prompts)) >= 0 && seen.size() < 20;) {
    seen.push_back(prompt);
    terminal.type(answers[prompt]);
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 3), 1);
  EXPECT_GE(std::count(seen.begin(), seen.end(), 2), 1);
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_TRUE(top.read("OUT/BINAER.BIN") == noise(9000, 3));
  EXPECT_TRUE(top.read("OUT/TEXT.TXT") == german_text(6000));
}

// A person at the terminal sees the question: keys that answer nothing are
// ignored however many there are, unlike keys given in advance.
TEST(ReadEndToEnd, TypedKeysThatAnswerNothingAreIgnoredHoweverMany) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("OUT/A.TXT", "alt A");
  support::Terminal terminal(VORLUX_BINARY, {"..\\ARCH", "-e"}, top / "OUT");
  ASSERT_TRUE(terminal.await("A.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE "));
  terminal.type(std::string(300, 'y') + "j");
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(top.read("OUT/A.TXT"), "neu A");
}

TEST(ReadEndToEnd, OverwriteAnswerIsShownOnceInATerminal) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("OUT/A.TXT", "alt");

  support::Terminal terminal(VORLUX_BINARY, {"..\\ARCH", "-e"}, top / "OUT");
  ASSERT_TRUE(terminal.await("niE "));
  terminal.type("q");
  terminal.type("n");
  EXPECT_EQ(terminal.wait_for_end(), 0);
  // Only the answer's letter, no echo of the keys typed.
  EXPECT_EQ(terminal.rest().substr(0, 2), "N\n");
  EXPECT_EQ(top.read("OUT/A.TXT"), "alt");
}

}  // namespace
}  // namespace read_test
