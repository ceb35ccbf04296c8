/*
 * Encodes and decodes the archive's catalog and trailer, and derives the names of volume files.
 * The writers append directory records and entries to a catalog buffer, each checking that the
 * password bytes will still fit, and build_tail then copies the catalog, the password bytes and
 * the trailer into one block. The readers go the other way: parse_trailer and catalog_offset find
 * the catalog from the end of the file, and read_directory_record and read_entry then walk it with
 * a shared position. A directory record stores only what differs from the directory before it, so
 * records must be written and read in the same order.
 */
#include "archive/format.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace archive {

Catalog catalog;

namespace {

// ---- Little-endian access ------------------------------------------------

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether `size` more bytes still leave room for the password bytes.
bool writer_has_room(const Catalog& catalog, std::size_t size, uint8_t password_length) {
  // The password bytes are counted here because build_tail appends them after the catalog, so
  // every append leaves room for them.
  return catalog.length + size + password_length <= CatalogWriteLimit;
}

// Attribute byte <-> high nibble of an entry's first byte: R, H, S in bits
// 4 to 6 as in the attribute byte, the archive bit (0x20) moved to bit 7.
uint8_t attribute_nibble(uint8_t attributes) {
  uint8_t rhs = attributes & (platform::AttrReadOnly | platform::AttrHidden | platform::AttrSystem);
  // A read-only file with its archive bit set (0x21) gives 1 | 8 = 9, shifted to 0x90.
  return static_cast<uint8_t>((rhs | ((attributes & platform::AttrArchive) ? 8 : 0)) << 4);
}

}  // namespace

// ---- Volume numbers --------------------------------------------------------

VolumeNumber volume_number(uint8_t volume) {
  VolumeNumber number;
  // Always three digits: volume 7 gives "007".
  number.digits[0] = static_cast<char>('0' + volume / 100);
  number.digits[1] = static_cast<char>('0' + volume / 10 % 10);
  number.digits[2] = static_cast<char>('0' + volume % 10);
  return number;
}

// ---- Writing -------------------------------------------------------------

uint16_t make_flags(engine::DictSize dict_size, bool store_directories, uint8_t password_length) {
  // 4096 gives (3072 >> 10) = 3, which decode_flags turns back into (3 + 1) * 1024.
  uint16_t flags = static_cast<uint16_t>(((dict_size - 1024) >> 10) & FlagDictCode);
  if (store_directories) flags |= FlagDirectoriesStored;
  // Bits 3 to 6 hold the password length, so at most 15 bytes.
  flags |= static_cast<uint16_t>((password_length & 15) << 3);
  return flags;
}

bool append_directory_record(Catalog& catalog, std::string& last_directory,
                             std::string_view walk_path, uint8_t password_length) {
  // Both length bytes must hold their values.
  if (walk_path.size() > 255) return false;
  std::size_t p = 0;
  while (p < last_directory.size() && p < walk_path.size() && last_directory[p] == walk_path[p]) ++p;
  std::size_t s = walk_path.size() - p;
  if (!writer_has_room(catalog, 2 + s, password_length)) return false;
  uint8_t* out = catalog.bytes + catalog.length;
  out[0] = static_cast<uint8_t>(p);
  out[1] = static_cast<uint8_t>(s);
  std::memcpy(out + 2, walk_path.data() + p, s);
  catalog.length = static_cast<uint16_t>(catalog.length + 2 + s);
  // The previous directory changes only when the record was written, so a refused record leaves
  // the next prefix unchanged.
  last_directory.assign(walk_path);
  return true;
}

bool append_entry(Catalog& catalog, std::string_view name, uint8_t attributes,
                  int32_t stream_length, engine::CodingMode coding, uint8_t password_length) {
  // read_entry takes the name length from the low four bits of the first byte, so the name must
  // fit there.
  name = name.substr(0, MaxNameLength);
  std::size_t size = 1 + name.size() + 4;
  if (!writer_has_room(catalog, size, password_length)) return false;
  uint8_t* out = catalog.bytes + catalog.length;
  out[0] = static_cast<uint8_t>(name.size() | attribute_nibble(attributes));
  std::memcpy(out + 1, name.data(), name.size());
  uint32_t stored = static_cast<uint32_t>(stream_length);
  // The sign of the stored length tells the coding: a Binary stream of 100 bytes is stored as
  // 0xFFFFFF9C.
  if (coding == engine::Binary) stored = 0u - stored;  // two's complement, no signed overflow
  put32(out + 1 + name.size(), stored);
  catalog.length = static_cast<uint16_t>(catalog.length + size);
  return true;
}

