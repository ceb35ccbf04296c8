// Opening an archive: trailer, signature, catalog, password, first volume.
//
// Tail of the last volume (all little-endian):
//
//   ... streams | catalog (catalog_length) | password bytes (0..15) | trailer (7)
//
// The trailer's two lengths are the only guide to the catalog; an offset they
// give that lies before the start of the file means the trailer is damaged.
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "app/errors.h"
#include "app/options.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "platform/console.h"
#include "platform/dos_paths.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "read/read.h"

namespace reading {
namespace {

using app::options;
using archive::io;

// The runs of spaces belong to the text: it was laid out for an 80-column
// screen.
constexpr std::string_view MultiDisketteNotice =
    "ACHTUNG:  Dieses Archiv  besteht aus  mehreren Disketten.  'Vorlux' ben\x94""tigt"
    "          zuerst die  letzte Archivdiskette (h\x94""chste Nummer).  Wechseln Sie also"
    "          wenn n\x94""tig die Diskette und best\x84""tigen Sie mit [Return]...";

constexpr std::string_view NotLastVolume = "Dies ist nicht die letzte Archivdatei";
constexpr std::string_view NotAnArchive = "Archiv wurde nicht mit 'Vorlux' erstellt";
constexpr std::string_view WrongPassword = "Fehlendes oder falsches Passwort!";
// How far from the end a rescue looks for a trailer with bytes behind it:
// transfer programs pad to their block size (128 or 1,024 bytes), copies
// of a file system's clusters to theirs (up to 32 KB).
constexpr int64_t PaddingSearched = 65536;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool three_digits(std::string_view text) {
  return text.size() == 3 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]);
}

// The notice looks at the first "." of the path, the signature message at the
// end of the name.
bool first_dot_ends_in_three_digits(std::string_view path) {
  std::size_t dot = path.find('.');
  return dot != std::string_view::npos && three_digits(path.substr(dot + 1));
}

bool ends_in_dot_and_three_digits(std::string_view path) {
  return path.size() >= 4 && path[path.size() - 4] == '.' && three_digits(path.substr(path.size() - 3));
}

// Reads the last 7 bytes of the open archive. False for a file too short to
// hold a trailer.
bool read_trailer(int64_t file_size, archive::ArchiveTrailer& trailer) {
  if (file_size < static_cast<int64_t>(archive::TrailerSize)) return false;
  uint8_t bytes[archive::TrailerSize] = {};
  platform::seek_file(io.input_file, file_size - static_cast<int64_t>(archive::TrailerSize));
  uint32_t got = platform::read_file(io.input_file, bytes, archive::TrailerSize);
  app::report_error();
  return got == archive::TrailerSize && archive::parse_trailer(bytes, trailer);
}

bool password_matches(const uint8_t* stored, uint8_t stored_length) {
  const app::Password& given = options.password;
  return stored_length == given.length && std::memcmp(stored, given.begin(), given.length) == 0;
}

}  // namespace

void open_named_file() {
  if (!options.target_path.empty() && !platform::is_path_separator(options.target_path.back())) {
    options.target_path += '\\';
  }
  archive::open_archive_volume(io, options.archive_path);
}

namespace {

// read_tail for a file that ends at `end`, without the password check.
// `announce`: the blank line before the catalog is written.
TailState load_tail(ArchiveTail& tail, int64_t end, bool announce) {
  archive::ArchiveTrailer trailer;
  if (!read_trailer(end, trailer)) return TailState::NoTrailer;

  tail.flags = archive::decode_flags(trailer.flags);
  int64_t catalog_start = archive::catalog_offset(trailer, end);
  if (catalog_start < 0) return TailState::Damaged;
  tail.catalog_at = catalog_start;
  platform::seek_file(io.input_file, catalog_start);
  app::report_error();
  if (announce) {
    platform::write_char('\n');
    platform::write_line_end();
  }

  // Catalog and password bytes in one piece, the password bytes behind the
  // catalog.
  archive::Catalog& catalog = archive::catalog;
  uint32_t wanted = trailer.catalog_length + tail.flags.password_length;
  uint32_t got = platform::read_file(io.input_file, catalog.bytes, wanted);
  app::report_error();
  if (got != wanted) return TailState::Damaged;
  catalog.length = trailer.catalog_length;
  tail.password_ok = password_matches(catalog.bytes + catalog.length, tail.flags.password_length);

  // The last volume's number tells when the catalog's file is reached; a
  // name without one leaves the end to the missing next volume.
  tail.last_volume = 1;
  tail.streams_end = catalog_start;
  if (tail.flags.spans_volumes) {
    tail.last_volume = archive::volume_number_in(io.archive_name);
    if (tail.last_volume == 0) {
      tail.last_volume = archive::MaxVolume;
      tail.streams_end = std::numeric_limits<int64_t>::max();
    }
  }
  return TailState::Read;
}

}  // namespace

