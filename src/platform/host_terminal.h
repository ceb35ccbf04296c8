// What the host console and keyboard share: whether standard input and
// output are terminals, and the terminal
// mode for single keys, which must always be restored.
#pragma once

#include <string>
#include <string_view>

namespace platform {

bool stdout_is_terminal();
bool stdin_is_terminal();
// Standard output is a pipe or a socket: another program reads it, often a
// pager that takes the terminal's keys and mode for itself.
bool stdout_is_pipe();

// After a read or write of a standard handle failed with EAGAIN: waits
// until the handle is ready for `events` (POLLIN, POLLOUT). A handle whose
// open file another program made non-blocking (a terminal, a pipe) fails so
// instead of waiting. False when it cannot be waited for.
bool wait_until_ready(int handle, short events);

// Single keys without echo; Ctrl-C still interrupts. Entered at the start
// of a run that reads keys (so that keys typed early are not echoed), else
// by the first key read (with the output in a pipe, only for that key);
// left at its end and
// on every signal that ends or stops it, entered again when the job is
// continued in the foreground. False when standard input is no terminal or
// the run is a background job, which must not touch the terminal (a job
// sent on into the background with `bg` works on there).
bool enter_key_mode();
void restore_terminal();

// Before a question reads the terminal: a background job is stopped until
// it is brought to the foreground, where it then reads single keys.
void wait_for_foreground();

}  // namespace platform
