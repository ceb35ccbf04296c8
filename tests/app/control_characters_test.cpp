// Names with control characters on the console: what the user typed (a
// file specification, an archive name, an option) is named in lines such as
// "Übergangen (nicht gefunden): ...", and an Esc, Tab, carriage return or
// line feed in it must neither steer the terminal nor make a line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

// Every control byte in the output but the line feed that ends a line in a
// pipe; empty when there is none.
std::string controls_in(const std::string& output) {
  std::string found;
  for (char c : output) {
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) found += c;
  }
  return found;
}

TEST(ControlCharactersInTypedNames, AreShownAsQuestionMarks) {
  struct Case {
    const char* fault;
    std::vector<std::string> arguments;
    int status;
    std::string line;  // in the output, whole
  };
  const Case cases[] = {
      {"escape_in_a_file_specification", {"SAVE", "a.txt", "\x1b[2Jx.txt"}, 1,
       "\n\xC3\x9C""bergangen (nicht gefunden): ?[2JX.TXT\n"},
      {"tab_in_a_pattern", {"SAVE", "a.txt", "n\tz*.txt"}, 1, "\n\xC3\x9C""bergangen (nicht gefunden): N?Z*.TXT\n"},
      {"carriage_return_in_a_file_specification", {"SAVE", "a.txt", "fake\rb.txt"}, 1,
       "\n\xC3\x9C""bergangen (nicht gefunden): FAKE?B.TXT\n"},
      {"line_feed_in_a_file_specification", {"SAVE", "a.txt", "x\nFehler 5.txt"}, 1,
       "\n\xC3\x9C""bergangen (nicht gefunden): X?FEHLER 5.TXT\n"},
      {"bell_in_a_folder_of_a_pattern", {"SAVE", "a.txt", "no\adir/*.txt"}, 1,
       "\n\xC3\x9C""bergangen (nicht gefunden): NO?DIR/*.TXT\n"},
      {"escape_in_a_pattern_too_long", {"SAVE", "a.txt", "ab\x1b" "cdefghij*.txt"}, 1, "?CDEFGHIJ*.TXT\n"},
      {"escape_as_an_option", {"SAVE", "-\x1b"}, 2, "\nFehler 0: Unbekannte Option: -?.\n"},
      {"line_feed_as_an_option", {"SAVE", "-\n"}, 2, "\nFehler 0: Unbekannte Option: -?.\n"},
  };
  for (const Case& c : cases) {
    support::TempDir work;
    work.write("a.txt", "Hallo");
    support::RunResult run = support::run_vorlux({c.arguments, "", work.path(), -1});
    EXPECT_EQ(run.status, c.status) << c.fault << "\n" << run.output;
    EXPECT_EQ(controls_in(run.output), "") << c.fault << "\n" << run.output;
    EXPECT_NE(run.output.find(c.line), std::string::npos) << c.fault << "\n" << run.output;
  }
}

}  // namespace
