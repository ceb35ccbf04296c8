// The real binary on command lines beside their exact expected output: for
// every NAME.args in tests/app/cli (one parameter per line) the standard
// output must be NAME.stdout byte for byte (free memory masked) and the
// exit status NAME.status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process_runner.h"

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(CommandLine, OutputMatchesExpectedFiles) {
  std::filesystem::path folder = std::filesystem::path(VORLUX_SOURCE_DIR) / "tests/app/cli";
  support::TempDir work;
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".args") continue;
    ++cases;
    std::string name = entry.path().stem().string();
    support::RunSpec spec;
    std::istringstream lines(slurp(entry.path()));
    for (std::string line; std::getline(lines, line);) spec.arguments.push_back(line);
    spec.directory = work.path();
    support::RunResult result = support::run_vorlux(spec);
    std::filesystem::path base = folder / name;
    EXPECT_EQ(support::mask_free_memory(result.output), slurp(base.string() + ".stdout")) << name;
    EXPECT_EQ(std::to_string(result.status) + "\n", slurp(base.string() + ".status")) << name;
    EXPECT_EQ(result.errors, "") << name;
  }
  EXPECT_GE(cases, 1);
}

}  // namespace

namespace {

// Parameters arrive in UTF-8 and are taken as code page 437: the umlaut of a
// password is stored as its code page 437 byte (0x84 for "ä"), raised by its
// position like every other character.
TEST(CommandLine, PasswordWithUmlautIsCodePage437) {
  support::TempDir work;
  work.write("SRC/A.TXT", "Hallo");
  support::RunResult created = support::run_vorlux({{"../SAVE", "-pB\xC3\xA4r"}, "", work / "SRC", -1});
  ASSERT_EQ(created.status, 0) << created.output;
  std::string archive = work.read("SAVE.VLX");
  ASSERT_GE(archive.size(), 10u);
  // The three password bytes stand right in front of the 7-byte trailer.
  EXPECT_EQ(archive.substr(archive.size() - 10, 3), std::string("\x45\x88\x77"));

  support::RunResult listed = support::run_vorlux({{"../SAVE", "-i", "-pB\xC3\xA4r"}, "", work / "SRC", -1});
  EXPECT_EQ(listed.status, 0) << listed.output;
  support::RunResult wrong = support::run_vorlux({{"../SAVE", "-i", "-pBar"}, "", work / "SRC", -1});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos);
}

}  // namespace

#include "support/locales.h"

