// The archive as it lies on disk.
//
// An archive has no header. The compressed streams of its files lie back to
// back from byte 0 of the first volume; behind the last stream, at the very
// end of the last volume, follow the tail:
//
//   catalog          catalog_length bytes: per file an optional directory
//                    record, then its catalog entry
//   password bytes   0 to 15, the encoded password
//   trailer          7 bytes: flags, catalog_length, "QK", 0x20
//
// All numbers are little-endian, texts code page 437 without length bytes.
// An archive on several volumes is a set of numbered files (SAVE.001,
// SAVE.002, ...); only flags bit 7 on the last one says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace archive {

constexpr std::size_t TrailerSize = 7;

// Bits of the trailer's flags word.
constexpr uint16_t FlagDictCode = 0x0003;          // 0: 1024, 1: 2048, 3: 4096
constexpr uint16_t FlagDirectoriesStored = 0x0004;  // a directory record before each entry
constexpr uint16_t FlagPasswordLength = 0x0078;    // bits 3 to 6
constexpr uint16_t FlagSpansVolumes = 0x0080;      // the volumes are numbered files

// Catalog and password bytes together that a writer may produce: what every
// reader of the format can load.
constexpr std::size_t CatalogWriteLimit = 22002;
constexpr std::size_t MaxPasswordLength = FlagPasswordLength >> 3;  // the 4-bit length field
// What a trailer can describe: a 16-bit catalog length plus the password.
constexpr std::size_t CatalogReadCapacity = 65535 + MaxPasswordLength;
constexpr std::size_t MaxNameLength = 15;   // the 4-bit length field

// The catalog in memory. The creation side appends to it and keeps it,
// together with the password bytes, within CatalogWriteLimit; the reading
// side loads catalog and password bytes into it in one piece, so it has
// room for the largest catalog a trailer can describe.
struct Catalog {
  uint16_t length = 0;
  uint8_t bytes[CatalogReadCapacity];
};

// The run's catalog: built by the creation driver, loaded by the opening.
extern Catalog catalog;

struct ArchiveTrailer {
  uint16_t flags = 0;
  uint16_t catalog_length = 0;
  char signature[2] = {};
  uint8_t filler = 0;
};

struct DecodedFlags {
  engine::DictSize dict_size = 4096;
  bool directories_stored = false;
  uint8_t password_length = 0;
  bool spans_volumes = false;
};

// One catalog entry as read back.
struct CatalogEntry {
  std::string name;
  uint8_t attributes = 0;      // read-only 0x01, hidden 0x02, system 0x04, archive 0x20
  uint32_t stream_length = 0;  // the magnitude of the stored size
  engine::CodingMode coding = engine::Text;
};

// Three digits with leading zeros: volume 1 is "001".
struct VolumeNumber {
  char digits[3] = {'0', '0', '1'};
  std::string_view text() const { return {digits, 3}; }
};

VolumeNumber volume_number(uint8_t volume);

// ---- Writing -------------------------------------------------------------

// Flags word with bit 7 clear; the volume output sets bit 7 when a second
// volume is begun.
uint16_t make_flags(engine::DictSize dict_size, bool store_directories, uint8_t password_length);

// Appends the directory record for walk_path, front-coded against
// last_directory, and makes last_directory walk_path. Returns false and
// changes nothing when the record, together with the `password_length`
// password bytes the tail will carry, would take the catalog beyond
// CatalogWriteLimit.
bool append_directory_record(Catalog& catalog, std::string& last_directory,
                             std::string_view walk_path, uint8_t password_length);

// Appends one entry: name (its first 15 characters), attribute byte (as the
// directory search gives it), stream length and coding; a Binary stream's
// length is stored negated. Returns false and appends nothing when the entry
// would not fit, as above.
bool append_entry(Catalog& catalog, std::string_view name, uint8_t attributes,
                  int32_t stream_length, engine::CodingMode coding, uint8_t password_length);

// Writes catalog, the encoded password bytes (as many as flags bits 3 to 6
// say, in order from `password_bytes`) and the trailer to `out` and returns
// the tail's length; 0 when it needs more than `capacity` bytes.
std::size_t build_tail(const Catalog& catalog, const uint8_t* password_bytes, uint16_t flags,
                       uint8_t* out, std::size_t capacity);

// ---- Reading -------------------------------------------------------------

// Splits the last 7 bytes of a file; true when bytes 4 and 5 are "QK".
bool parse_trailer(const uint8_t* bytes, ArchiveTrailer& trailer);

DecodedFlags decode_flags(uint16_t flags);

// Where the catalog begins in a last volume of `file_size` bytes, or -1 when
// catalog, password bytes and trailer together would begin before the file.
int64_t catalog_offset(const ArchiveTrailer& trailer, int64_t file_size);

// Applies the directory record at `position` to `path` and moves `position`
// behind it. Returns false, changing nothing, when the record runs past the
// catalog's end, takes over more characters than `path` has, or would make a
// path longer than `path_capacity` (only a damaged catalog holds such
// records, as no writer records a longer path).
bool read_directory_record(const Catalog& catalog, std::size_t& position, std::string& path,
                           uint8_t& suffix_length, std::size_t path_capacity);

// Reads the entry at `position` and moves `position` behind it. Returns
// false, changing nothing, when the entry runs past the catalog's end.
bool read_entry(const Catalog& catalog, std::size_t& position, CatalogEntry& entry);

// ---- Volume names --------------------------------------------------------

// Writing: the archive path with the characters after its last "." replaced
// by the number (a name without extension gets "." and the number).
std::string writing_volume_name(std::string_view archive_path, VolumeNumber number);

// Reading: the name of the last volume with its last three characters
// replaced by the number.
std::string reading_volume_name(std::string_view last_volume_path, VolumeNumber number);

// The number a name ends in when its extension is three digits from 001 to
// 255 (SAVE.003 gives 3), otherwise 0.
uint8_t volume_number_in(std::string_view path);

}  // namespace archive
