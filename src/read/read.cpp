#include "read/read.h"

namespace read {

void read_archive() {}

}  // namespace read
