// The terminal gets its mode back however the run ends: a closed output
// pipe (SIGPIPE), and any signal that ends the run while a question waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// "vorlux SAVE -i | less", "vorlux SAVE -e | less": a run whose output goes
// into a pipe reads no key unless a question asks for one, and a pager
// beside it on the terminal takes the terminal's mode as it finds it to
// give it back when it ends. Such runs used to put the terminal into their
// key mode at once (extraction, testing and creation to watch for Esc); a
// pager that started meanwhile left the shell's terminal without echo, one
// that started before had its mode taken back under it and waited for
// Enter after every key. While the run waits for its reader, the terminal
// keeps its mode.
TEST(TerminalRestored, UntouchedByARunIntoAPipe) {
  support::TempDir top;
  for (int i = 0; i < 300; ++i) top.write("SRC/F" + std::to_string(i) + ".TXT", "x");
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  struct Run {
    std::vector<std::string> arguments;
    std::string directory;
    std::string last_line_holds;
  };
  const Run runs[] = {
      {{"SAVE", "-i"}, "", "F299.TXT"},
      {{"SAVE", "-eOUT"}, "", "F299.TXT"},
      {{"SAVE", "-t"}, "", "F299.TXT"},
      {{"..\\AGAIN"}, "SRC", "F299.TXT"},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.arguments.back());
    const std::string pipe_path = top / "PIPE";
    ASSERT_EQ(mkfifo(pipe_path.c_str(), 0600), 0);
    support::TerminalSetup setup;
    setup.directory = r.directory.empty() ? top.path() : top / r.directory;
    setup.output_file = pipe_path;  // the program starts once the reader is there
    support::Terminal run(VORLUX_BINARY, r.arguments, setup);
    const termios before = run.mode();
    int reader = open(pipe_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    // A pipe smaller than the run's output: the run waits for the pager.
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    int waiting = 0;
    for (int i = 0; i < 3000 && waiting < 4096; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ioctl(reader, FIONREAD, &waiting);
    }
    ASSERT_GE(waiting, 4096) << "the run did not fill the pipe";
    expect_same_mode(before, run.mode());
    std::string output;
    char block[4096];
    for (;;) {
      ssize_t n = read(reader, block, sizeof block);
      if (n > 0) {
        output.append(block, static_cast<std::size_t>(n));
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    close(reader);
    unlink(pipe_path.c_str());
    EXPECT_EQ(run.wait_for_end(), 0) << output;
    EXPECT_NE(output.find(r.last_line_holds), std::string::npos) << output;
    expect_same_mode(before, run.mode());
  }
}

}  // namespace
}  // namespace read_test
