// Single keys from a real pseudo-terminal: no echo, Esc told apart from the
// arrow keys, UTF-8 keys as code page 437, and the terminal restored however
// the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include "support/terminal.h"

namespace {

TEST(TerminalKeys, OneKeyWithoutEchoEscApartFromArrowsTerminalRestored) {
  support::Terminal probe(VORLUX_KEYPROBE_BINARY, {"4"});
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
  EXPECT_EQ(probe.wait_for_end(), 0);
  // No key was echoed: the output holds the probe's lines only.
  EXPECT_EQ(probe.output(), "ready\nkey=97\nkey=27\nkey=0\nkey=129\n");
  termios t = probe.mode();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

TEST(TerminalKeys, CtrlCStillInterruptsAndRestoresTheTerminal) {
  support::Terminal probe(VORLUX_KEYPROBE_BINARY, {"2"});
  ASSERT_TRUE(probe.await("ready\n"));
  probe.type("x");
  ASSERT_TRUE(probe.await("key=120\n"));
  probe.type("\x03");
  EXPECT_EQ(probe.wait_for_end(), 128 + SIGINT);
  termios t = probe.mode();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
}

}  // namespace
