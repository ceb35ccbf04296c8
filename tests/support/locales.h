// A Latin-1 locale made by localedef inside a test's own folder, for runs
// whose parameters, keys and output are in that character set.
#pragma once

#include <string>
#include <vector>

namespace support {

// Generates de_DE.ISO-8859-1 below `folder` and returns the environment
// that selects it (LOCPATH, LANG). Empty, with the reason in *why, where
// localedef or the locale sources are missing.
std::vector<std::string> latin1_locale(const std::string& folder, std::string* why);

}  // namespace support
