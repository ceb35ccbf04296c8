// Reads a finished archive back for checks: trailer, catalog records and
// the stream of every entry.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "archive/format.h"

namespace create_test {

struct StoredFile {
  std::string directory;         // with -v: the path its record gives
  uint8_t prefix_length = 0;     // with -v: the record's two length bytes
  uint8_t suffix_length = 0;
  archive::CatalogEntry entry;
  std::string stream;            // the entry's stream bytes
};

struct ArchiveView {
  bool valid = false;            // signature found and every record read
  archive::ArchiveTrailer trailer;
  archive::DecodedFlags flags;
  std::string password_bytes;
  std::string catalog;
  std::vector<StoredFile> files;
  std::size_t streams_length = 0;  // where the catalog begins
  // A directory record at the end with no entry behind it (an abort).
  bool ends_with_directory_record = false;
};

// `bytes` is the whole archive (all volumes joined in order).
inline ArchiveView view_archive(const std::string& bytes) {
  ArchiveView view;
  if (bytes.size() < archive::TrailerSize) return view;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (!archive::parse_trailer(data + bytes.size() - archive::TrailerSize, view.trailer)) return view;
  view.flags = archive::decode_flags(view.trailer.flags);
  int64_t offset = archive::catalog_offset(view.trailer, static_cast<int64_t>(bytes.size()));
  if (offset < 0) return view;
  view.streams_length = static_cast<std::size_t>(offset);
  view.catalog = bytes.substr(view.streams_length, view.trailer.catalog_length);
  view.password_bytes = bytes.substr(view.streams_length + view.trailer.catalog_length,
                                     view.flags.password_length);

  auto catalog = std::make_unique<archive::Catalog>();
  catalog->length = view.trailer.catalog_length;
  std::copy(view.catalog.begin(), view.catalog.end(), catalog->bytes);
  std::size_t position = 0;
  std::size_t stream_at = 0;
  std::string directory;
  while (position < catalog->length) {
    StoredFile file;
    if (view.flags.directories_stored) {
      file.prefix_length = catalog->bytes[position];
      if (!archive::read_directory_record(*catalog, position, directory, file.suffix_length, app::PathCapacity)) return view;
      file.directory = directory;
      if (position == catalog->length) {
        view.ends_with_directory_record = true;
        break;
      }
    }
    if (!archive::read_entry(*catalog, position, file.entry)) return view;
    if (stream_at + file.entry.stream_length > view.streams_length) return view;
    file.stream = bytes.substr(stream_at, file.entry.stream_length);
    stream_at += file.entry.stream_length;
    view.files.push_back(file);
  }
  view.valid = true;
  return view;
}

}  // namespace create_test
