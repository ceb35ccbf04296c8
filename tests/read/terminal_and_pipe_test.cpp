// Listing and extraction of the real binary with its output in a file or a
// pipe, and beside a real pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/terminal.h"

namespace {

using support::RunResult;
using support::TempDir;

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An archive of `count` files F01.TXT ... in TOP/ARCH.VLX, made from TOP/SRC.
void archive_of_files(const TempDir& top, int count) {
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "SRC/F%02d.TXT", i);
    top.write(name, "Zeile " + std::to_string(i));
  }
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
}

TEST(ListingOutput, InAPipeIsWholeWithLineFeedsAlone) {
  TempDir top;
  archive_of_files(top, 30);
  // A key in the input would be taken by a pause; none may be read.
  RunResult listed = support::run_vorlux({{"ARCH", "-i"}, "x", top.path(), -1});
  EXPECT_EQ(listed.status, 0) << listed.output;
  EXPECT_EQ(listed.output.find("Taste"), std::string::npos) << listed.output;
  EXPECT_EQ(listed.output.find('\r'), std::string::npos);
  EXPECT_EQ(occurrences(listed.output, "\nF"), 30);
  EXPECT_NE(listed.output.find("\nF30.TXT"), std::string::npos);
}

TEST(ListingOutput, RedirectedToAFileAtATerminalEndsWithoutAKey) {
  TempDir top;
  archive_of_files(top, 30);
  support::TerminalSetup setup;
  setup.directory = top.path();
  setup.output_file = top / "LIST.TXT";
  support::Terminal terminal(VORLUX_BINARY, {"ARCH", "-i"}, setup);
  EXPECT_EQ(terminal.wait_for_end(), 0);  // no key is typed
  EXPECT_EQ(terminal.output(), "");       // nothing asked on the terminal
  std::string log = top.read("LIST.TXT");
  EXPECT_EQ(log.find("Taste"), std::string::npos) << log;
  EXPECT_EQ(log.find('\r'), std::string::npos);
  EXPECT_EQ(occurrences(log, "\nF"), 30);
}

TEST(ListingOutput, OnTheTerminalStillPausesAfter24Lines) {
  TempDir top;
  archive_of_files(top, 30);
  support::Terminal terminal(VORLUX_BINARY, {"ARCH", "-i"}, top.path());
  ASSERT_TRUE(terminal.await("F24.TXT"));
  ASSERT_TRUE(terminal.await("Bitte eine Taste dr\xC3\xBC""cken..."));
  EXPECT_EQ(terminal.rest().find("F25.TXT"), std::string::npos);
  terminal.type(" ");
  ASSERT_TRUE(terminal.await("F30.TXT"));
  EXPECT_EQ(terminal.wait_for_end(), 0);
}

// `su -c` and `setsid` start the run in a session of its own: standard
// input is still the terminal the person types at, but not the run's
// controlling one. A pause still takes one key, without echo and without
// Enter (an Enter typed to get the key through would answer the next pause
// unseen), and the terminal gets its mode back.
TEST(ListingOutput, PausesForOneKeyAtATerminalThatIsNotTheControllingOne) {
  if (access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/setsid";
  TempDir top;
  archive_of_files(top, 50);
  support::Terminal terminal("/usr/bin/setsid", {"-w", VORLUX_BINARY, "ARCH", "-i"}, top.path());
  termios before = terminal.mode();
  ASSERT_TRUE(terminal.await("Bitte eine Taste dr\xC3\xBC""cken..."));
  terminal.type("x");
  ASSERT_TRUE(terminal.await("F48.TXT"));
  ASSERT_TRUE(terminal.await("Bitte eine Taste dr\xC3\xBC""cken..."));
  EXPECT_EQ(terminal.rest().find('x'), std::string::npos) << "the key was echoed";
  EXPECT_EQ(terminal.rest().find("F49.TXT"), std::string::npos);
  terminal.type("y");
  ASSERT_TRUE(terminal.await("F50.TXT"));
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(terminal.mode().c_lflag, before.c_lflag);
}

}  // namespace

namespace {

// A folder's files that follow one of its subfolders stand under the
// folder's own heading again (TREE\README after TREE\DOCS\A.TXT).
TEST(ListingOutput, HeadingAgainWhenTheCatalogComesBackToAParent) {
  TempDir top;
  top.write("TREE/DOCS/A.TXT", "a");
  top.write("TREE/README", "r");
  ASSERT_EQ(support::run_vorlux({{"ARCH", "TREE\\", "-r", "-v"}, "", top.path(), -1}).status, 0);
  RunResult listed = support::run_vorlux({{"ARCH", "-i"}, "", top.path(), -1});
  ASSERT_EQ(listed.status, 0) << listed.output;
  std::string tree = support::dos_path(top.path()) + "\\TREE\\";
  std::size_t docs = listed.output.find("\n\n" + tree + "DOCS\\\nA.TXT ");
  std::size_t back = listed.output.find("\n\n" + tree + "\nREADME ");
  ASSERT_NE(docs, std::string::npos) << listed.output;
  ASSERT_NE(back, std::string::npos) << listed.output;
  EXPECT_LT(docs, back);
}

}  // namespace

namespace {

// Esc and J arrive together: Esc is no answer and is ignored, J replaces.
TEST(OverwriteQuestion, EscFollowedAtOnceByJAnswersJ) {
  TempDir top;
  top.write("SRC/A.TXT", "neu");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("OUT/A.TXT", "alt");
  support::Terminal terminal(VORLUX_BINARY, {"..\\ARCH", "-e"}, top / "OUT");
  ASSERT_TRUE(terminal.await("niE "));
  terminal.type("\x1bJ");
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(terminal.rest().substr(0, 2), "J\n");
  EXPECT_EQ(top.read("OUT/A.TXT"), "neu");
}

}  // namespace

