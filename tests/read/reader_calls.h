// The reading driver's operations, reached through a file of their own: the
// driver's namespace `read` and the POSIX function read() that the test
// framework's headers declare cannot be seen together.
#pragma once

#include <string>
#include <string_view>

namespace read_test {

void read_archive();
bool is_plain_file_name(std::string_view name);
bool directory_below_current(std::string_view stored, std::string& relative);

}  // namespace read_test
