// The real binary with its standard input, output or error closed by whoever
// started it, or with an output that takes nothing: no file it opens stands
// in for them, and a log or listing that did not arrive is no success.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

// An error that ends the run while the log is lost: standard error names
// it as well. It told only of the lost output, and the status 2 had no
// reason anywhere.
TEST(StandardHandles, AnErrorEndingTheRunIsToldWhereTheLostLogCannot) {
  TempDir work;
  work.write("SRC/A.TXT", "Hallo\n");
  ASSERT_EQ(support::run_vorlux({{"../LOCKED", "-pBirke"}, "", work / "SRC", -1}).status, 0);
  struct Case {
    const char* redirections;
    const char* lost;
  };
  const Case outputs[] = {
      {">/dev/full", "vorlux: Ausgabe unvollst\xC3\xA4ndig (Kein Platz auf dem Datentr\xC3\xA4ger)\n"},
      {">&-", "vorlux: Ausgabe unvollst\xC3\xA4ndig (Ausgabe geschlossen)\n"},
  };
  struct Run {
    std::vector<std::string> arguments;
    const char* error;
  };
  const Run runs[] = {
      {{"NOTHERE", "-i"}, "vorlux: Fehler 2: Datei nicht gefunden.\n"},
      {{"LOCKED", "-t", "-pEiche"}, "vorlux: Fehler 0: Fehlendes oder falsches Passwort!.\n"},
      {{"LOCKED", "-e", "-pBirke", "OUT/*"}, "vorlux: Fehler 0: Platzhalter im Zielpfad.\n"},
  };
  for (const Case& output : outputs) {
    for (const Run& run : runs) {
      SCOPED_TRACE(std::string(output.redirections) + " " + run.arguments[0] + " " + run.arguments[1]);
      support::RunResult result = run_with(output.redirections, run.arguments, work.path());
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.errors, std::string(output.lost) + run.error);
    }
  }
  // A run that ends without an error tells only of the lost log.
  support::RunResult listed = run_with(">/dev/full", {"LOCKED", "-i", "-pBirke"}, work.path());
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.errors, outputs[0].lost);
}

// A run that passes something over while the log is lost: standard error
// names what, as the log would have (the first hundred lines, then how many
// more). It told only of the lost output, and the status 1 named nothing.
TEST(StandardHandles, WhatARunPassedOverIsToldWhereTheLostLogCannot) {
  TempDir work;
  work.write("SRC/A.TXT", "Hallo\n");
  const std::string lost = "vorlux: Ausgabe unvollst\xC3\xA4ndig (Kein Platz auf dem Datentr\xC3\xA4ger)\n";
  support::RunResult created = run_with(">/dev/full", {"../SAVE", "A.TXT", "B.TXT"}, work / "SRC");
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.errors, lost + "vorlux: \xC3\x9C""bergangen (nicht gefunden): B.TXT\n");
  // A damaged stream, found by -t.
  std::string archive = work.read("SAVE.VLX");
  ASSERT_GT(archive.size(), 2u);
  archive[1] = static_cast<char>(archive[1] ^ 0x5A);
  work.write("SAVE.VLX", archive);
  support::RunResult tested = run_with(">/dev/full", {"SAVE", "-t"}, work.path());
  EXPECT_EQ(tested.status, 1);
  EXPECT_EQ(tested.errors, lost + "vorlux: Besch\xC3\xA4""digt: A.TXT\n");
  // Many such lines: the first hundred, then their number. Input ended:
  // the first existing file is kept at its question, the others by name.
  many_files(work);
  ASSERT_EQ(support::run_vorlux({{"../MANY", "F*.TXT"}, "", work / "SRC", -1}).status, 0);
  for (int i = 0; i < 300; ++i) work.write("OUT/F" + std::to_string(i) + ".TXT", "meine");
  support::RunResult kept = run_with(">/dev/full </dev/null", {"../MANY", "-e"}, work / "OUT");
  EXPECT_EQ(kept.status, 1);
  const std::string line = "vorlux: \xC3\x9C""bergangen (bereits vorhanden): F";
  std::size_t named = 0;
  for (std::size_t at = kept.errors.find(line); at != std::string::npos; at = kept.errors.find(line, at + 1)) ++named;
  EXPECT_EQ(named, 100u) << kept.errors;
  EXPECT_EQ(kept.errors.rfind(lost, 0), 0u) << kept.errors;
  EXPECT_EQ(kept.errors.substr(kept.errors.size() - 28), "vorlux: ... und 200 weitere\n") << kept.errors;
  EXPECT_EQ(work.read("OUT/F299.TXT"), "meine");
}

// Standard input or output whose open file another program made
// non-blocking (a terminal after some tools, a shared pipe) fails a read or
// write with EAGAIN instead of waiting. Before, that counted as ended input
// (every question took its safe answer at once) or as lost output.
TEST(StandardHandles, NonBlockingOnesAreWaitedFor) {
  TempDir work;
  many_files(work);
  ASSERT_EQ(support::run_vorlux({{"../SAVE", "*.TXT"}, "", work / "SRC", -1}).status, 0);
  work.write("OUT/F7.TXT", "meine");

  // The answer comes only once the question stands in the log, while the
  // run waits for it.
  {
    int keys[2];
    ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(keys[0], F_SETFL, O_NONBLOCK), 0);
    std::string log_path = work / "extract.log";
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(log, 0);
    pid_t pid = support::start_vorlux({"../SAVE", "-e"}, work / "OUT", keys[0], log);
    close(keys[0]);
    close(log);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (support::read_file(log_path).find("berschreiben?") == std::string::npos &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A run that took the question as unanswered has gone already.
    auto old_handler = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(keys[1], "j", 1), 1);
    signal(SIGPIPE, old_handler);
    close(keys[1]);
    EXPECT_EQ(support::wait_for(pid), 0) << support::read_file(log_path);
    EXPECT_EQ(work.read("OUT/F7.TXT"), "Datei 7\n");
  }

  // A listing into a small pipe that is read only after a while.
  {
    int lines[2];
    ASSERT_EQ(pipe2(lines, O_CLOEXEC), 0);
    fcntl(lines[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(fcntl(lines[1], F_SETFL, O_NONBLOCK), 0);
    int no_keys = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_t pid = support::start_vorlux({"SAVE", "-i"}, work.path(), no_keys, lines[1]);
    close(no_keys);
    close(lines[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string listing;
    char block[4096];
    for (ssize_t n; (n = read(lines[0], block, sizeof block)) > 0;) listing.append(block, static_cast<std::size_t>(n));
    close(lines[0]);
    EXPECT_EQ(support::wait_for(pid), 0);
    EXPECT_NE(listing.find("F99.TXT"), std::string::npos);
    EXPECT_GT(listing.size(), 8192u);
  }
}

}  // namespace
