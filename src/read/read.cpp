#include "read/read.h"

#include "app/errors.h"
#include "app/options.h"
#include "archive/volume_io.h"
#include "platform/console.h"
#include "platform/files.h"

namespace reading {

void read_archive() {
  forget_used_folders();
  if (app::options.rescue) {
    rescue_archive();
  } else {
    archive::DecodedFlags flags = open_archive();
    walk_catalog(flags.directories_stored);
    // Measured after the walk: every volume it read counts with the size it
    // had then, also one whose diskette was changed for the next.
    bool fits = catalog_fits_volumes(flags.directories_stored, archive::io.last_volume, archive::io.streams_end);
    if (!fits && !app::options.abort_requested) {
      platform::write_text("\r\n");
      app::report_shortfall("Archiv unvollst\x84ndig oder besch\x84""digt: die L\x84ngen im Inhaltsverzeichnis"
                            "\r\npassen nicht zu den Archivdateien");
    }
  }
  archive::close_input(archive::io);
}

}  // namespace reading
