// Whether the catalog's stream lengths fit the archive's files: the one
// check of an archive's completeness that needs no decoding.
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "app/options.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "read/read.h"

namespace reading {

int64_t volume_size(const std::string& path) {
  platform::FileHandle file = platform::open_file(path);
  if (file == platform::NoFile) {
    platform::take_io_result();
    return -1;
  }
  int64_t size = platform::file_size(file);
  platform::close_file(file);
  platform::take_io_result();
  return size;
}

bool plausible_stream_length(uint32_t length) {
  return length != 0 && length <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
}

bool catalog_entries(bool directories_stored, std::vector<CatalogPlace>& entries) {
  const archive::Catalog& catalog = archive::catalog;
  std::size_t position = 0;
  std::string directory;
  while (position < catalog.length) {
    if (directories_stored) {
      uint8_t suffix_length = 0;
      if (!archive::read_directory_record(catalog, position, directory, suffix_length, app::PathCapacity)) {
        return false;
      }
      if (position >= catalog.length) break;  // left by an aborted creation
    }
    CatalogPlace place;
    if (!archive::read_entry(catalog, position, place.entry)) return false;
    if (!plausible_stream_length(place.entry.stream_length)) return false;
    place.directory = directory;
    entries.push_back(std::move(place));
  }
  return true;
}

bool catalog_stream_lengths(bool directories_stored, std::vector<uint32_t>& lengths) {
  std::vector<CatalogPlace> entries;
  bool whole = catalog_entries(directories_stored, entries);
  for (const CatalogPlace& place : entries) lengths.push_back(place.entry.stream_length);
  return whole;
}

bool catalog_fits_volumes(bool directories_stored, uint8_t last_volume, int64_t streams_end) {
  std::vector<uint32_t> lengths;
  if (!catalog_stream_lengths(directories_stored, lengths)) return false;
  uint64_t described = 0;
  for (uint32_t length : lengths) described += length;
  // A multi-volume archive named without its number: its other volumes
  // cannot be found.
  if (streams_end == std::numeric_limits<int64_t>::max()) return true;
  std::vector<std::pair<std::string, int64_t>> files;
  int64_t present = 0;
  for (unsigned v = 1; v < last_volume; ++v) {
    std::string name =
        archive::reading_volume_name(archive::io.archive_name, archive::volume_number(static_cast<uint8_t>(v)));
    // A volume read counts as it was then: its diskette may be out again.
    int64_t size = archive::io.opened_size[v];
    if (size < 0) size = volume_size(name);
    if (size < 0) return false;
    files.emplace_back(std::move(name), size);
    present += size;
  }
  files.emplace_back(archive::io.archive_name, streams_end);
  present += streams_end;
  if (described == static_cast<uint64_t>(present)) return true;
  // Esc and J during the creation end the stream of the file in progress,
  // which stays behind the last stored one without an entry: the archive
  // is whole, with every file finished before the abort.
  return described < static_cast<uint64_t>(present) &&
         one_sound_stream(files, static_cast<int64_t>(described), present);
}

}  // namespace reading
