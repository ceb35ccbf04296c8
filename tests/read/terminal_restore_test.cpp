// The terminal gets its mode back however the run ends: a closed output
// pipe (SIGPIPE), and any signal that ends the run while a question waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace read_test {
namespace {

void expect_same_mode(const termios& before, const termios& after) {
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], before.c_cc[VTIME]);
}

// "(sleep 1; vorlux SAVE -i) | true" typed in a terminal: the reader is gone
// before the program writes, which ends it by SIGPIPE.
TEST(TerminalRestored, AfterAClosedOutputPipe) {
  support::TempDir top;
  top.write("SRC/A.TXT", support::text_of(3000));
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  support::Terminal shell("/bin/sh", {"-c", "(sleep 1; exec \"$0\" \"$@\") | true", VORLUX_BINARY, "SAVE", "-i"},
                          top.path());
  termios before = shell.mode();
  ASSERT_TRUE(before.c_lflag & ECHO);
  shell.wait_for_end();
  expect_same_mode(before, shell.mode());
}

TEST(TerminalRestored, AfterAnySignalWhileAQuestionWaits) {
  support::TempDir top;
  top.write("SRC/A.TXT", support::text_of(3000));
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  const std::string old_archive = top.read("SAVE.VLX");
  for (int signal_number : {SIGABRT, SIGPIPE, SIGQUIT, SIGUSR1, SIGALRM, SIGTERM, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number));
    // A fresh terminal has its ordinary mode; the program changes it at once.
    support::Terminal probe("/bin/sh", {"-c", "exit 0"}, top.path());
    probe.wait_for_end();
    termios before = probe.mode();
    support::Terminal run(VORLUX_BINARY, {"..\\SAVE"}, top / "SRC");
    ASSERT_TRUE(run.await("(j/n)"));
    EXPECT_FALSE(run.mode().c_lflag & ECHO);
    run.send_signal(signal_number);
    EXPECT_EQ(run.wait_for_end(), 128 + signal_number);
    expect_same_mode(before, run.mode());
    EXPECT_TRUE(top.read("SAVE.VLX") == old_archive);
  }
}

}  // namespace
}  // namespace read_test
