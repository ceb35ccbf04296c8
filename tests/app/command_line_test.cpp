// Parsing the command line into the run options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "platform/files.h"
#include "support/doubles.h"
#include "support/process_runner.h"

namespace {

using support::run_status;

// Runs each test inside a fresh temporary directory, so every relative archive or target name the
// parser makes absolute starts with here_, and the expectations are built from it.
class CommandLineTest : public support::DialogueTest {
 protected:
  // The base SetUp runs first, and here_ is taken only after work_ is entered; taken earlier, it
  // would name the directory the test binary started in and no expected path would match.
  void SetUp() override {
    DialogueTest::SetUp();
    work_.enter();
    here_ = platform::make_absolute(".") + "\\";
  }
  // Results land in the global app::options, which keeps what earlier calls set, so a test that
  // parses more than once calls app::reset_options before each later parse.
  void parse(std::vector<std::string> parameters) { app::parse_command_line(parameters); }

  std::string here_;  // the working directory in DOS form, ending in "\"

 private:
  support::TempDir work_;
};

// The name is upper-cased and "/" becomes "\". ".VLX" is appended unless the last component holds
// a dot after its first character, and here_ is put in front. For "a.b\c" the dot lies before the
// last "\", so the extension is still added.
TEST_F(CommandLineTest, ArchiveNameGetsItsExtensionAndIsMadeAbsolute) {
  struct Case {
    const char* name;
    std::string expected;  // behind the working directory
  };
  const Case cases[] = {
      {"arch", "ARCH.VLX"},
      {"a.b\\c", "A.B\\C.VLX"},  // no "." after the last "\"
      {"a.b/c", "A.B\\C.VLX"},
      {"arch.", "ARCH."},        // a trailing dot stays and stops the extension
      {".abc", ".ABC.VLX"},      // the first character is never examined
      {"save.001", "SAVE.001"},
  };
  for (const Case& c : cases) {
    app::reset_options();
    parse({c.name});
    EXPECT_EQ(app::options.archive_path, here_ + c.expected) << c.name;
    EXPECT_EQ(app::options.spec_count, 0);
  }
}

// The first parameter that is not an option is the archive, wherever the options stand. Later ones
// are appended to spec_list, each behind a length byte and kept as typed, not upper-cased. Of the
// dictionary options the last one wins: -s last gives 2048, -m last gives 1024.
TEST_F(CommandLineTest, OptionsStandAnywhereAndActInOrder) {
  parse({"-r", "arch", "*.TXT", "-S", "a.b", "-m", "-v"});
  EXPECT_EQ(app::options.archive_path, here_ + "ARCH.VLX");
  // The literal is split after "\x03" because a hex escape takes every following hex digit, and
  // "\x03a" would be one character.
  EXPECT_EQ(app::options.spec_list, std::string("\x05*.TXT\x03" "a.b"));
  EXPECT_EQ(app::options.spec_count, 2);
  EXPECT_EQ(app::options.dict_size, 1024);  // -m came after -S
  EXPECT_TRUE(app::options.recursive);
  EXPECT_TRUE(app::options.store_directories);
  EXPECT_FALSE(app::options.reading_mode);
  EXPECT_EQ(app::options.error_text, "");

  app::reset_options();
  parse({"arch", "-m", "-s"});
  EXPECT_EQ(app::options.dict_size, 2048);

  app::reset_options();
  parse({"arch", "-sm"});  // only the second character is a letter
  EXPECT_EQ(app::options.dict_size, 2048);
}

// -i and -e both switch to reading, and -e without text leaves the target empty. The letter also
// works in upper case and before the archive name, and an absolute target is kept as given,
// without here_.
TEST_F(CommandLineTest, ReadingOptions) {
  parse({"arch", "-i"});
  EXPECT_TRUE(app::options.list_only);
  EXPECT_TRUE(app::options.reading_mode);

  app::reset_options();
  parse({"arch", "-e"});
  EXPECT_FALSE(app::options.list_only);
  EXPECT_TRUE(app::options.reading_mode);
  EXPECT_EQ(app::options.target_path, "");

  app::reset_options();
  parse({"-EC:\\OUT", "arch"});
  EXPECT_TRUE(app::options.reading_mode);
  EXPECT_EQ(app::options.target_path, "C:\\OUT");
}

// Of -i, -t and -w the last one decides; -e beside -t or -w names only the
// target, and in either order.
TEST_F(CommandLineTest, TestAndRescueOptions) {
  struct Case {
    std::vector<std::string> parameters;
    bool list_only, test_only, rescue;
    const char* target;
  };
  // A relative target gets here_ in front (see the check below). The last of -i, -t and -w clears
  // what the earlier ones set, so at most one of list_only, test_only and rescue is true in each
  // case.
  const Case cases[] = {
      {{"arch", "-t"}, false, true, false, ""},
      {{"arch", "-T"}, false, true, false, ""},
      {{"arch", "-w"}, false, false, true, ""},
      {{"arch", "-W", "-eOUT"}, false, false, true, "OUT"},
      {{"-eOUT", "arch", "-w"}, false, false, true, "OUT"},
      {{"arch", "-i", "-t"}, false, true, false, ""},
      {{"arch", "-t", "-i"}, true, false, false, ""},
      {{"arch", "-w", "-t"}, false, true, false, ""},
      {{"arch", "-t", "-w"}, false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.back());
    app::reset_options();
    parse(c.parameters);
    EXPECT_TRUE(app::options.reading_mode);
    EXPECT_EQ(app::options.list_only, c.list_only);
    EXPECT_EQ(app::options.test_only, c.test_only);
    EXPECT_EQ(app::options.rescue, c.rescue);
    EXPECT_EQ(app::options.target_path, *c.target ? here_ + c.target : "");
  }
}

// Each password byte is raised by its zero-based position plus 3, and the result is right-aligned
// in 15 bytes with zeros in front: "abc" becomes 'a'+3, 'b'+4, 'c'+5 in bytes 12 to 14.
TEST_F(CommandLineTest, PasswordIsRaisedByPositionAndRightAligned) {
  parse({"arch", "-pabc"});
  const uint8_t expected[15] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a' + 3, 'b' + 4, 'c' + 5};
  EXPECT_EQ(app::options.password.length, 3);
  EXPECT_EQ(std::vector<uint8_t>(app::options.password.bytes, app::options.password.bytes + 15),
            std::vector<uint8_t>(expected, expected + 15));

  app::reset_options();
  parse({"arch", "-P0123456789ABCDEFG"});  // 17 characters: the first 15 count
  EXPECT_EQ(app::options.password.length, 15);
  // Byte 14 holds the fifteenth character 'E', raised by 14 + 3 = 17; "F" and "G" are dropped.
  EXPECT_EQ(app::options.password.bytes[0], '0' + 3);
  EXPECT_EQ(app::options.password.bytes[14], 'E' + 17);

  app::reset_options();
  parse({"arch", "-p"});
  EXPECT_EQ(app::options.password.length, 0);
}

// Each case ends the run with status 2 and the parser's own text under code 0. An option or a name
// with "?" cannot be the first parameter, and "-" alone is an unknown option. 129 characters
// exceed a single parameter, while 126 for an archive or a target exceed the path once here_ is
// added.
TEST_F(CommandLineTest, WhatCannotBeTakenWholeEndsTheRun) {
  struct Case {
    std::vector<std::string> parameters;
    const char* message;
  };
  std::vector<Case> cases = {
      {{"-i"}, "Erster Parameter muss ein Archiv sein"},
      {{"-x"}, "Erster Parameter muss ein Archiv sein"},
      {{"a?c"}, "Erster Parameter muss ein Archiv sein"},
      {{"arch", "-x"}, "Unbekannte Option: -x"},
      {{"arch", "-"}, "Unbekannte Option: -"},
      {{"arch", std::string(129, 'a')}, "Parameter zu lang"},
      {{std::string(126, 'a')}, "Pfad zu lang"},
      {{"arch", "-e" + std::string(126, 'a')}, "Pfad zu lang"},
      {{"arch", "-e", "one", "two"}, "Zielpfad nicht eindeutig"},
      {{"arch", "-w", "one", "two"}, "Zielpfad nicht eindeutig"},
  };
  // 40 specifications of 2 characters fill the list (3 bytes each).
  Case many{{"arch"}, "Zu viele Dateispezifikationen"};
  // i % 10 repeats the names s0 to s9, so equal specifications are each stored and counted. The
  // 41st, needing 3 more bytes, is the one that overflows.
  for (int i = 0; i < 41; ++i) many.parameters.push_back("s" + std::to_string(i % 10));
  cases.push_back(many);

  for (const Case& c : cases) {
    app::reset_options();
    console.clear();
    EXPECT_EQ(run_status([&] { parse(c.parameters); }), 2) << c.message;
    // Every message is framed the same way: CR LF and a blank line, "Fehler 0: ", the text, a full
    // stop, then LF CR LF.
    EXPECT_EQ(console.text(), std::string("\r\n\nFehler 0: ") + c.message + ".\n\r\n");
  }
}

// room is what PathCapacity leaves after here_. A target of room - 1 characters plus its "\" fills
// the path exactly. One without "\" is accepted as well, since a byte stays free for that "\".
TEST_F(CommandLineTest, TargetPathMayFillThePathWithItsBackslash) {
  // here_ ends in "\"; the target's absolute form gets exactly 128 characters.
  std::size_t room = app::PathCapacity - here_.size();
  // The target is kept in its absolute DOS form.
  parse({"arch", "-e" + std::string(room - 1, 'a') + "\\"});
  EXPECT_EQ(app::options.target_path, here_ + std::string(room - 1, 'A') + "\\");
  app::reset_options();
  parse({"arch", "-e" + std::string(room - 1, 'a')});  // its "\" still to come
  EXPECT_EQ(app::options.target_path, here_ + std::string(room - 1, 'A'));
  app::reset_options();
  // room characters leave no byte for the "\", so the run ends with status 2.
  EXPECT_EQ(run_status([&] { parse({"arch", "-e" + std::string(room, 'a')}); }), 2);
}

// "-e ~/out" reaches the program as two parameters: an extraction without a
// target takes a lone further parameter as its target, nothing else does.
TEST_F(CommandLineTest, TargetSetApartFromItsOption) {
  struct Case {
    std::vector<std::string> parameters;
    std::string target;
    int spec_count;
  };
  // Only an -e without text takes a lone later parameter as target, and "out/" ends up as "OUT\".
  // After "-eone" the "two" is a specification. -t and -i never take it, and after -i the "out"
  // stays a specification even with -e.
  const Case cases[] = {
      {{"arch", "-e", "out"}, here_ + "OUT", 0},
      {{"-e", "arch", "out/"}, here_ + "OUT\\", 0},
      {{"arch", "-eone", "two"}, here_ + "ONE", 1},
      {{"arch", "-t", "one", "two"}, "", 2},
      {{"arch", "-i", "out"}, "", 1},
      {{"arch", "-i", "-e", "out"}, "", 1},
      {{"arch", "out"}, "", 1},
  };
  for (const Case& c : cases) {
    app::reset_options();
    parse(c.parameters);
    EXPECT_EQ(app::options.target_path, c.target) << c.parameters.back();
    EXPECT_EQ(app::options.spec_count, c.spec_count) << c.parameters.back();
  }
}

// 202 characters end the run for any other parameter, yet here nothing fails: the password is cut
// to 15.
TEST_F(CommandLineTest, ALongPasswordIsNoError) {
  parse({"arch", "-p" + std::string(200, 'x')});
  EXPECT_EQ(app::options.password.length, 15);
}

}  // namespace
