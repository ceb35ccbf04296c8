// The real binary as a job of an interactive shell in a real terminal:
// stopped with Ctrl-Z and sent on with "bg" it works on to its end, and a
// question of a job in the background is answered with a single key once
// "fg" brings it to the foreground.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "support/process_runner.h"
#include "support/terminal.h"

namespace {

using support::TempDir;

std::string vorlux_word() { return std::string("'") + VORLUX_BINARY + "'"; }

// Reads `handle` (non-blocking) into `received` until `text` is there, or
// with an empty `text` until its end; false when a minute passes first.
bool read_until(int handle, std::string& received, const std::string& text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  while (text.empty() || received.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd ready{handle, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = ::read(handle, buffer, sizeof buffer);
    if (n == 0) return text.empty();
    if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(JobControl, AJobSentOnWithBgWorksOnToItsEnd) {
  std::string bash = support::find_program("bash");
  if (bash.empty()) GTEST_SKIP() << "no bash";
  TempDir work;
  // A log larger than a few pipe buffers: the job waits for its reader.
  for (int i = 0; i < 600; ++i) work.write("SRC/F" + std::to_string(i) + ".TXT", "Datei " + std::to_string(i) + "\n");
  ASSERT_EQ(mkfifo((work / "LOG").c_str(), 0600), 0);
  int log = open((work / "LOG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(log, 0);
  fcntl(log, F_SETPIPE_SZ, 4096);

  support::Terminal shell(bash, {"--norc", "--noprofile", "-i"}, work / "SRC");
  shell.type(vorlux_word() + " ../SAVE > ../LOG\n");
  std::string received;
  // The banner is written after the keys are set up.
  ASSERT_TRUE(read_until(log, received, "Vorlux 1.0"));
  shell.type("\x1a");
  ASSERT_TRUE(shell.await("Stopped"));
  shell.type("bg\n");
  // The log ends only when the job has run to its end.
  EXPECT_TRUE(read_until(log, received, ""));
  close(log);
  EXPECT_NE(received.find("F99.TXT"), std::string::npos);
  support::RunResult test = support::run_vorlux({{"SAVE", "-t"}, "", work.path(), -1});
  EXPECT_EQ(test.status, 0) << test.output;
}

TEST(JobControl, AQuestionInTheBackgroundTakesASingleKeyAfterFg) {
  std::string bash = support::find_program("bash");
  if (bash.empty()) GTEST_SKIP() << "no bash";
  TempDir work;
  work.write("A.TXT", "neu");
  work.write("SAVE.VLX", "old archive");
  support::Terminal shell(bash, {"--norc", "--noprofile", "-i"}, work.path());
  shell.type("set -b\n");
  shell.type(vorlux_word() + " SAVE A.TXT &\n");
  ASSERT_TRUE(shell.await("Stopped"));
  shell.type("fg; echo \"status $?\"\n");
  // The line typed, then the job's command as "fg" shows it.
  ASSERT_TRUE(shell.await("fg; echo \"status $?\""));
  ASSERT_TRUE(shell.await("SAVE A.TXT"));
  // No line end: a single key answers, as in the foreground.
  shell.type("j");
  EXPECT_TRUE(shell.await("status 0"));
  EXPECT_NE(work.read("SAVE.VLX"), "old archive");
}

}  // namespace
