// vorlux: creates, lists and extracts archives.
#include "app/options.h"
#include "app/program.h"
#include "create/create.h"
#include "platform/process.h"
#include "read/read.h"

int main(int argc, char** argv) {
  platform::start_host();
  std::vector<std::string> parameters = platform::parameters(argc, argv);
  app::start_up();
  // Without parameters only the usage text is written, and finish_run ends the run, so parsing
  // never sees an empty list.
  if (parameters.empty()) {
    app::write_usage();
    app::finish_run();
  }
  app::parse_command_line(parameters);
  // The options -e, -i, -t and -w set reading mode; otherwise an archive is created.
  if (app::options.reading_mode) {
    reading::read_archive();
  } else {
    create::create_archive();
  }
  app::finish_run();
}
