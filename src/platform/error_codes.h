// Numeric error codes of the program and its platform layer.
//
// File operations leave their code as the pending I/O result (read and
// cleared by take_io_result); attribute queries and directory searches set
// last_error instead. The error reporter turns both into German lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum ErrorCode : int16_t {
  NoError = 0,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  NotSameDevice = 17,
  NoMoreEntries = 18,
  WriteProtected = 19,
  SeekError = 25,
  ShortRead = 100,
  ShortWrite = 101,
  DriveNotReady = 152,
  TooLittleSpace = 500,
  // Any other host failure; the error reporter shows its fallback message.
  OtherHostError = 29,
};

// Shared by the program and the platform's attribute and search operations.
extern int16_t last_error;

// The code of the last failed file operation; reading it resets it to 0.
int16_t take_io_result();
void set_io_result(int16_t code);
// Looks without clearing (for tests and for the error reporter's decision).
int16_t peek_io_result();

// The file the last failed file, attribute or search operation concerned,
// in DOS form ("" when none is known), for the error line. The file
// services note it; taking the pending I/O result forgets it.
std::string failed_path();
void note_failed_path(const std::string& path);

// A German reason for a code that the error reporter has no text of its
// own for: the host's cause of the failure where the platform noted it,
// else the code's meaning; empty for a code nobody knows.
std::string_view failure_reason(int16_t code);
// German words for a host errno value (code page 437).
std::string_view host_error_words(int error);
// The host platform notes the cause (an errno value) of every failure it
// turns into a code.
void note_host_cause(int error);

}  // namespace platform
