// vorlux: creates, lists and extracts archives.
#include "app/errors.h"
#include "app/options.h"
#include "app/program.h"
#include "create/create.h"
#include "platform/host_terminal.h"
#include "platform/process.h"
#include "read/read.h"

int main(int argc, char** argv) {
  platform::start_host();
  bool exact = true;
  std::vector<std::string> parameters = platform::parameters(argc, argv, &exact);
  app::Request request = app::requested(parameters);
  if (request == app::Request::Version) app::write_version();
  app::start_up();
  if (request == app::Request::Usage || request == app::Request::Help) {
    app::write_usage(request == app::Request::Help);
    app::finish_run();
  }
  // A character without a code page 437 form would stand as "?", which in
  // a file specification selects what nobody named.
  if (!exact) app::fail("Unzul\x84ssiges Zeichen im Parameter");
  app::parse_command_line(parameters);
  // A run whose output goes into a pipe holds the terminal only while a
  // question waits for its key; a pager beside it (`vorlux SAVE -e | less`)
  // would otherwise take over the key mode as its own and leave the terminal
  // without echo when it ends, or get its mode taken back under it. A
  // listing into a file reads no key either.
  if (platform::stdout_is_terminal() || (!app::options.list_only && !platform::stdout_is_pipe())) {
    platform::enter_key_mode();
  }
  if (app::options.reading_mode) {
    reading::read_archive();
  } else {
    create::create_archive();
  }
  app::finish_run();
}
