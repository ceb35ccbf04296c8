// Single keys from a real pseudo-terminal: no echo, Esc told apart from the
// arrow keys, UTF-8 keys as code page 437, and the terminal restored however
// the program ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include "support/locales.h"
#include "support/process_runner.h"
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

// Only Esc "[" and Esc "O" begin the sequence of an arrow or function key.
// Esc followed at once by anything else is Esc, and what follows is the
// next key: Esc and J typed quickly abort and answer yes.
TEST(TerminalKeys, EscFollowedAtOnceByALetterIsEscAndTheLetter) {
  struct Case {
    const char* typed;
    const char* keys;
  };
  const Case cases[] = {
      {"\x1bJ", "key=27\nkey=74\n"},
      {"\x1b\x1b", "key=27\nkey=27\n"},
      {"\x1b[1;5Cn", "key=0\nkey=110\n"},  // Ctrl-Right, then n
      {"\x1bOPj", "key=0\nkey=106\n"},     // F1, then j
  };
  for (const Case& c : cases) {
    support::Terminal probe(VORLUX_KEYPROBE_BINARY, {"2"});
    ASSERT_TRUE(probe.await("ready\n"));
    probe.type(c.typed);  // in one write: the keys arrive together
    EXPECT_EQ(probe.wait_for_end(), 0);
    EXPECT_EQ(probe.rest(), c.keys) << c.typed;
  }
}

// In a Latin-1 locale a key is one Latin-1 byte.
TEST(TerminalKeys, KeysInALatin1Locale) {
  support::TempDir folder;
  std::string why;
  std::vector<std::string> locale = support::latin1_locale(folder.path(), &why);
  if (locale.empty()) GTEST_SKIP() << why;
  support::TerminalSetup setup;
  setup.environment = locale;
  support::Terminal probe(VORLUX_KEYPROBE_BINARY, {"3"}, setup);
  ASSERT_TRUE(probe.await("ready\n"));
  probe.type("\xF6");  // o umlaut
  ASSERT_TRUE(probe.await("key=148\n"));
  probe.type("\xDF");  // sharp s
  ASSERT_TRUE(probe.await("key=225\n"));
  probe.type("\xA4");  // the currency sign: none in code page 437
  ASSERT_TRUE(probe.await("key=0\n"));
  EXPECT_EQ(probe.wait_for_end(), 0);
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
