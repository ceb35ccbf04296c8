/*
 * Builds a German Latin-1 locale with localedef inside the given folder and returns LOCPATH and
 * LANG settings that point a child process at it; on failure it returns an empty list and writes
 * the reason to *why.
 */
#include "support/locales.h"

#include <filesystem>

#include "support/process_runner.h"

namespace support {

std::vector<std::string> latin1_locale(const std::string& folder, std::string* why) {
  std::string localedef = find_program("localedef");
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
