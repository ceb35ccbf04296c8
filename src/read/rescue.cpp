// Rescue (-w): what a damaged or incomplete archive still holds.
//
// With a trailer and a catalog that fits the archive's files the rescue is
// an extraction that names every damaged entry and goes on to the end of
// the catalog. Without them (no "QK" at the end, lengths that do not fit, a
// volume other than the last, a lost last volume) the streams are read one
// after another from byte 0 of the first volume at hand, through the
// following volume files as far as they exist:
//
//   stream  two header bytes (coding 0 or 1, dictionary bits 4 to 6), the
//           tokens, the end marker, 0 bits to the end of its last byte;
//           the next stream begins with the byte after it
//
// A stream counts as sound when it decodes to its end marker with 0 bits
// behind it and no match reaching before its first byte. Each sound stream
// is written under its number in archive order (.TXT for text coding, .BIN
// for binary), but where a catalog damaged part way has an entry before the
// damage whose stream begins and ends exactly there: that one takes the
// entry's name. Where no sound stream begins, the next one is searched byte
// by byte, first among the places right behind an end marker; what lies
// between is named as a gap. The format has no checksum: damage that still
// decodes soundly cannot be seen.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/errors.h"
#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "read/read.h"

namespace reading {
namespace {

using app::options;
using archive::io;

constexpr int DotColumn = app::DotColumn;
constexpr int64_t NotFound = -1;
constexpr std::size_t ScanBlock = 65536;
// The shortest stream: header and end marker.
constexpr int64_t ShortestStream = 4;

struct Volume {
  std::string name;
  int64_t start = 0;  // offset of its first byte in the rescued bytes
  int64_t size = 0;
};

// The volume files at hand, read as one run of bytes.
struct RescueInput {
  std::vector<Volume> volumes;
  int64_t end = 0;
  std::size_t open_index = 0;
  platform::FileHandle file = platform::NoFile;
  int64_t file_position = -1;
  // The bytes of the last volume behind the place its trailer gives for the
  // catalog, when no end marker stands right before that place: then the
  // trailer's lengths may be damaged, and the streams may go on into them.
  int64_t doubtful_tail = 0;
  // Where the first volume lost inside the set would begin: behind it the
  // catalog's offsets no longer fit the bytes.
  int64_t lost_at = std::numeric_limits<int64_t>::max();
};

void close_input(RescueInput& in) {
  if (in.file != platform::NoFile) platform::close_file(in.file);
  in.file = platform::NoFile;
  platform::take_io_result();
}

// Up to `count` bytes from `offset`; fewer only at the end. A file that
// has become shorter since it was measured ends the bytes there.
uint32_t read_at(RescueInput& in, int64_t offset, uint8_t* buffer, uint32_t count) {
  uint32_t got = 0;
  while (got < count && offset < in.end) {
    std::size_t i = 0;
    while (offset >= in.volumes[i].start + in.volumes[i].size) ++i;
    const Volume& volume = in.volumes[i];
    if (in.file == platform::NoFile || i != in.open_index) {
      close_input(in);
      in.file = platform::open_file(volume.name);
      app::report_error();
      in.open_index = i;
      in.file_position = -1;
    }
    int64_t within = offset - volume.start;
    if (in.file_position != within) {
      platform::seek_file(in.file, within);
      app::report_error();
    }
    uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(count - got, volume.size - within));
    uint32_t n = platform::read_file(in.file, buffer + got, wanted);
    app::report_error();
    in.file_position = within + n;
    got += n;
    offset += n;
    if (n < wanted) in.end = offset;
  }
  return got;
}

// The engine's input: the bytes from `position` up to `end`.
struct Cursor {
  RescueInput* input;
  int64_t position;
  int64_t end;
  bool progress;  // dots and the Esc test, while a file is written
};

uint16_t cursor_read(void* context, uint8_t* buffer, uint16_t& count) {
  Cursor& cursor = *static_cast<Cursor*>(context);
  if (options.abort_requested) return 0;
  uint32_t wanted = static_cast<uint32_t>(std::clamp<int64_t>(cursor.end - cursor.position, 0, count));
  uint32_t got = wanted == 0 ? 0 : read_at(*cursor.input, cursor.position, buffer, wanted);
  cursor.position += got;
  if (cursor.progress) {
    ++io.block_count;
    if (platform::cursor_column() == 0) platform::set_cursor_column(DotColumn);
    if (io.block_count % 3 == 2) platform::write_char('.');
    if (platform::key_waiting() && platform::read_key() == platform::KeyEsc && app::ask_abort()) return 0;
  }
  return static_cast<uint16_t>(got);
}

// The output goes through the volume layer, which names a full disk.
void cursor_write(void* context, const uint8_t* buffer, uint16_t& count) {
  (void)context;
  archive::volume_write(&io, buffer, count);
}

bool is_header(uint8_t coding, uint8_t dict_bits) { return coding <= engine::Text && dict_bits >= 4 && dict_bits <= 6; }

// Whether the three bytes before a place end a stream: the end marker (a 1,
// seven 0 bits, eight 1 bits) and up to seven 0 bits to the byte's end.
bool ends_stream(const uint8_t* three) {
  uint32_t v = three[0] | three[1] << 8 | three[2] << 16;
  for (int padding = 0; padding < 8; ++padding) {
    if (((v >> (8 - padding)) & 0xFFFF) == 0xFF01 && (v >> (24 - padding)) == 0) return true;
  }
  return false;
}

struct Probe {
  bool sound = false;
  bool ran_out = false;  // the bytes ended before an end marker
  int64_t length = 0;
};

Probe probe_at(RescueInput& in, int64_t at, int64_t end) {
  Cursor cursor{&in, at, end, false};
  engine::EngineResult result = engine::probe_stream(cursor_read, &cursor, app::work_buffer);
  engine::StreamEnd stream_end = engine::stream_end(app::work_buffer);
  engine::StreamFacts facts = engine::stream_facts(app::work_buffer);
  Probe probe;
  probe.sound = stream_end != engine::NoEndMarker && facts.length >= ShortestStream && facts.padding_clean &&
                !facts.reaches_before_start;
  probe.length = facts.length;
  probe.ran_out = !probe.sound && !facts.reaches_before_start && cursor.position >= end &&
                  (result == engine::Ok || result == engine::InputEndedInMatch || result == engine::InputTooShort);
  return probe;
}

// The first place in [from, to) where a sound stream begins that ends at
// or before `end` (exactly at `end` when `exactly`); with `behind_end_marker`
// only places right behind the end of another stream count. With `cut_off`
// a stream counts instead that runs on to `end` without coming to its end
// marker.
int64_t find_stream(RescueInput& in, int64_t from, int64_t to, int64_t end, bool exactly, bool behind_end_marker,
                    bool cut_off = false) {
  std::vector<uint8_t> block(ScanBlock);
  int64_t place = from;
  to = std::min(to, end - ShortestStream + 1);
  while (place < to && !options.abort_requested) {
    // The block holds the three bytes before `place` and the header bytes.
    int64_t block_start = std::max<int64_t>(0, place - 3);
    uint32_t got = read_at(in, block_start, block.data(), static_cast<uint32_t>(block.size()));
    if (got < 5) break;
    int64_t block_end = block_start + got;
    for (; place + 1 < block_end && place < to; ++place) {
      const uint8_t* at = block.data() + (place - block_start);
      if (!is_header(at[0], at[1])) continue;
      if (behind_end_marker && (place < 3 || !ends_stream(at - 3))) continue;
      Probe probe = probe_at(in, place, end);
      if (cut_off ? probe.ran_out : probe.sound && (!exactly || place + probe.length == end)) return place;
    }
  }
  return NotFound;
}

// A place inside the sound stream [begin, end) where another sound stream
// begins that ends exactly at `end`, unless it is only the outer stream's
// own tail: the same coding and dictionary, read from one of the outer
// stream's token boundaries.
int64_t find_inner_stream(RescueInput& in, int64_t begin, int64_t end) {
  uint8_t outer[2] = {};
  read_at(in, begin, outer, 2);
  int64_t from = begin + ShortestStream;
  while (from < end) {
    int64_t inner = find_stream(in, from, end, end, true, false);
    if (inner == NotFound) return NotFound;
    uint8_t header[2] = {};
    read_at(in, inner, header, 2);
    // One archive has one dictionary: a header with another one inside a
    // sound stream is only bytes of it (incompressible data, whose codes
    // fall back into step, shows such places every few kilobytes).
    if (header[1] != outer[1]) {
      from = inner + 1;
      continue;
    }
    if (header[0] != outer[0]) return inner;
    Cursor cursor{&in, begin, end, false};
    uint64_t header_end_bit = static_cast<uint64_t>(inner + 2 - begin) * 8;
    if (!engine::token_begins_at(cursor_read, &cursor, app::work_buffer, header_end_bit)) return inner;
    from = inner + 1;
  }
  return NotFound;
}

// A place inside [begin, end) where a sound stream begins that ends beyond
// `end`, at the end of the bytes or where another sound stream begins: the
// next stream, passed over by a damaged one that lost its way and came to
// an end marker by chance.
int64_t find_passed_stream(RescueInput& in, int64_t begin, int64_t end) {
  int64_t from = begin + ShortestStream;
  while (from < end) {
    int64_t inner = find_stream(in, from, end, in.end, false, false);
    if (inner == NotFound) return NotFound;
    int64_t inner_end = inner + probe_at(in, inner, in.end).length;
    if (inner_end > end && (inner_end == in.end || probe_at(in, inner_end, in.end).sound)) return inner;
    from = inner + 1;
  }
  return NotFound;
}

std::string file_part(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Kept { Whole, Damaged, Incomplete };

struct RescueState {
  RescueInput input;
  unsigned number = 0;
  char overwrite_answer = 'J';
  // From a catalog that was read but does not fit the files: where each
  // stream begins and ends, counted from the archive's first byte.
  std::map<int64_t, int64_t> catalog_streams;
  // From a catalog damaged part way: the entries before the damage, by the
  // place where the catalog puts their streams. A sound stream that begins
  // and ends exactly there comes back under the entry's name.
  std::map<int64_t, CatalogPlace> named_streams;
  bool directories_stored = false;
  StoredDirectory directory;
};

uint8_t byte_at(RescueInput& in, int64_t offset) {
  uint8_t b = 0xFF;
  read_at(in, offset, &b, 1);
  return b;
}

bool header_at(RescueInput& in, int64_t offset) {
  uint8_t two[2] = {0xFF, 0xFF};
  return read_at(in, offset, two, 2) == 2 && is_header(two[0], two[1]);
}

// Writes what the bytes [from, to) decode to under the next number, or
// under the name of the catalog's `entry` when there is one.
void keep_stream(RescueState& state, int64_t from, int64_t to, Kept kept, const CatalogPlace* entry = nullptr) {
  std::string name = numbered_name(++state.number, byte_at(state.input, from));
  std::string path = options.target_path + name;
  EntryPlace place;
  if (entry) {
    if (state.directories_stored) enter_stored_directory(state.directory, entry->directory);
    place = place_entry(entry->entry, state.number, state.directories_stored ? &state.directory : nullptr);
    name = place.name;
    path = place.path;
  }
  bool under_its_name = entry && place.unusable.empty();
  // The volumes being read are never replaced by what they hold.
  platform::FileIdentity identity = platform::file_identity(path);
  for (const Volume& volume : state.input.volumes) {
    if (identity.known() && identity == platform::file_identity(volume.name)) {
      app::report_passed_over("das gelesene Archiv", shown(path));
      return;
    }
  }
  if (!may_write(state.overwrite_answer, path, name)) return;
  std::string temporary;
  archive::begin_entry_output(io, create_output(path, temporary), temporary, 0);
  platform::write_text(under_its_name ? "\r\nentpacke " : "\r\nrette ");
  platform::write_text(name);
  platform::set_cursor_column(DotColumn);
  Cursor cursor{&state.input, from, to, true};
  engine::expand_stream(cursor_read, cursor_write, &cursor, app::work_buffer);
  archive::close_output(io);
  app::report_error();
  // What was decoded takes its name also when damaged or cut short.
  platform::replace_file(temporary, path);
  app::report_error();
  if (options.abort_requested) return;
  if (entry && !under_its_name) report_kept_under_number(name, place.unusable, place.shown_name);
  if (entry && entry->entry.attributes != PlainAttributes) {
    platform::set_attributes(path, entry->entry.attributes);
    app::report_error();
  }
  if (kept == Kept::Damaged) app::report_damaged(name);
  if (kept == Kept::Incomplete) {
    app::report_shortfall("Unvollst\x84ndig: " + name);
  }
}

// Bytes passed over at `offset` of the file `path`.
void write_gap(const std::string& path, int64_t offset, int64_t length) {
  app::report_shortfall("L\x81""cke ab Byte " + std::to_string(offset) + " in " + shown(file_part(path)) + ": " +
                        std::to_string(length) + " Bytes \x81""bersprungen");
}

void name_gap(const RescueInput& in, int64_t from, int64_t length) {
  std::size_t i = 0;
  while (i + 1 < in.volumes.size() && from >= in.volumes[i].start + in.volumes[i].size) ++i;
  write_gap(in.volumes[i].name, from - in.volumes[i].start, length);
}

// No stream runs into the catalog: one that begins before the place the
// trailer gives for it and ends behind it shows damaged lengths in the
// trailer (a changed bit of the catalog's length), and the streams go on to
// the end of the file, the real tail then named as a gap. True when such a
// stream begins at `place` or behind it; the bytes then reach to the end of
// the file.
bool streams_run_into_tail(RescueInput& in, int64_t place) {
  if (in.doubtful_tail == 0) return false;
  int64_t catalog_at = in.end;
  int64_t tail = in.doubtful_tail;
  in.doubtful_tail = 0;
  in.volumes.back().size += tail;
  in.end += tail;
  // A stream that ends before the catalog's place would have been found
  // there already.
  if (probe_at(in, place, in.end).sound || find_stream(in, place + 1, catalog_at, in.end, false, false) != NotFound) {
    return true;
  }
  in.volumes.back().size -= tail;
  in.end = catalog_at;
  return false;
}

void rescue_streams(RescueState& state) {
  RescueInput& in = state.input;
  int64_t place = 0;
  while (place < in.end && !options.abort_requested) {
    Probe here = probe_at(in, place, in.end);
    if (here.sound) {
      int64_t stream_end = place + here.length;
      // Bytes lost inside a stream (a truncated middle volume) may still
      // decode soundly; the catalog, where there is one, tells.
      auto stored = state.catalog_streams.find(place);
      bool whole = stored == state.catalog_streams.end() || stored->second == stream_end;
      auto named = state.named_streams.find(place);
      const CatalogPlace* entry = nullptr;
      if (named != state.named_streams.end() && place + named->second.entry.stream_length == stream_end) {
        entry = &named->second;
      }
      // A sound stream that begins and ends where the catalog puts one is
      // that one stream. Searched for streams inside, incompressible data
      // would show places whose decoding falls back into step with its own
      // and comes to its end marker (about one in 20 MB, each search taking
      // time in proportion to the stream's length), and split the file.
      bool confirmed = entry || (stored != state.catalog_streams.end() && whole);
      int64_t inner = NotFound;
      if (!confirmed) {
        // A damaged stream that lost its way may decode on through the next
        // stream to that one's end marker; the next stream then begins
        // inside, right behind this one's end marker.
        inner = find_stream(in, place + ShortestStream, stream_end, stream_end, false, true);
        // With its end marker gone, the next stream begins where a sound
        // stream begins that ends exactly here, unless that is only this
        // stream's own tail, seen from one of its token boundaries.
        // The same for a stream between this one and the one found.
        int64_t earlier = find_inner_stream(in, place, inner == NotFound ? stream_end : inner);
        if (earlier != NotFound) inner = earlier;
        // No sound stream follows: this one may have ended by chance.
        if (inner == NotFound && stream_end < in.end && !probe_at(in, stream_end, in.end).sound) {
          inner = find_passed_stream(in, place, stream_end);
        }
      }
      if (inner != NotFound) {
        keep_stream(state, place, inner, Kept::Damaged);
        place = inner;
      } else {
        keep_stream(state, place, stream_end, whole ? Kept::Whole : Kept::Damaged, entry);
        place = stream_end;
      }
      continue;
    }
    // No sound stream begins here: find the next one. A place behind an end
    // marker is surest; a stream whose own end marker is gone may still end
    // exactly where that one begins.
    int64_t next = find_stream(in, place + 1, in.end, in.end, false, true);
    int64_t earlier = next == NotFound ? find_stream(in, place + 1, in.end, in.end, false, false)
                                       : find_stream(in, place + 1, next, next, true, false);
    if (earlier != NotFound) next = earlier;
    if (next == NotFound && streams_run_into_tail(in, place)) continue;
    // No sound stream behind the damage: the last one may be cut off (a
    // download cut short, the last volume lost). Where one begins right
    // behind the end marker of the stream before it, what it holds is kept.
    if (next == NotFound && !here.ran_out) next = find_stream(in, place + 1, in.end, in.end, false, true, true);
    bool stream_here = header_at(in, place);
    if (next == NotFound) {
      if (stream_here) {
        keep_stream(state, place, in.end, here.ran_out ? Kept::Incomplete : Kept::Damaged);
      } else {
        name_gap(in, place, in.end - place);
      }
      break;
    }
    if (stream_here) keep_stream(state, place, next, Kept::Damaged);
    name_gap(in, place, next - place);
    place = next;
  }
}

// Where the streams of the volume file `name` (`size` bytes) end when it
// ends with an archive's tail: its catalog's offset; -1 without a tail.
// `spans`, when given, tells whether the tail says the archive spans volumes.
int64_t tail_start(const std::string& name, int64_t size, bool* spans = nullptr) {
  archive::ArchiveTrailer trailer;
  if (size < 0 || !archive::read_file_trailer(name, size, trailer) || trailer.filler != 0x20) return -1;
  if (spans) *spans = archive::decode_flags(trailer.flags).spans_volumes;
  return archive::catalog_offset(trailer, size);
}

// Named by a volume without a tail (an earlier one of a set), the rescue
// reads the set's catalog from the first volume behind it, in unbroken
// order, that ends with the tail of an archive spanning volumes: named by
// SAVE.001, the files of a whole set come back under their names, not
// under numbers. The named volume stays open when there is none.
void take_last_volume_of_set() {
  uint8_t number = archive::volume_number_in(io.archive_name);
  if (number == 0 || tail_start(io.archive_name, volume_size(io.archive_name)) >= 0) return;
  for (unsigned v = number + 1u; v <= archive::MaxVolume; ++v) {
    archive::VolumeNumber text = archive::volume_number(static_cast<uint8_t>(v));
    std::string name = archive::reading_volume_name(io.archive_name, text);
    int64_t size = volume_size(name);
    if (size < 0) return;
    bool spans = false;
    if (tail_start(name, size, &spans) < 0) continue;
    if (!spans) return;
    archive::close_input(io);
    app::report_error();
    if (!options.archive_spelling.empty()) {
      options.archive_spelling = archive::reading_volume_name(options.archive_spelling, text);
    }
    archive::open_archive_volume(io, name);
    return;
  }
}

// The named file, or for a numbered volume the volume files from 001 (or
// from the named one when 001 is not there) as far as they follow one
// another. `streams_end` ends the named file's streams when its trailer
// was read (-1 otherwise); a volume with a trailer is the last: its tail is
// no gap, and volumes behind it (left from an earlier, larger set of the
// same name) are no part of it. True when the bytes begin
// with the archive's first byte.
bool gather_volumes(RescueInput& in, int64_t streams_end) {
  const std::string& named = io.archive_name;
  uint8_t number = archive::volume_number_in(named);
  auto add = [&in](const std::string& name, int64_t size) {
    in.volumes.push_back({name, in.end, size});
    in.end += size;
  };
  // The volume that ends with the archive's tail: its streams end where its
  // trailer puts the catalog.
  auto add_last = [&in, &add](const std::string& name, int64_t size, int64_t catalog_at) {
    add(name, std::min(size, catalog_at));
    uint8_t three[3] = {};
    if (in.end >= 3 && read_at(in, in.end - 3, three, 3) == 3 && ends_stream(three)) return;
    in.doubtful_tail = size - std::min(size, catalog_at);
  };
  if (number == 0) {
    int64_t size = volume_size(named);
    if (streams_end >= 0 && streams_end != std::numeric_limits<int64_t>::max()) {
      add_last(named, size, streams_end);
    } else {
      add(named, size);
    }
    // The last volume of a set under a name without its number.
    return streams_end != std::numeric_limits<int64_t>::max();
  }
  // From 001; with 001 lost, from the first of the volumes that lead up to
  // the named one without a break (the last volume is the one named).
  auto present = [&](unsigned v) {
    return volume_size(archive::reading_volume_name(named, archive::volume_number(static_cast<uint8_t>(v)))) >= 0;
  };
  unsigned first = number;
  while (first > 1 && present(first - 1)) --first;
  if (first > 1 && present(1)) first = 1;
  // Named by the volume that holds the tail, the set is known to its end:
  // a volume lost before it (a diskette that could not be read) is named,
  // and the streams behind the loss are searched for as behind any damage.
  bool named_last = streams_end >= 0;
  if (named_last) first = 1;
  bool from_first_byte = present(first);
  for (unsigned v = first; v <= archive::MaxVolume; ++v) {
    std::string name = archive::reading_volume_name(named, archive::volume_number(static_cast<uint8_t>(v)));
    int64_t size = volume_size(name);
    if (size < 0 && named_last && v < number) {
      app::report_passed_over("nicht gefunden", shown(file_part(name)));
      in.lost_at = std::min(in.lost_at, in.end);
      continue;
    }
    if (size < 0) break;
    int64_t end = v == number ? streams_end : tail_start(name, size);
    if (end >= 0) {
      add_last(name, size, end);
      break;
    }
    add(name, size);
  }
  return from_first_byte;
}

// How many of `entries`, laid back to back from byte 0, have a stream that
// begins with a header of their coding and ends with an end marker, at or
// before `catalog_at`; the first that does not ends the count. `reached`
// is where the last counted stream ends.
std::size_t entries_explained(RescueInput& in, const std::vector<CatalogPlace>& entries, int64_t catalog_at,
                              int64_t& reached) {
  reached = 0;
  std::size_t count = 0;
  for (const CatalogPlace& place : entries) {
    int64_t end = reached + place.entry.stream_length;
    uint8_t head[2] = {0xFF, 0xFF};
    uint8_t three[3] = {};
    if (end > catalog_at || read_at(in, reached, head, 2) != 2 || head[0] != place.entry.coding ||
        !is_header(head[0], head[1]) || read_at(in, end - 3, three, 3) != 3 || !ends_stream(three)) {
      break;
    }
    reached = end;
    ++count;
  }
  return count;
}

// The catalog of an archive whose tail was cut short (a copy that lost its
// last bytes, a last sector that could not be read). No trailer says where
// it begins or whether directories were stored, but it stands right behind
// the end marker of the last stream, and the stream lengths of its entries,
// laid back to back from byte 0, lead from stream header to end marker. The
// place and reading that explain the most entries so, either all the
// streams before it or every entry up to where its bytes end, give their
// entries; empty when none does. A cut tail holds no password to compare:
// the names come back as the contents do.
std::vector<CatalogPlace> find_cut_catalog(RescueInput& in, bool& directories_stored) {
  std::vector<CatalogPlace> best;
  int64_t longest = static_cast<int64_t>(archive::CatalogReadCapacity + archive::TrailerSize - 1);
  int64_t from = std::max<int64_t>(ShortestStream - 3, in.end - longest - 3);
  if (in.end - from < 3) return best;
  std::vector<uint8_t> bytes(static_cast<std::size_t>(in.end - from));
  if (read_at(in, from, bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size()) return best;
  archive::Catalog& catalog = archive::catalog;
  for (int64_t at = from + 3; at < in.end; ++at) {
    if (!ends_stream(&bytes[static_cast<std::size_t>(at - from - 3)])) continue;
    // A catalog is at most 65,535 bytes long, its length field's limit.
    catalog.length = static_cast<uint16_t>(std::min<int64_t>(in.end - at, std::numeric_limits<uint16_t>::max()));
    std::copy_n(&bytes[static_cast<std::size_t>(at - from)], catalog.length, catalog.bytes);
    for (bool stored : {false, true}) {
      std::vector<CatalogPlace> entries;
      catalog_entries(stored, entries);
      int64_t reached = 0;
      std::size_t count = entries_explained(in, entries, at, reached);
      if (count <= best.size() || (reached != at && count != entries.size())) continue;
      entries.resize(count);
      best = std::move(entries);
      directories_stored = stored;
    }
  }
  catalog.length = 0;
  return best;
}

}  // namespace

bool one_sound_stream(const std::vector<std::pair<std::string, int64_t>>& files, int64_t from, int64_t to) {
  RescueInput in;
  for (const auto& [name, size] : files) {
    in.volumes.push_back({name, in.end, size});
    in.end += size;
  }
  Probe probe = probe_at(in, from, to);
  close_input(in);
  return probe.sound && from + probe.length == to;
}

std::string numbered_name(unsigned number, uint8_t coding) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u.%s", number, coding == engine::Text ? "TXT" : "BIN");
  return name;
}

void rescue_archive() {
  open_named_file();
  take_last_volume_of_set();
  ArchiveTail tail;
  // The password is compared when the catalog is used: a trailer whose
  // password length a changed bit has damaged would else keep every stream
  // from the rescue, which without the catalog needs none.
  TailState tail_state = read_tail(tail, false);
  // A whole archive with bytes behind it (a transfer's padding): its
  // catalog still names every file.
  int64_t padded_end = -1;
  int64_t file_size = -1;
  if (tail_state == TailState::NoTrailer) {
    padded_end = find_tail_before_padding(tail);
    if (padded_end >= 0) {
      tail_state = TailState::Read;
      file_size = platform::file_size(io.input_file);
      app::report_error();
    }
  }
  // One file whose catalog describes its own streams exactly is no last
  // volume of several, whose earlier volumes hold streams too: the flag that
  // says so is damaged, and no diskette is to be asked for.
  if (tail_state == TailState::Read && tail.streams_end == std::numeric_limits<int64_t>::max() &&
      catalog_fits_volumes(tail.flags.directories_stored, 1, tail.catalog_at)) {
    tail.flags.spans_volumes = false;
    tail.last_volume = 1;
    tail.streams_end = tail.catalog_at;
  }
  if (tail_state == TailState::Read &&
      catalog_fits_volumes(tail.flags.directories_stored, tail.last_volume, tail.streams_end)) {
    check_password(tail);
    std::string named = io.archive_name;
    open_first_volume(tail);
    walk_catalog(tail.flags.directories_stored);
    if (padded_end >= 0 && !options.abort_requested) write_gap(named, padded_end, file_size - padded_end);
    return;
  }
  archive::close_input(io);
  app::report_error();

  // Names, attributes and directories are lost, but for the entries that a
  // catalog damaged part way still holds before the damage (a record that
  // runs past its end, an entry without a stream: a block of it read back
  // as zeros). Like the catalog's use in extraction, they need the password,
  // where a trailer is left to hold it.
  RescueState state;
  std::vector<CatalogPlace> entries;
  bool sound_catalog = tail_state == TailState::Read && catalog_entries(tail.flags.directories_stored, entries);
  bool names = tail_state == TailState::Read && !sound_catalog && !entries.empty() && tail.password_ok;
  state.directories_stored = tail.flags.directories_stored;
  // Without a trailer the catalog may still stand behind the streams.
  bool cut_tail = tail_state == TailState::NoTrailer;
  bool from_first_byte = false;
  if (cut_tail) {
    from_first_byte = gather_volumes(state.input, -1);
    if (from_first_byte) entries = find_cut_catalog(state.input, state.directories_stored);
    names = !entries.empty();
  }
  platform::write_text("\r\n");
  if (names) {
    app::report_shortfall("Inhaltsverzeichnis besch\x84""digt: die Dateien dahinter werden der Reihe nach"
                          "\r\nunter Nummern gerettet");
  } else {
    app::report_shortfall("Kein brauchbares Inhaltsverzeichnis: die Dateien werden der Reihe nach"
                          "\r\nunter Nummern gerettet");
  }
  if (!cut_tail) from_first_byte = gather_volumes(state.input, tail_state == TailState::Read ? tail.streams_end : -1);
  // A catalog whose place no stream's end marker confirms is no guide to
  // where the streams begin. A whole one tells where each stream ends; one
  // damaged part way gives the names before the damage.
  if (from_first_byte && state.input.doubtful_tail == 0 && (sound_catalog || names)) {
    int64_t start = 0;
    for (const CatalogPlace& entry : entries) {
      if (start >= state.input.lost_at) break;
      int64_t length = entry.entry.stream_length;
      if (sound_catalog) {
        state.catalog_streams.emplace(start, start + length);
      } else {
        state.named_streams.emplace(start, entry);
      }
      start += length;
    }
  }
  if (!state.named_streams.empty() && state.directories_stored && options.target_path.empty()) {
    keep_stored_directories(entries);
  }
  rescue_streams(state);
  close_input(state.input);
}

}  // namespace reading
