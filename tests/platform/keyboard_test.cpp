// Single keys from a real pseudo-terminal: no echo, Esc told apart from the
// arrow keys, UTF-8 keys as code page 437, and the terminal restored however
// the program ends.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace {

class KeyProbe {
 public:
  explicit KeyProbe(int keys) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::string count = std::to_string(keys);
      execl(VORLUX_KEYPROBE_BINARY, VORLUX_KEYPROBE_BINARY, count.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~KeyProbe() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until `text` has appeared (line ends without carriage returns).
  bool await(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') output_ += buffer[i];
      }
    }
    return true;
  }

  void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

  int wait_for_end() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // The terminal's line discipline as the program left it.
  termios mode() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
};

TEST(TerminalKeys, OneKeyWithoutEchoEscApartFromArrowsTerminalRestored) {
  KeyProbe probe(4);
  ASSERT_TRUE(probe.await("ready\n"));
  probe.type("a");
  ASSERT_TRUE(probe.await("key=97\n"));
  EXPECT_FALSE(probe.mode().c_lflag & (ICANON | ECHO));  // in key mode now
  probe.type("\x1b");  // a lone Esc
  ASSERT_TRUE(probe.await("key=27\n"));
  probe.type("\x1b[A");  // arrow up
  ASSERT_TRUE(probe.await("key=0\n"));
  probe.type("\xc3\xbc");  // u umlaut in UTF-8
  ASSERT_TRUE(probe.await("key=129\n"));
  int status = probe.wait_for_end();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // No key was echoed: the output holds the probe's lines only.
  EXPECT_EQ(probe.output(), "ready\nkey=97\nkey=27\nkey=0\nkey=129\n");
  termios t = probe.mode();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(TerminalKeys, CtrlCStillInterruptsAndRestoresTheTerminal) {
  KeyProbe probe(2);
  ASSERT_TRUE(probe.await("ready\n"));
  probe.type("x");
  ASSERT_TRUE(probe.await("key=120\n"));
  probe.type("\x03");
  int status = probe.wait_for_end();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
  termios t = probe.mode();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

}  // namespace
