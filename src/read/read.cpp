#include "read/read.h"

#include "archive/volume_io.h"
#include "platform/files.h"

namespace reading {

void read_archive() {
  archive::DecodedFlags flags = open_archive();
  walk_catalog(flags.directories_stored);
  if (archive::io.input_file != platform::NoFile) {
    platform::close_file(archive::io.input_file);
    archive::io.input_file = platform::NoFile;
  }
}

}  // namespace reading
