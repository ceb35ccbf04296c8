#include "read/read.h"

#include "archive/volume_io.h"
#include "platform/files.h"

namespace reading {

void read_archive() {
  open_archive();
  walk_catalog();
  if (archive::io.input_file != platform::NoFile) {
    platform::close_file(archive::io.input_file);
    archive::io.input_file = platform::NoFile;
  }
}

}  // namespace reading