std::size_t build_tail(const Catalog& catalog, const uint8_t* password_bytes, uint16_t flags,
                       uint8_t* out, std::size_t capacity) {
  // The password length comes from the flags, so they must be made with the same length as the
  // bytes passed in.
  std::size_t password_length = decode_flags(flags).password_length;
  std::size_t size = catalog.length + password_length + TrailerSize;
  // Zero means the block does not fit into out.
  if (size > capacity) return 0;
  std::memcpy(out, catalog.bytes, catalog.length);
  uint8_t* p = out + catalog.length;
  if (password_length > 0) std::memcpy(p, password_bytes, password_length);
  p += password_length;
  put16(p, flags);
  put16(p + 2, catalog.length);
  p[4] = 'Q';
  p[5] = 'K';
  p[6] = 0x20;
  return size;
}

// ---- Reading -------------------------------------------------------------

bool parse_trailer(const uint8_t* bytes, ArchiveTrailer& trailer) {
  trailer.flags = get16(bytes);
  trailer.catalog_length = get16(bytes + 2);
  trailer.signature[0] = static_cast<char>(bytes[4]);
  trailer.signature[1] = static_cast<char>(bytes[5]);
  trailer.filler = bytes[6];
  return bytes[4] == 'Q' && bytes[5] == 'K';
}

DecodedFlags decode_flags(uint16_t flags) {
  DecodedFlags decoded;
  decoded.dict_size = static_cast<engine::DictSize>(((flags & FlagDictCode) + 1) * 1024);
  decoded.directories_stored = (flags & FlagDirectoriesStored) != 0;
  decoded.password_length = static_cast<uint8_t>((flags >> 3) & 15);
  decoded.spans_volumes = (flags & FlagSpansVolumes) != 0;
  return decoded;
}

int64_t catalog_offset(const ArchiveTrailer& trailer, int64_t file_size) {
  // For a 1000-byte file with a 200-byte catalog and 5 password bytes, the catalog starts at 795
  // minus TrailerSize.
  int64_t offset = file_size - static_cast<int64_t>(TrailerSize) - trailer.catalog_length -
                   decode_flags(trailer.flags).password_length;
  // A negative offset means the trailer claims more bytes than the file holds, reported as -1.
  return offset < 0 ? -1 : offset;
}

bool read_directory_record(const Catalog& catalog, std::size_t& position, std::string& path,
                           uint8_t& suffix_length, std::size_t path_capacity) {
  if (position + 2 > catalog.length) return false;
  std::size_t p = catalog.bytes[position];
  std::size_t s = catalog.bytes[position + 1];
  if (position + 2 + s > catalog.length) return false;
  // The prefix can only reuse what the previous path holds, so the walk must start from the path
  // the record before it left.
  if (p > path.size() || p + s > path_capacity) return false;
  path.resize(p);
  path.append(reinterpret_cast<const char*>(catalog.bytes + position + 2), s);
  position += 2 + s;
  suffix_length = static_cast<uint8_t>(s);
  return true;
}

bool read_entry(const Catalog& catalog, std::size_t& position, CatalogEntry& entry) {
  if (position >= catalog.length) return false;
  uint8_t head = catalog.bytes[position];
  std::size_t n = head & 0x0F;
  if (position + 1 + n + 4 > catalog.length) return false;
  entry.name.assign(reinterpret_cast<const char*>(catalog.bytes + position + 1), n);
  // This reverses attribute_nibble: 0x90 gives read-only (1) plus the archive bit (0x20).
  entry.attributes = static_cast<uint8_t>(((head >> 4) & 7) | ((head & 0x80) ? 0x20 : 0));
  uint32_t stored = get32(catalog.bytes + position + 1 + n);
  bool negative = (stored & 0x80000000u) != 0;
  // A set sign bit marks a Binary stream, whose length is recovered by negating it again.
  entry.stream_length = negative ? 0u - stored : stored;
  entry.coding = negative ? engine::Binary : engine::Text;
  position += 1 + n + 4;
  return true;
}

// ---- Volume names --------------------------------------------------------

std::string writing_volume_name(std::string_view archive_path, VolumeNumber number) {
  std::size_t dot = archive_path.rfind('.');
  std::size_t separator = archive_path.find_last_of("\\/:");
  std::string name;
  // The number replaces the extension: "C:\SAVE.VLX" with volume 7 gives "C:\SAVE.007"; a dot
  // before the last separator is not an extension, so one is appended.
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    name.assign(archive_path);
    name += '.';
  } else {
    name.assign(archive_path.substr(0, dot + 1));
  }
  name += number.text();
  return name;
}

std::string reading_volume_name(std::string_view last_volume_path, VolumeNumber number) {
  // The last three characters of the previous volume's name are replaced by the new number.
  std::size_t kept = last_volume_path.size() - std::min<std::size_t>(3, last_volume_path.size());
  std::string name(last_volume_path.substr(0, kept));
  name += number.text();
  return name;
}

uint8_t volume_number_in(std::string_view path) {
  // Returns 0 for a name that does not end in a dot and three digits, or whose number is above
  // 255: "SAVE.012" gives 12, "SAVE.300" gives 0.
  if (path.size() < 4 || path[path.size() - 4] != '.') return 0;
  int value = 0;
  for (char c : path.substr(path.size() - 3)) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 255 ? static_cast<uint8_t>(value) : 0;
}

}  // namespace archive
