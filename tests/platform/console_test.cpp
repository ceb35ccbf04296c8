// Code page 437 text and the console's own cursor column.
#include <gtest/gtest.h>

#include "platform/charset.h"
#include "platform/console.h"
#include "support/doubles.h"

namespace {

TEST(CodePage437, GermanTextRoundTripsThroughUtf8) {
  struct Case {
    const char* cp437;
    const char* utf8;
  };
  const Case cases[] = {
      {"dr\x81""cken", "drücken"},
      {"\x9A""berschreiben", "Überschreiben"},
      {"ge\x94""ffnet", "geöffnet"},
      {"Bin\x84r", "Binär"},
      {"Stra\xE1""e", "Straße"},
      {"\xC9\xCD\xBB", "╔═╗"},
      {"\r\n\a", "\r\n\a"},  // the program's control characters stay controls
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::cp437_to_utf8(c.cp437), c.utf8);
    bool exact = false;
    EXPECT_EQ(platform::utf8_to_cp437(c.utf8, &exact), c.cp437);
    EXPECT_TRUE(exact) << c.utf8;
  }
}

TEST(CodePage437, CharactersWithoutACodeBecomeQuestionMarks) {
  bool exact = true;
  EXPECT_EQ(platform::utf8_to_cp437("a\xe2\x82\xac""b", &exact), "a?b");  // the euro sign
  EXPECT_FALSE(exact);
  EXPECT_EQ(platform::utf8_to_cp437("\xff\xc3", &exact), "??");  // not UTF-8 at all
}

// The screen font's characters for the codes below 0x20 and 0x7F stand for
// those codes only where asked (a password), never in a name.
TEST(CodePage437, CharactersDrawnForControlCodes) {
  const std::string drawn = "\xC2\xA7\xC2\xB6\xE2\x98\xBA\xE2\x96\xBC\xE2\x8C\x82";  // § ¶ ☺ ▼ ⌂
  bool exact = true;
  EXPECT_EQ(platform::utf8_to_cp437(drawn, &exact, true), "\x15\x14\x01\x1F\x7F");
  EXPECT_TRUE(exact);
  EXPECT_EQ(platform::utf8_to_cp437(drawn, &exact), "?????");
  EXPECT_FALSE(exact);
  EXPECT_EQ(platform::control_code_drawn_as(U'\u00E4'), -1);  // ä has a code of its own
  EXPECT_EQ(platform::control_code_drawn_as(0), -1);
}

class ConsoleColumnTest : public support::DialogueTest {};

TEST_F(ConsoleColumnTest, ColumnFollowsTheTextAndMovesOnlyWhenItChanges) {
  platform::write_text("komprimiere A.TXT");
  EXPECT_EQ(platform::cursor_column(), 17);
  platform::set_cursor_column(28);
  platform::write_text("...");
  platform::set_cursor_column(25);
  platform::write_number(60, 2);
  platform::write_char('%');
  platform::set_cursor_column(28);  // already there: nothing to move
  platform::write_text("\a\r\n");
  EXPECT_EQ(platform::cursor_column(), 0);
  EXPECT_EQ(console.text(), "komprimiere A.TXT{->28}...{->25}60%\a\r\n");
  EXPECT_EQ(console.screen(), "komprimiere A.TXT        60%...\n");
}

// The question a key is read for, shown on the terminal when the output is
// a log: the line being written, or after a request's line end the request.
TEST_F(ConsoleColumnTest, LastLineIsTheQuestionBeingAsked) {
  struct Case {
    const char* written;
    const char* question;
  };
  const Case cases[] = {
      {"\r\n\nACHTUNG: \x9A""berschreiben? (j/n)\a", "ACHTUNG: \x9A""berschreiben? (j/n)\a"},
      {"\r\n\nBitte 2. Archivdiskette einlegen und [Return] dr\x81""cken...\n\r\n",
       "Bitte 2. Archivdiskette einlegen und [Return] dr\x81""cken..."},
      {"\r\nkomprimiere A{->28}...\r\nAbbrechen? (j/n)", "Abbrechen? (j/n)"},
  };
  for (const Case& c : cases) {
    platform::install_console(&console);
    std::string_view text = c.written;
    // "{->28}" stands for a column move.
    for (std::size_t move; (move = text.find("{->28}")) != std::string_view::npos;) {
      platform::write_text(text.substr(0, move));
      platform::set_cursor_column(28);
      text.remove_prefix(move + 6);
    }
    platform::write_text(text);
    EXPECT_EQ(platform::last_console_line(), c.question) << c.written;
  }
}

// On a screen of limited width the character in the last column takes the
// cursor to column 0 of the next row, also in the middle of a text; a
// column move then acts on the new row.
TEST_F(ConsoleColumnTest, ColumnWrapsWithTheScreensWidth) {
  console.set_width(10);
  platform::write_text("komprimiere");
  EXPECT_EQ(platform::cursor_column(), 1);
  platform::write_text("123456789");
  EXPECT_EQ(platform::cursor_column(), 0);
  platform::set_cursor_column(4);
  platform::write_text("..\r\n");
  EXPECT_EQ(console.text(), "komprimier{wrap}e123456789{wrap}{->4}..\r\n");
  EXPECT_EQ(console.screen(), "komprimier\ne123456789\n    ..\n");
}

// Without a width (a file, a pipe) a line never wraps.
TEST_F(ConsoleColumnTest, WithoutAWidthTheColumnGrowsOnOneLine) {
  platform::write_text(std::string(300, '.'));
  EXPECT_EQ(platform::cursor_column(), 300);
  EXPECT_EQ(console.text().find("{wrap}"), std::string::npos);
  // Of so long a line only the end is kept for a question's repetition.
  platform::write_text("Abbrechen? (j/n)");
  EXPECT_EQ(platform::last_console_line(), std::string(184, '.') + "Abbrechen? (j/n)");
}

TEST_F(ConsoleColumnTest, NumbersAreRightAlignedAndNeverCut) {
  platform::write_number(2000, 11);
  platform::write_number(123456, 2);
  platform::write_number(-5, 3);
  EXPECT_EQ(console.text(), "       2000123456 -5");
}

}  // namespace
