// The run from start-up to its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// The engine's work buffer, reserved once at start-up for the whole run.
extern uint8_t* work_buffer;

// Line end, banner and free memory; reserves the work buffer.
void start_up();

// The usage text; with_added_options adds the options this version has
// beyond the DOS program's (--help).
void write_usage(bool with_added_options = false);

// What the command line asks for before any parsing: the usage text (no
// parameter), help (--help, or -h alone), the version (--version), or a run.
enum class Request { Run, Usage, Help, Version };
Request requested(const std::vector<std::string>& parameters);

// "Vorlux 1.0" and a line end; ends the run.
[[noreturn]] void write_version();

// Fills options from the parameters (code page 437). Command-line errors
// end the run through the error reporter.
void parse_command_line(const std::vector<std::string>& parameters);

// A line feed and a line end, then the end of the run with its exit status.
[[noreturn]] void finish_run();

}  // namespace app
