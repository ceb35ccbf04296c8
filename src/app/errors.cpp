#include "app/errors.h"

#include <string>

#include "app/options.h"
#include "platform/console.h"
#include "platform/error_codes.h"
#include "platform/keyboard.h"
#include "platform/process.h"

namespace app {
namespace {

// The codes with a text of their own keep their lines exactly; every other
// code gets a German reason and the file it concerns.
std::string message_for(int code, const std::string& subject) {
  switch (code) {
    case platform::FileNotFound: return "Datei nicht gefunden";
    case platform::PathNotFound: return "Pfad nicht gefunden";
    case platform::TooManyOpenFiles: return "Zuviele Dateien ge\x94""ffnet";
    case platform::ShortRead: return "Lesefehler";
    case platform::ShortWrite: return "Zieldiskette voll";
    case platform::DriveNotReady: return "Laufwerk nicht betriebsbereit";
    case platform::TooLittleSpace: return "Mindestens 4 KByte pro Diskette erforderlich";
    default: break;
  }
  std::string reason(platform::failure_reason(static_cast<int16_t>(code)));
  if (reason.empty()) return "Bitte konsultieren Sie die Datei 'ERRORS.LST'";
  if (!subject.empty()) reason += ": " + platform::printable(subject);
  return reason;
}

[[noreturn]] void end_after_report() {
  if (!options.left_unfinished.empty()) {
    platform::write_line_end();
    platform::write_text(options.left_unfinished);
  }
  platform::write_char('\n');
  platform::write_line_end();
  platform::end_run(platform::ExitError);
}

uint8_t report(bool retry_allowed) {
  // Taken before the pending result, which forgets it.
  std::string subject = platform::failed_path();
  if (platform::last_error == 0) platform::last_error = platform::take_io_result();
  if (platform::last_error > 0) options.error_text = message_for(platform::last_error, subject);
  if (options.error_text.empty()) return 1;

  std::string line = "Fehler " + std::to_string(platform::last_error) + ": " + options.error_text + ".";
  platform::write_text("\r\n\n");
  platform::write_text(line);
  // Where the log is lost, standard error repeats the report and what the
  // run leaves unfinished.
  platform::note_error_line(options.left_unfinished.empty() ? line : line + "\r\n" + options.left_unfinished);
  platform::last_error = 0;
  platform::note_failed_path("");
  options.error_text.clear();
  if (!retry_allowed) end_after_report();

  platform::write_text(" Wiederholen? (j/n)\a");
  // Only an answer given after the question can come from someone who put
  // the diskette in place; one given in advance (`yes | vorlux`) would retry
  // the same failure for ever. It is taken, and retries nothing, like the
  // end of the input.
  bool in_advance = platform::key_given_in_advance();
  int key = platform::read_key();
  if (key == platform::KeyEnd || (key & 0xDF) == 'N' || in_advance) end_after_report();
  platform::write_line_end();
  platform::set_cursor_column(DotColumn);
  return 0;
}

}  // namespace

uint8_t report_error() { return report(false); }

uint8_t report_error_with_retry() {
  // A retry concerns the failed operation, never an earlier message.
  options.error_text.clear();
  return report(true);
}

void fail(std::string_view message) {
  store_text(options.error_text, message, ErrorTextCapacity);
  report_error();
  // Only an empty message gets here.
  end_after_report();
}

void note_left_unfinished(std::string_view lines) {
  options.left_unfinished.assign(lines);
  platform::set_words_after_signal(lines.empty() ? std::string() : "\r\n" + options.left_unfinished + "\r\n");
}

void wait_for_return() {
  platform::write_text(" und [Return] dr\x81""cken...\n");
  platform::write_line_end();
  platform::read_key();  // any key, also the end of the input, continues
}

bool ask_abort() {
  platform::write_text("\r\nAbbrechen? (j/n)");
  bool confirmed = answer_yes_no() == YesNo::Yes;
  if (confirmed) options.abort_requested = true;
  platform::write_line_end();
  return confirmed;
}

YesNo answer_yes_no(ScriptKeys script_keys) {
  int key = platform::read_key();
  if (key == platform::KeyEnd) {
    // Nobody declined: what the question would have allowed is left undone.
    note_passed_over();
    return YesNo::Unanswered;
  }
  int letter = key & 0xDF;
  if (letter == 'J') return YesNo::Yes;
  // A script's key that is no answer (`yes |` sends "y", `echo |` a line
  // end) is nobody's "no": what it would have replaced stays, and the run
  // says so.
  if (script_keys == ScriptKeys::OnlyJOrN && letter != 'N' && !platform::keys_typed()) {
    note_passed_over();
    return YesNo::Unanswered;
  }
  return YesNo::No;
}

void note_passed_over() { options.passed_over = true; }

void report_shortfall(const std::string& line) {
  platform::write_text("\r\n");
  platform::write_text(line);
  platform::note_passed_over_line(line);
  note_passed_over();
}

void report_passed_over(std::string_view reason, std::string_view what) {
  report_shortfall("\x9A""bergangen (" + std::string(reason) + "): " + platform::printable(what));
}

bool passed_over() { return options.passed_over; }

void report_changed(std::string_view what) {
  report_shortfall("W\x84hrend des Lesens ver\x84ndert: " + platform::printable(what));
}

void report_damaged(std::string_view what) { report_shortfall("Besch\x84""digt: " + platform::printable(what)); }

}  // namespace app