namespace {

// In a Latin-1 locale a parameter arrives in Latin-1 and is taken as code
// page 437 all the same: "größe.txt" finds the file, is stored as its code
// page 437 name, and the console answers in Latin-1.
TEST(CommandLine, ParametersInALatin1Locale) {
  support::TempDir work;
  std::string why;
  std::vector<std::string> locale = support::latin1_locale(work.path(), &why);
  if (locale.empty()) GTEST_SKIP() << why;
  work.write("SRC/gr\xC3\xB6\xC3\x9F""e.txt", "Hallo");
  support::RunSpec spec{{"../SAVE", "gr\xF6\xDF""e.txt", "-pB\xE4r"}, "", work / "SRC", -1};
  support::RunResult created = support::run_vorlux(spec, locale);
  ASSERT_EQ(created.status, 0) << created.output;
  EXPECT_NE(created.output.find("\nkomprimiere GR\xF6\xDF""E.TXT"), std::string::npos) << created.output;
  std::string archive = work.read("SAVE.VLX");
  EXPECT_NE(archive.find("GR\x94\xE1""E.TXT"), std::string::npos);
  ASSERT_GE(archive.size(), 10u);
  EXPECT_EQ(archive.substr(archive.size() - 10, 3), std::string("\x45\x88\x77"));  // as in UTF-8
}

// A character of a name that the locale lacks is one "?" in its column,
// not a transliteration into several characters (">=", "Pts"), which moved
// the size and everything behind it to the right in a log.
TEST(CommandLine, Latin1ListingKeepsItsColumnsForCharactersItLacks) {
  support::TempDir work;
  std::string why;
  std::vector<std::string> locale = support::latin1_locale(work.path(), &why);
  if (locale.empty()) GTEST_SKIP() << why;
  work.write("SRC/a\xE2\x89\xA5""b.txt", "x\n");  // the greater-or-equal sign
  work.write("SRC/c\xE2\x82\xA7"".txt", "y\n");   // the peseta sign
  support::RunResult created = support::run_vorlux({{"../SAVE"}, "", work / "SRC", -1});
  ASSERT_EQ(created.status, 0) << created.output;
  support::RunResult listed = support::run_vorlux({{"../SAVE", "-i"}, "", work / "SRC", -1}, locale);
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_NE(listed.output.find("\nA?B.TXT               7  ...A  Text\n"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("\nC?.TXT                7  ...A  Text\n"), std::string::npos) << listed.output;
}

// The locale is that of the first of LC_ALL, LC_CTYPE and LANG that is set
// and not empty. One named UTF-8 reads as UTF-8 whether or not it is
// installed.
TEST(CommandLine, LocaleOfTheFirstVariableSet) {
  support::TempDir work;
  std::string why;
  std::vector<std::string> latin1 = support::latin1_locale(work.path(), &why);
  if (latin1.empty()) GTEST_SKIP() << why;
  const std::string locale_path = latin1[0];  // LOCPATH=...
  const std::string Latin1 = "de_DE.ISO-8859-1";
  struct Case {
    std::vector<std::string> variables;
    bool latin1;
  };
  const Case cases[] = {
      {{"LANG=C.UTF-8", "LC_ALL=" + Latin1}, true},
      {{"LANG=C.UTF-8", "LC_CTYPE=" + Latin1}, true},
      {{"LANG=" + Latin1, "LC_ALL=C.UTF-8"}, false},
      {{"LANG=" + Latin1, "LC_CTYPE=de_DE.utf8"}, false},  // not installed
      {{"LANG=" + Latin1, "LC_ALL=", "LC_CTYPE="}, true},
      {{"LANG=POSIX", "LC_CTYPE=" + Latin1, "LC_ALL=C"}, false},
  };
  work.write("SRC/gr\xC3\xB6\xC3\x9F""e.txt", "Hallo");
  int number = 0;
  for (const Case& c : cases) {
    std::vector<std::string> environment = c.variables;
    environment.push_back(locale_path);
    std::string archive = "../SAVE" + std::to_string(++number);
    std::string spelled = c.latin1 ? "gr\xF6\xDF""e.txt" : "gr\xC3\xB6\xC3\x9F""e.txt";
    support::RunResult created = support::run_vorlux({{archive, spelled}, "", work / "SRC", -1}, environment);
    EXPECT_EQ(created.status, 0) << c.variables[1] << "\n" << created.output;
    std::string shown = c.latin1 ? "\nkomprimiere GR\xF6\xDF""E.TXT" : "\nkomprimiere GR\xC3\xB6\xC3\x9F""E.TXT";
    EXPECT_NE(created.output.find(shown), std::string::npos) << c.variables[1] << "\n" << created.output;
  }
}

}  // namespace

#include <filesystem>

namespace {

// In a Latin-1 locale the user's own host names are Latin-1 bytes: a file
// specification, a folder of a pattern and the -e target typed there find
// them (stored under their aliases), rather than "nicht gefunden" and a
// second folder of the same name in UTF-8 beside the one meant.
TEST(CommandLine, Latin1HostNamesTypedInALatin1Locale) {
  support::TempDir work;
  std::string why;
  std::vector<std::string> locale = support::latin1_locale(work.path(), &why);
  if (locale.empty()) GTEST_SKIP() << why;
  work.write("SRC/gr\xF6\xDF""e.txt", "Latin-1");
  work.write("SRC/\xDC""bung/a.txt", "im Ordner");
  support::RunResult created =
      support::run_vorlux({{"../SAVE", "gr\xF6\xDF""e.txt", "\xDC""bung/*.txt"}, "", work / "SRC", -1}, locale);
  EXPECT_EQ(created.status, 0) << created.output;
  EXPECT_EQ(created.output.find("nicht gefunden"), std::string::npos) << created.output;
  EXPECT_NE(created.output.find("\nkomprimiere GR__E~1.TXT"), std::string::npos) << created.output;
  EXPECT_NE(created.output.find("\\_BUNG~1\\\nkomprimiere A.TXT"), std::string::npos) << created.output;

  support::RunResult extracted = support::run_vorlux({{"../SAVE", "-e\xDC""bung"}, "N", work / "SRC", -1}, locale);
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_EQ(work.read("SRC/\xDC""bung/GR__E~1.TXT"), "Latin-1");
  EXPECT_EQ(work.read("SRC/\xDC""bung/a.txt"), "im Ordner");
  EXPECT_FALSE(std::filesystem::exists(work / "SRC/\xC3\x9C""bung"));
}

}  // namespace

namespace {

// UTF-8 spells every character in its shortest form; a longer one
// ("\xC0\xAF" for "/", "\xC0\xAE" for ".") is no character at all. Read as
// the character it spells, such bytes in a parameter (a host name that is
// not UTF-8, passed on by the shell) made another path of it, up to a
// target outside the folder meant; a host name of such bytes was shown and
// stored as a name it does not have.
TEST(CommandLine, OverlongUtf8IsNoCharacter) {
  support::TempDir work;
  work.write("a/secret.txt", "nebenan");
  work.write("a/b/f.txt", "hier");
  work.write("a/b/c/\xC1\x81"".txt", "kein A");
  support::RunResult made = support::run_vorlux({{"../SAVE", "f.txt"}, "", work / "a/b", -1});
  ASSERT_EQ(made.status, 0) << made.output;
  struct Case {
    const char* fault;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"dots_of_a_specification", {"OUT", "\xC0\xAE\xC0\xAE"}},
      {"slashes_of_a_target", {"../SAVE", "-ex\xC0\xAF..\xC0\xAF..\xC0\xAFout"}},
      {"null_in_an_archive_name", {"S\xC0\x80X", "f.txt"}},
  };
  for (const Case& c : cases) {
    support::RunResult run = support::run_vorlux({c.arguments, "", work / "a/b", -1});
    EXPECT_EQ(run.status, 2) << c.fault << "\n" << run.output;
    EXPECT_NE(run.output.find("Unzul\xC3\xA4ssiges Zeichen im Parameter"), std::string::npos)
        << c.fault << "\n" << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(work / "a/b/OUT.VLX"));
  EXPECT_FALSE(std::filesystem::exists(work / "a/out"));

  support::RunResult stored = support::run_vorlux({{"../../SAVE2"}, "", work / "a/b/c", -1});
  EXPECT_EQ(stored.status, 0) << stored.output;
  EXPECT_NE(stored.output.find("\nkomprimiere _~1.TXT"), std::string::npos) << stored.output;
  EXPECT_EQ(stored.output.find("komprimiere A.TXT"), std::string::npos) << stored.output;
}

}  // namespace
