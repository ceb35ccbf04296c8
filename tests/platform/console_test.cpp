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

TEST_F(ConsoleColumnTest, NumbersAreRightAlignedAndNeverCut) {
  platform::write_number(2000, 11);
  platform::write_number(123456, 2);
  platform::write_number(-5, 3);
  EXPECT_EQ(console.text(), "       2000123456 -5");
}

}  // namespace
