// Reading an archive: opening it, then listing or extracting its entries.
#pragma once

namespace read {

// The reading driver: open the archive, walk its catalog, close it.
void read_archive();

}  // namespace read
