#include "platform/process.h"

#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/host_terminal.h"
#include "platform/locale_text.h"

namespace platform {
namespace {
ExitHook exit_hook = nullptr;
}

std::vector<std::string> parameters(int argc, char** argv, bool* exact) {
  std::vector<std::string> out;
  *exact = true;
  for (int i = 1; i < argc; ++i) {
    bool this_exact = true;
    out.push_back(utf8_to_cp437(from_locale_charset(argv[i]), &this_exact));
    *exact = *exact && this_exact;
  }
  return out;
}

int64_t free_memory() {
  int64_t available = -1;
  std::ifstream meminfo("/proc/meminfo");
  std::string line;
  while (std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) == 0) {
      std::istringstream fields(line.substr(13));
      int64_t kib = 0;
      fields >> kib;
      available = kib * 1024;
      break;
    }
  }
  // A limit on the process's address space or data caps what it can use.
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      int64_t cap = static_cast<int64_t>(limit.rlim_cur);
      if (available < 0 || cap < available) available = cap;
    }
  }
  return available < 0 ? 0 : available;
}

void end_run(int status) {
  flush_console();
  if (exit_hook) exit_hook(status);
  restore_terminal();
  std::exit(status);
}

void install_exit_hook(ExitHook hook) { exit_hook = hook; }

void start_host() {
  std::setlocale(LC_CTYPE, "");
  // A file-size limit must show as a short write (a full diskette), not
  // kill the process.
  signal(SIGXFSZ, SIG_IGN);
  enter_key_mode();
}

}  // namespace platform
