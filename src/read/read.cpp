#include "read/read.h"

#include "archive/volume_io.h"
#include "platform/files.h"

namespace reading {

void read_archive() {
  archive::DecodedFlags flags = open_archive();
  walk_catalog(flags.directories_stored);
  archive::close_input(archive::io);
}

}  // namespace reading
