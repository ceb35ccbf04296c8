#include "support/locales.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/process_runner.h"

namespace support {
namespace {

std::string find_on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

}  // namespace

std::vector<std::string> latin1_locale(const std::string& folder, std::string* why) {
  std::string localedef = find_on_path("localedef");
  if (localedef.empty()) {
    *why = "localedef is missing (Debian package locales)";
    return {};
  }
  std::string name = "de_DE.ISO-8859-1";
  std::string target = folder + "/" + name;
  RunSpec spec;
  spec.arguments = {"-i", "de_DE", "-f", "ISO-8859-1", target};
  spec.directory = folder;
  RunResult made = run_program(localedef, spec);
  // localedef may warn and still have written the locale.
  if (!std::filesystem::exists(target + "/LC_CTYPE")) {
    *why = "localedef could not make " + name + ": " + made.errors;
    return {};
  }
  return {"LOCPATH=" + folder, "LANG=" + name};
}

}  // namespace support
