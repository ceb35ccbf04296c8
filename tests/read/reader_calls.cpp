/*
 * Each function passes its arguments unchanged to the same-named function in namespace read and
 * returns its result.
 */
#include "read/reader_calls.h"

#include "read/read.h"

namespace read_test {

void read_archive() { read::read_archive(); }

bool is_plain_file_name(std::string_view name) { return read::is_plain_file_name(name); }

bool directory_below_current(std::string_view stored, std::string& relative) {
  return read::directory_below_current(stored, relative);
}

}  // namespace read_test
