// Process services: parameters, memory, the end of the run.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Exit statuses a script can rely on.
enum ExitStatus : int {
  ExitDone = 0,        // the job was done as asked (or declined by the user)
  ExitPassedOver = 1,  // finished, but something asked for was passed over
  ExitError = 2,       // an error report ended the run
};

// Command-line parameters (without the program name), converted from the
// locale's character set (UTF-8 as a rule) to code page 437. *exact turns false when a character has no
// code page 437 form (it then stands as "?"). In a password (-p), the
// characters the screen font draws for codes below 0x20 stand for those
// codes ("§" for 0x15).
std::vector<std::string> parameters(int argc, char** argv, bool* exact);

// Memory available to the process, in bytes.
int64_t free_memory();

// The user's home directory in code page 437 ($HOME, else the password
// database); empty when unknown, relative, or not exactly expressible.
std::string home_directory();

// Ends the run: flushes the console, restores the terminal, exits.
[[noreturn]] void end_run(int status);

// The error line ("Fehler 5: ...", code page 437) that ends the run, should
// it end so, and the lines that follow it (each after "\r\n"): when the
// console output was lost, end_run repeats them on standard error, which
// would otherwise tell only of the lost output.
void note_error_line(std::string_view cp437);
// A line naming something passed over, damaged or changed while read
// ("Übergangen (...): ..."; a line break in it becomes a blank); end_run
// repeats the first hundred of them on standard error when the console
// output was lost.
void note_passed_over_line(std::string_view cp437);

// Tests replace the process end (for example by throwing) to stay alive.
using ExitHook = void (*)(int status);
void install_exit_hook(ExitHook hook);

// Prepares the host: signals (SIGXFSZ ignored so that a file-size limit
// shows as a short write; every signal that ends the run removes the
// temporary files and restores the terminal first), the locale. The
// terminal's key mode waits for the job to be known (see enter_key_mode).
void start_host();

// The signal part of start_host; once per process.
void catch_ending_signals();

// Holds back every signal but the program's own faults while it lives: for
// a step that a signal must not cut in two, such as making a temporary file
// and enrolling it for removal. A signal that came meanwhile is taken when
// the object goes.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace platform
