// The one error reporter and the program's small questions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// The column where a file's progress dots begin; after a retry in the middle
// of a file they go on below where they stood.
constexpr int DotColumn = 28;

// Reports a pending error code (last_error, else the pending I/O result) or
// the message in options.error_text as "Fehler <code>: <message>." and ends
// the run with ExitError. Returns 1 when nothing was pending.
uint8_t report_error();

// The same after an operation that may be retried (opening and creating
// volume files): the report asks "Wiederholen? (j/n)" and returns 0 when the
// user wants the retry; a refused retry ends the run.
uint8_t report_error_with_retry();

// Ends the run with "Fehler 0: <message>." (or the pending code's message).
[[noreturn]] void fail(std::string_view message);

// What the run would leave behind unfinished were it to end now (code page
// 437 lines; empty: nothing): named after the error report that ends the
// run, and after the log when a signal ends it.
void note_left_unfinished(std::string_view lines);

// Completes a request line with " und [Return] drücken..." and waits for
// any key (an ended input continues).
void wait_for_return();

// "Abbrechen? (j/n)": true when answered J; then abort_requested is set.
bool ask_abort();

// Reads one key for a yes/no question: Yes only for J (either case). An
// ended input answers Unanswered, which counts as no, and the run then
// counts as having passed something over. With OnlyJOrN, so does a key
// other than J or N from a pipe or a file; at a terminal every other key
// is no.
enum class YesNo : uint8_t { Yes, No, Unanswered };
enum class ScriptKeys : uint8_t { AnyKeyIsNo, OnlyJOrN };
YesNo answer_yes_no(ScriptKeys script_keys = ScriptKeys::AnyKeyIsNo);

// Something the user asked for was passed over; the run ends with
// ExitPassedOver unless an error ends it.
void note_passed_over();

// Writes `line` (code page 437) on a line of its own: it names what the
// run did not do whole. Noted for the exit status like something passed
// over, and repeated on standard error should the console output be lost.
void report_shortfall(const std::string& line);

// Names something the user asked for that is passed over, in the line
// "Übergangen (<reason>): <what>", and notes it for the exit status.
void report_passed_over(std::string_view reason, std::string_view what);
bool passed_over();

// Names a file whose stream was damaged, in the line "Beschädigt: <what>",
// and notes it for the exit status like something passed over.
void report_damaged(std::string_view what);

// Names a file that changed its size while it was read, in the line
// "Während des Lesens verändert: <what>", and notes it for the exit status.
void report_changed(std::string_view what);

}  // namespace app