namespace {

// `vorlux ARCH -e > log` at a terminal, started by `program` with
// `arguments` before its own: the question is shown on the terminal the key
// comes from; the log keeps question and answer.
void expect_question_in_a_log_shown_on_the_terminal(const std::string& program,
                                                     std::vector<std::string> arguments) {
  TempDir top;
  top.write("SRC/A.TXT", "neu");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("OUT/A.TXT", "alt");
  support::TerminalSetup setup;
  setup.directory = top / "OUT";
  setup.output_file = top / "LOG.TXT";
  arguments.insert(arguments.end(), {"..\\ARCH", "-e"});
  support::Terminal terminal(program, arguments, setup);
  ASSERT_TRUE(terminal.await("A.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE "));
  terminal.type("j");
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(terminal.rest(), "\n");
  EXPECT_EQ(top.read("OUT/A.TXT"), "neu");
  std::string log = top.read("LOG.TXT");
  EXPECT_NE(log.find("\nA.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE J\n"), std::string::npos)
      << log;
}

TEST(OverwriteQuestion, WithOutputInALogIsShownOnTheTerminal) {
  expect_question_in_a_log_shown_on_the_terminal(VORLUX_BINARY, {});
}

// The same in a session of its own (`su -c`, `setsid`), where the terminal
// the key comes from is no controlling terminal and /dev/tty opens none:
// the question is still shown on it, not only in the log.
TEST(OverwriteQuestion, WithOutputInALogIsShownOnATerminalThatIsNotTheControllingOne) {
  if (access("/usr/bin/setsid", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/setsid";
  expect_question_in_a_log_shown_on_the_terminal("/usr/bin/setsid", {"-w", VORLUX_BINARY});
}

// The names directly below a folder, in order.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The folder above the working directory renamed while a question waits:
// the files still go into the working directory, where the user is, and no
// folder of the old name is made anew for them.
TEST(OverwriteQuestion, FolderAboveRenamedMeanwhileTheFilesStayInTheWorkingDirectory) {
  TempDir top;
  top.write("SRC/A.TXT", "a");
  top.write("SRC/B.TXT", "neu");
  top.write("SRC/C.TXT", "c");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("P/WORK/B.TXT", "alt");
  support::TerminalSetup setup;
  setup.directory = top / "P/WORK";
  support::Terminal terminal(VORLUX_BINARY, {"..\\..\\ARCH", "-e"}, setup);
  ASSERT_TRUE(terminal.await("B.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE "));
  ASSERT_EQ(std::rename((top / "P").c_str(), (top / "Q").c_str()), 0);
  terminal.type("j");
  EXPECT_EQ(terminal.wait_for_end(), 0) << terminal.output();
  EXPECT_EQ(top.read("Q/WORK/A.TXT"), "a");
  EXPECT_EQ(top.read("Q/WORK/B.TXT"), "neu");
  EXPECT_EQ(top.read("Q/WORK/C.TXT"), "c");
  EXPECT_EQ(names_in(top.path()), (std::vector<std::string>{"ARCH.VLX", "Q", "SRC"}));
}

// A working directory removed before the run (a shell still standing in
// it): the files have nowhere to go, and no folder of the old name is made
// anew beside it for them.
TEST(WorkingDirectoryRemoved, BeforeTheRunNothingIsMadeUnderItsOldName) {
  const std::vector<std::vector<std::string>> runs = {
      {"-e"}, {"-eOUT"}, {"-w"}, {"-e", "SUB/DEEP"}};
  for (const std::vector<std::string>& options : runs) {
    TempDir top;
    top.write("SRC/A.TXT", "a");
    top.write("SRC/SUB/B.TXT", "b");
    ASSERT_EQ(support::run_vorlux({{"..\\ARCH", "-r", "-v"}, "", top / "SRC", -1}).status, 0);
    std::filesystem::create_directory(top / "GONE");
    std::vector<std::string> arguments = {"-c", "rmdir ../GONE && exec \"$0\" \"$@\"", VORLUX_BINARY, top / "ARCH"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    RunResult run = support::run_program("/bin/sh", {arguments, "", top / "GONE", -1});
    EXPECT_EQ(run.status, 2) << options.back() << run.output << run.errors;
    EXPECT_NE(run.output.find("Fehler 3: Pfad nicht gefunden"), std::string::npos) << options.back() << run.output;
    EXPECT_EQ(names_in(top.path()), (std::vector<std::string>{"ARCH.VLX", "SRC"})) << options.back();
  }
}

// The working directory removed while a question waits: the next file
// fails, and its folder is not made anew under the old name.
TEST(WorkingDirectoryRemoved, WhileAQuestionWaitsNothingIsMadeUnderItsOldName) {
  TempDir top;
  top.write("SRC/A.TXT", "a");
  top.write("SRC/B.TXT", "neu");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  top.write("P/WORK/A.TXT", "alt");
  support::Terminal terminal(VORLUX_BINARY, {"..\\..\\ARCH", "-e"}, top / "P/WORK");
  ASSERT_TRUE(terminal.await("A.TXT bereits vorhanden! \xC3\x9C""berschreiben? Ja, Nein, Immer, niE "));
  std::filesystem::remove_all(top / "P/WORK");
  terminal.type("n");
  EXPECT_EQ(terminal.wait_for_end(), 2) << terminal.output();
  EXPECT_NE(terminal.output().find("Fehler 3: Pfad nicht gefunden"), std::string::npos) << terminal.output();
  EXPECT_EQ(names_in(top / "P"), std::vector<std::string>{});
}

}  // namespace
