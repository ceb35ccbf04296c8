// The error reporter and the small questions, driven through a captured
// console and a scripted keyboard.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/errors.h"
#include "app/options.h"
#include "platform/error_codes.h"
#include "platform/keyboard.h"
#include "support/doubles.h"

namespace {

using support::run_status;

// Uses the captured console and scripted keyboard of support::DialogueTest. The report functions
// read a pending error from platform::last_error, the I/O result and app::options.error_text.
class ReportErrorTest : public support::DialogueTest {};

// With no text pending, both report functions return 1 and print nothing; the loop runs the same
// check for each.
TEST_F(ReportErrorTest, NothingPendingWritesNothingAndReturnsOne) {
  for (bool retry : {false, true}) {
    app::options.error_text = "";
    EXPECT_EQ(retry ? app::report_error_with_retry() : app::report_error(), 1) << "retry " << retry;
    EXPECT_EQ(app::options.error_text, "");
    EXPECT_EQ(console.text(), "");
  }
}

// last_error and io_result are two sources of the code, and slot is the text put in
// app::options.error_text. A nonzero code wins over the text, as read_error_replaces_message
// shows, while code 0 prints the text itself. Code 77 has no entry and points to ERRORS.LST.
struct ReportCase {
  const char* name;
  int16_t last_error;
  int16_t io_result;
  const char* slot;
  const char* expected;  // console bytes, code page 437
};

// Without a retry every report ends the run with exit status 2.
const ReportCase FinalReports[] = {
    {"file_not_found", 2, 0, "", "\r\n\nFehler 2: Datei nicht gefunden.\n\r\n"},
    {"path_not_found_from_io", 0, 3, "", "\r\n\nFehler 3: Pfad nicht gefunden.\n\r\n"},
    {"too_many_files", 4, 0, "", "\r\n\nFehler 4: Zuviele Dateien ge\x94""ffnet.\n\r\n"},
    {"code_without_entry", 77, 0, "", "\r\n\nFehler 77: Bitte konsultieren Sie die Datei 'ERRORS.LST'.\n\r\n"},
    {"access_denied_gets_its_reason", 5, 0, "", "\r\n\nFehler 5: Zugriff verweigert.\n\r\n"},
    {"read_error_replaces_message", 0, 100, "Unbekannte Option: -x", "\r\n\nFehler 100: Lesefehler.\n\r\n"},
    {"disk_full", 101, 0, "", "\r\n\nFehler 101: Zieldiskette voll.\n\r\n"},
    {"drive_not_ready", 152, 0, "", "\r\n\nFehler 152: Laufwerk nicht betriebsbereit.\n\r\n"},
    {"own_message", 0, 0, "Unbekannte Option: -x", "\r\n\nFehler 0: Unbekannte Option: -x.\n\r\n"},
};

// After every report both code sources are back at 0, so no later report shows the same error
// again.
TEST_F(ReportErrorTest, ReportsWithoutRetryEndTheRun) {
  for (const ReportCase& c : FinalReports) {
    console.clear();
    platform::last_error = c.last_error;
    platform::set_io_result(c.io_result);
    app::options.error_text = c.slot;
    EXPECT_EQ(run_status([] { app::report_error(); }), 2) << c.name;
    EXPECT_EQ(console.text(), c.expected) << c.name;
    EXPECT_EQ(platform::last_error, 0) << c.name;
    EXPECT_EQ(platform::peek_io_result(), 0) << c.name;
  }
}

// A host failure without a text of its own: a German reason and the file
// the failed operation concerned; the code stays as it is.
TEST_F(ReportErrorTest, HostFailuresGiveAReasonAndTheirFile) {
  // The reason follows the host cause, not the code: 29 reads as no room for ENOSPC and as an
  // input/output error for EIO. Code 2 keeps its own table text and gets no path. The failed path
  // is cleared by each report.
  struct Case {
    const char* name;
    int16_t io_result;
    int host_cause;
    const char* expected;
  };
  const Case cases[] = {
      {"access_denied", 5, EACCES, "Fehler 5: Zugriff verweigert: C:\\DATEN\\A.TXT."},
      {"no_room_for_inodes", 29, ENOSPC, "Fehler 29: Kein Platz auf dem Datentr\x84ger: C:\\DATEN\\A.TXT."},
      {"input_output_error", 29, EIO, "Fehler 29: Ein-/Ausgabefehler des Datentr\x84gers: C:\\DATEN\\A.TXT."},
      {"write_protected", 19, EROFS, "Fehler 19: Datentr\x84ger schreibgesch\x81tzt: C:\\DATEN\\A.TXT."},
      // The codes with texts of their own keep their lines as they were.
      {"file_not_found", 2, ENOENT, "Fehler 2: Datei nicht gefunden."},
  };
  for (const Case& c : cases) {
    console.clear();
    platform::note_host_cause(c.host_cause);
    platform::set_io_result(c.io_result);
    platform::note_failed_path("C:\\DATEN\\A.TXT");
    EXPECT_EQ(run_status([] { app::report_error(); }), 2) << c.name;
    EXPECT_EQ(console.text(), std::string("\r\n\n") + c.expected + "\n\r\n") << c.name;
    EXPECT_EQ(platform::failed_path(), "") << c.name;
  }
}

// Any key but n or N answers yes, including Return, Esc and a digit. The function then returns 0
// and clears last_error and error_text, so the caller can try again. The question ends in a bell
// ("\a").
TEST_F(ReportErrorTest, RetryQuestionContinuesOnEveryKeyButN) {
  for (int key : {int{'j'}, int{'J'}, int{'\r'}, 27, int{'7'}}) {
    console.clear();
    keyboard.type_key(key);
    platform::last_error = 500;
    EXPECT_EQ(app::report_error_with_retry(), 0) << key;
    EXPECT_EQ(console.text(),
              "\r\n\nFehler 500: Mindestens 4 KByte pro Diskette erforderlich. Wiederholen? (j/n)\a"
              "\r\n{->28}")
        << key;
    EXPECT_EQ(platform::last_error, 0);
    EXPECT_EQ(app::options.error_text, "");
  }
}

// A no, or an input with nothing left to read, ends the run with status 2, and the line closes
// with "\n\r\n" as a final report does.
TEST_F(ReportErrorTest, RetryDeclinedOrUnanswerableEndsTheRun) {
  for (const char* keys : {"n", "N", ""}) {  // "" : the input has ended
    console.clear();
    keyboard.type(keys);
    platform::set_io_result(2);
    EXPECT_EQ(run_status([] { app::report_error_with_retry(); }), 2) << '"' << keys << '"';
    EXPECT_EQ(console.text(), "\r\n\nFehler 2: Datei nicht gefunden. Wiederholen? (j/n)\a\n\r\n");
  }
}

// fail reports its text as error 0, adds the closing full stop itself and ends the run with status
// 2.
TEST_F(ReportErrorTest, FailWritesCodeZeroMessage) {
  EXPECT_EQ(run_status([] { app::fail("Archiv wurde nicht mit 'Vorlux' erstellt"); }), 2);
  EXPECT_EQ(console.text(), "\r\n\nFehler 0: Archiv wurde nicht mit 'Vorlux' erstellt.\n\r\n");
}

class QuestionTest : public support::DialogueTest {};

// wait_for_return appends its prompt to the line already written and takes any key. It reads
// exactly once even when the input has ended, so keyboard.reads() counts two.
TEST_F(QuestionTest, WaitForReturnTakesAnyKeyAndAnEndedInput) {
  keyboard.type("x");
  platform::write_text("Bitte 2. Archivdiskette einlegen");
  app::wait_for_return();
  app::wait_for_return();  // nothing left to read: it must not wait
  EXPECT_EQ(console.text(),
            "Bitte 2. Archivdiskette einlegen und [Return] dr\x81""cken...\n\r\n"
            " und [Return] dr\x81""cken...\n\r\n");
  EXPECT_EQ(keyboard.reads(), 2);
}

// Only j or J confirms and sets abort_requested; n, Esc and an ended input all decline, and each
// leaves the same question line.
TEST_F(QuestionTest, AskAbortOnlyJConfirms) {
  struct Case {
    const char* keys;
    bool confirmed;
  };
  for (Case c : {Case{"j", true}, Case{"J", true}, Case{"n", false}, Case{"\x1b", false}, Case{"", false}}) {
    console.clear();
    app::options.abort_requested = false;
    keyboard.type(c.keys);
    EXPECT_EQ(app::ask_abort(), c.confirmed) << c.keys;
    EXPECT_EQ(app::options.abort_requested, c.confirmed);
    // Only an ended input leaves something undone that nobody declined.
    EXPECT_EQ(app::passed_over(), *c.keys == '\0') << c.keys;
    EXPECT_EQ(console.text(), "\r\nAbbrechen? (j/n)\r\n");
  }
}

}  // namespace
