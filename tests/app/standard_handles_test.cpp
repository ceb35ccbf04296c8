// The real binary with its standard input, output or error closed by whoever
// started it, or with an output that takes nothing: no file it opens stands
// in for them, and a log or listing that did not arrive is no success.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"

namespace {

using support::TempDir;

// Runs vorlux through a shell that applies `redirections` first.
support::RunResult run_with(const std::string& redirections, const std::vector<std::string>& arguments,
                            const std::string& directory) {
  support::RunSpec spec;
  spec.arguments = {"-c", "exec \"$0\" \"$@\" " + redirections, VORLUX_BINARY};
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.directory = directory;
  return support::run_program("/bin/sh", spec);
}

// Enough files that the log passes the 8 KB a log is written in while the
// archive is still open.
void many_files(const TempDir& work) {
  for (int i = 0; i < 300; ++i) work.write("SRC/F" + std::to_string(i) + ".TXT", "Datei " + std::to_string(i) + "\n");
}

TEST(StandardHandles, ClosedOnesAreNeverTakenByTheArchive) {
  TempDir work;
  many_files(work);
  struct Case {
    const char* redirections;
    int status;
    const char* errors;
  };
  // Before, the archive took the closed number: the log was written into it
  // (output), or the key for a question was read from it (input).
  const Case cases[] = {
      {">&-", 1, "vorlux: Ausgabe unvollst\xC3\xA4ndig (Ausgabe geschlossen)\n"},
      {"2>&-", 0, ""},
      {"<&- >/dev/null", 0, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(work / "SAVE.VLX");
    support::RunResult created = run_with(c.redirections, {"../SAVE", "*.TXT"}, work / "SRC");
    EXPECT_EQ(created.status, c.status) << c.redirections;
    EXPECT_EQ(created.errors, c.errors) << c.redirections;
    support::RunResult tested = support::run_vorlux({{"SAVE", "-t"}, "", work.path(), -1});
    EXPECT_EQ(tested.status, 0) << c.redirections << "\n" << tested.output;
  }

  // Extraction with input closed: the question over an existing file takes
  // its safe answer (never), and the archive is read whole.
  work.write("OUT/F7.TXT", "meine");
  support::RunResult extracted = run_with("<&-", {"../SAVE", "-e"}, work / "OUT");
  EXPECT_EQ(extracted.status, 1) << extracted.output;
  EXPECT_NE(extracted.output.find("F7.TXT bereits vorhanden!"), std::string::npos) << extracted.output;
  EXPECT_EQ(work.read("OUT/F7.TXT"), "meine");
  EXPECT_EQ(work.read("OUT/F299.TXT"), "Datei 299\n");
}

// A listing or log that cannot be written whole: named on standard error,
// and the run counts as having passed something over.
TEST(StandardHandles, OutputThatTakesNothingIsNoSuccess) {
  TempDir work;
  many_files(work);
  ASSERT_EQ(support::run_vorlux({{"../SAVE", "*.TXT"}, "", work / "SRC", -1}).status, 0);
  const std::string full = "vorlux: Ausgabe unvollst\xC3\xA4ndig (Kein Platz auf dem Datentr\xC3\xA4ger)\n";
  for (const char* option : {"-i", "-t"}) {
    support::RunResult run = run_with(">/dev/full", {"SAVE", option}, work.path());
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.errors, full) << option;
  }
  // Extraction goes on: every file is there all the same.
  std::filesystem::create_directories(work / "OUT");
  support::RunResult extracted = run_with(">/dev/full", {"../SAVE", "-e"}, work / "OUT");
  EXPECT_EQ(extracted.status, 1);
  EXPECT_EQ(extracted.errors, full);
  EXPECT_EQ(work.read("OUT/F299.TXT"), "Datei 299\n");
  // An error that ends the run keeps its own status.
  support::RunResult missing = run_with(">/dev/full", {"NOTHERE", "-i"}, work.path());
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