TailState read_tail(ArchiveTail& tail, bool check) {
  int64_t file_size = platform::file_size(io.input_file);
  app::report_error();
  TailState state = load_tail(tail, file_size, true);
  if (state == TailState::Read && check) check_password(tail);
  return state;
}

void check_password(const ArchiveTail& tail) {
  if (!tail.password_ok) app::fail(WrongPassword);
}

namespace {

// The end of the named file without the zero bytes that close it.
int64_t end_of_content(int64_t file_size) {
  std::vector<uint8_t> block(static_cast<std::size_t>(PaddingSearched));
  int64_t end = file_size;
  while (end > 0) {
    int64_t from = std::max<int64_t>(0, end - PaddingSearched);
    platform::seek_file(io.input_file, from);
    app::report_error();
    uint32_t got = platform::read_file(io.input_file, block.data(), static_cast<uint32_t>(end - from));
    app::report_error();
    for (int64_t i = static_cast<int64_t>(got); i > 0; --i) {
      if (block[static_cast<std::size_t>(i - 1)] != 0) return from + i;
    }
    if (got != static_cast<uint32_t>(end - from)) return end;
    end = from;
  }
  return 0;
}

}  // namespace

int64_t find_tail_before_padding(ArchiveTail& tail) {
  int64_t file_size = platform::file_size(io.input_file);
  app::report_error();
  // Zeros behind the archive (an image of a whole diskette, a file system's
  // clusters filled up) may be longer than the search: it begins before
  // them. A trailer ends with its filler, a space, so at most the filler of
  // a changed one lies among them.
  int64_t content_end = end_of_content(file_size);
  int64_t search_end = std::min(file_size, content_end + 1);
  int64_t from = std::max<int64_t>(0, search_end - PaddingSearched);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(search_end - from));
  platform::seek_file(io.input_file, from);
  app::report_error();
  uint32_t got = platform::read_file(io.input_file, bytes.data(), static_cast<uint32_t>(bytes.size()));
  app::report_error();
  // The trailer nearest the end first; "QK" stands 3 bytes before its end.
  for (int64_t i = static_cast<int64_t>(got) - 2; i >= 4; --i) {
    if (bytes[static_cast<std::size_t>(i)] != 'Q' || bytes[static_cast<std::size_t>(i) + 1] != 'K') continue;
    int64_t end = from + i + 3;
    if (end >= file_size) continue;
    if (load_tail(tail, end, false) != TailState::Read) continue;
    // Only a catalog whose streams fill the archive exactly is taken: a
    // "QK" within the padding or a stream is no trailer.
    if (tail.streams_end == std::numeric_limits<int64_t>::max() ||
        !catalog_fits_volumes(tail.flags.directories_stored, tail.last_volume, tail.streams_end)) {
      continue;
    }
    platform::write_char('\n');
    platform::write_line_end();
    check_password(tail);
    return end;
  }
  return -1;
}

void open_first_volume(const ArchiveTail& tail) {
  if (tail.flags.spans_volumes) {
    archive::close_input(io);
    app::report_error();
    platform::write_text("Bitte erste Archivdiskette einlegen");
    app::wait_for_return();
    archive::open_next_input_volume(io);
  }
  archive::begin_archive_streams(io, tail.last_volume, tail.streams_end);
}

archive::DecodedFlags open_archive() {
  if (first_dot_ends_in_three_digits(options.archive_path)) {
    platform::write_text("\r\n\n");
    platform::write_text(MultiDisketteNotice);
    platform::read_key();  // any key, also the end of the input, continues
  }
  open_named_file();
  ArchiveTail tail;
  switch (read_tail(tail)) {
    case TailState::NoTrailer:
      app::fail(ends_in_dot_and_three_digits(options.archive_path) ? NotLastVolume : NotAnArchive);
    case TailState::Damaged:
      app::fail(DamagedArchive);
    case TailState::Read:
      break;
  }
  open_first_volume(tail);
  return tail.flags;
}

}  // namespace reading
