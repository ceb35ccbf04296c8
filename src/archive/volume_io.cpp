#include "archive/volume_io.h"

#include <algorithm>
#include <cstring>

#include "app/errors.h"
#include "app/options.h"
#include "app/program.h"
#include "platform/console.h"
#include "platform/error_codes.h"
#include "platform/keyboard.h"

namespace archive {

VolumeIo io;

static_assert(app::PasswordCapacity <= MaxPasswordLength, "the trailer must be able to say every password length");

namespace {

using app::options;

// Asked before an existing archive (or first volume) is replaced.
constexpr std::string_view ReplaceArchiveQuestion =
    "\r\n\nACHTUNG: Das Archiv existiert bereits! \x9A""berschreiben? (j/n)\a";

// ---- Output files ----------------------------------------------------------

uint32_t write_output(VolumeIo& io, const uint8_t* buffer, uint32_t count) {
  if (count == 0) return 0;
  uint32_t written = platform::write_file(io.output_file, buffer, count);
  io.output_position += written;
  return written;
}

// An existing archive or volume whose owner protected it is not replaced,
// whatever the answer to the overwrite question: the DOS program could not
// create it over a read-only file either.
bool read_only(const std::string& path) {
  uint8_t attributes = platform::get_attributes(path);
  platform::last_error = platform::NoError;
  return (attributes & platform::AttrReadOnly) != 0;
}

// One attempt of open_volume for writing. Leaves a failure pending for the
// reporter; false when the user declined to replace an existing file.
bool try_create_output(VolumeIo& io) {
  // Asked for the volume's own place: on the host one drive letter covers
  // several file systems.
  if (platform::free_space(io.output_name) < MinimumFreeSpace) {
    platform::last_error = platform::TooLittleSpace;
    return true;
  }
  platform::FileHandle existing = platform::open_file(io.output_name);
  if (existing != platform::NoFile) {
    platform::close_file(existing);
    platform::write_text(ReplaceArchiveQuestion);
    app::YesNo answer = app::answer_yes_no(app::ScriptKeys::OnlyJOrN);
    if (answer != app::YesNo::Yes) {
      options.abort_requested = true;
      platform::write_char('\n');
      platform::write_line_end();
      // A "no" typed ends the run as the user asked; one that nobody gave
      // leaves the archive unwritten, which is named.
      if (answer == app::YesNo::Unanswered && io.volume == 1) {
        app::report_passed_over("bereits vorhanden, Archiv nicht geschrieben", io.output_name);
      }
      return false;
    }
    if (read_only(io.output_name)) {
      platform::set_io_result(platform::AccessDenied);
      platform::note_failed_path(io.output_name);
      return true;
    }
  } else {
    // Taking the result forgets the file it concerns; the error line names it.
    std::string failed = platform::failed_path();
    int16_t code = platform::take_io_result();
    if (code != platform::FileNotFound) {
      platform::set_io_result(code);
      platform::note_failed_path(failed);
      return true;
    }
    // A pipe or a dangling link in the volume's place cannot be replaced:
    // said now, not after every file was compressed for nothing.
    if (platform::no_file_named(io.output_name)) {
      platform::set_io_result(platform::AccessDenied);
      platform::note_failed_path(io.output_name);
      return true;
    }
  }
  if (existing != platform::NoFile) (io.volume == 1 ? io.replacing_archive : io.replacing_set) = true;
  if (io.volume == 1) {
    // The archive's own name waits until the archive is complete.
    io.output_file = platform::create_temporary_file(io.output_name, io.temporary_name);
  } else {
    io.output_file = platform::create_file(io.output_name);
  }
  io.output_position = 0;
  return true;
}

// Opens io.input_name for reading (io.open_for_reading) or creates
// io.output_name after the free-space test and, for an existing file, the
// overwrite question. Failures are reported with the retry question until
// the file opens; a refused retry ends the run. False when the user declined
// to replace an existing file: options.abort_requested is then set and
// nothing is created.
bool open_volume(VolumeIo& io) {
  for (;;) {
    if (io.open_for_reading) {
      io.input_file = platform::open_file(io.input_name);
      io.input_position = 0;
    } else if (!try_create_output(io)) {
      return false;
    }
    if (app::report_error_with_retry() == 1) return true;
  }
}

// Completes a diskette request line, waits for a key and renews
// io.volume_text.
void confirm_volume_change(VolumeIo& io) {
  app::wait_for_return();
  io.volume_text = volume_number(io.volume);
}

// The name of the volume `number` of the archive being written. On the host
// it takes the spelling of the archive name as the user typed it.
std::string output_volume_name(const VolumeIo& io, VolumeNumber number) {
  std::string name = writing_volume_name(io.archive_name, number);
  if (!options.archive_spelling.empty()) {
    platform::remember_spelling(name, writing_volume_name(options.archive_spelling, number));
  }
  return name;
}

std::string output_volume_name(const VolumeIo& io) { return output_volume_name(io, io.volume_text); }

// The overwrite question about an existing file under `name`, which the
// first volume, still under its temporary name, is to take now. When the
// file is to stay, the new archive is not written at all: the run ends with
// it named, the existing file intact.
void confirm_replacing(VolumeIo& io, const std::string& name) {
  platform::write_text(ReplaceArchiveQuestion);
  if (app::answer_yes_no(app::ScriptKeys::OnlyJOrN) == app::YesNo::Yes) return;
  platform::write_char('\n');
  platform::write_line_end();
  platform::remove_file(io.temporary_name);
  platform::take_io_result();
  io.temporary_name.clear();
  app::report_passed_over("bereits vorhanden, Archiv nicht geschrieben", name);
  app::finish_run();
}

// The volumes `first` to `last` of the archive being written, as the
// console names them.
std::string volume_range(const VolumeIo& io, unsigned first, unsigned last) {
  auto name = [&io](unsigned volume) {
    return platform::printable(output_volume_name(io, volume_number(static_cast<uint8_t>(volume))));
  };
  return first == last ? name(first) : name(first) + " bis " + name(last);
}

// The last of the numbered files of this archive's name that follow one
// another from `volume` on; `volume` - 1 when there is none.
unsigned last_volume_there(const VolumeIo& io, unsigned volume) {
  while (volume <= MaxVolume &&
         platform::file_identity(output_volume_name(io, volume_number(static_cast<uint8_t>(volume)))).known()) {
    ++volume;
  }
  return volume - 1;
}

// What an error ending the run now would leave: the volumes made so far,
// without a catalog, and the rest of an earlier set whose first volumes
// they replaced. That rest's last volume still looks like the end of an
// archive, and a restore from it would read the new volumes' streams under
// its old catalog. Both are named should the run end before the tail is
// written.
void note_unfinished_set(VolumeIo& io) {
  io.volumes_made = io.volume;
  std::string text = "Unvollst\x84""ndig (ohne Inhaltsverzeichnis): " + volume_range(io, 1, io.volumes_made);
  unsigned old_last = io.replacing_set ? last_volume_there(io, io.volumes_made + 1u) : io.volumes_made;
  if (old_last > io.volumes_made) {
    text += "\r\nNicht mehr vollst\x84""ndig (fr\x81""heres Archiv): " + volume_range(io, io.volumes_made + 1u, old_last);
  }
  app::note_left_unfinished(text);
}

// The full first volume becomes number 001. An existing 001 (an earlier
// backup) is asked about as every later volume is; when it is to stay, the
// new archive is not written at all and the run ends, the old set intact.
// An archive named as its first volume (SAVE.001) was asked about when it
// was begun.
void name_first_volume(VolumeIo& io) {
  std::string numbered = output_volume_name(io);
  platform::FileHandle existing = platform::open_file(numbered);
  if (existing == platform::NoFile) {
    platform::take_io_result();
    platform::rename_file(io.temporary_name, numbered);
  } else {
    platform::close_file(existing);
    if (!io.replacing_archive || numbered != io.output_name) confirm_replacing(io, numbered);
    if (read_only(numbered)) {
      platform::set_io_result(platform::AccessDenied);
      platform::note_failed_path(numbered);
    } else {
      platform::replace_file(io.temporary_name, numbered);
      io.replacing_set = true;
    }
  }
  app::report_error();
  io.temporary_name.clear();
  note_unfinished_set(io);
}

// Closes the full volume and opens the next one. The first volume gives up
// its temporary name for number 001 before the request is shown.
void begin_next_output_volume(VolumeIo& io) {
  platform::close_file(io.output_file);
  io.output_file = platform::NoFile;
  app::report_error();
  if (io.volume == 1) name_first_volume(io);
  // The counter has eight bits; "000" would follow "255".
  if (io.volume == MaxVolume) app::fail("Zu viele Disketten");
  io.flags |= FlagSpansVolumes;
  platform::write_text("\r\n\nDiskette voll. Bitte Datentr\x84""ger wechseln");
  ++io.volume;
  confirm_volume_change(io);
  io.output_name = output_volume_name(io);
  io.open_for_reading = false;
  // Nothing can be written any more; the volumes so far have no tail and
  // must not pass for a complete archive.
  if (!open_volume(io)) app::fail("Archiv unvollst\x84""ndig");
  note_unfinished_set(io);
}

// A write error is not a full diskette: report it before anything else.
void report_pending_write_error() {
  if (platform::peek_io_result() != 0) app::report_error();
}

[[noreturn]] void end_with_short_write() {
  platform::last_error = platform::ShortWrite;
  app::report_error();
  app::fail("");  // not reached: a pending code always ends the run
}

// ---- Archive input ---------------------------------------------------------

void change_input_volume(VolumeIo& io) {
  ++io.volume;
  platform::close_file(io.input_file);
  io.input_file = platform::NoFile;
  platform::write_text("\r\n\nBitte ");
  platform::write_number(io.volume);
  platform::write_text(". Archivdiskette einlegen");
  confirm_volume_change(io);
  open_next_input_volume(io);
}

// Reads up to `wanted` stream bytes of the archive, continuing on the next
// volumes, never behind the streams of the last volume. Returns the count
// read; fewer than wanted only at that end (io.archive_overrun is then set).
uint32_t read_archive(VolumeIo& io, uint8_t* buffer, uint32_t wanted) {
  uint32_t got = 0;
  while (got < wanted) {
    uint32_t asked = wanted - got;
    if (io.volume >= io.last_volume) {
      int64_t left = std::max<int64_t>(0, io.streams_end - io.input_position);
      if (asked > left) {
        asked = static_cast<uint32_t>(left);
        io.archive_overrun = true;
      }
      if (asked == 0) break;
    }
    uint32_t n = platform::read_file(io.input_file, buffer + got, asked);
    io.input_position += n;
    got += n;
    if (n == asked) continue;
    app::report_error();  // a read error is no end of a volume
    if (io.volume >= io.last_volume) {
      // The last volume is shorter than its own catalog offset said.
      io.archive_overrun = true;
      break;
    }
    change_input_volume(io);
  }
  return got;
}

}  // namespace

// ---- The callbacks -----------------------------------------------------------

uint16_t volume_read(void* context, uint8_t* buffer, uint16_t& count) {
  VolumeIo& io = *static_cast<VolumeIo*>(context);
  if (options.abort_requested) return 0;
  if (io.block_count == 1) {
    // The pre-read block, counted when it was read.
    io.last_count = std::min(io.last_count, count);
    if (buffer != io.io_buffer) std::memcpy(buffer, io.io_buffer, io.last_count);
  } else {
    int32_t left = io.input_size - io.bytes_in;
    uint16_t wanted = left <= 0 ? 0 : static_cast<uint16_t>(std::min<int32_t>(count, left));
    uint32_t got = 0;
    if (options.reading_mode) {
      got = read_archive(io, buffer, wanted);
    } else if (wanted != 0) {
      got = platform::read_file(io.input_file, buffer, wanted);
      // A read error ends the run, naming the file; a file that ends before
      // the size the search found has shrunk since (a log rotated): what
      // was read is its stream, and the creation driver names it.
      if (got < wanted && platform::peek_io_result() == 0) io.input_shrunk = true;
    }
    io.last_count = static_cast<uint16_t>(got);
    io.bytes_in += io.last_count;
    app::report_error();
  }
  ++io.block_count;
  if (platform::cursor_column() == 0) platform::set_cursor_column(app::DotColumn);
  if (io.block_count % 3 == 2) platform::write_char('.');
  if (platform::key_waiting()) {
    if (platform::read_key() == platform::KeyEsc && app::ask_abort()) io.last_count = 0;
  }
  return io.last_count;
}

void volume_write(void* context, const uint8_t* buffer, uint16_t& count) {
  VolumeIo& io = *static_cast<VolumeIo*>(context);
  uint32_t done = write_output(io, buffer, count);
  while (done < count) {
    report_pending_write_error();
    if (options.reading_mode) end_with_short_write();
    begin_next_output_volume(io);
    uint32_t written = write_output(io, buffer + done, count - done);
    // An empty volume that takes nothing would be followed by more of them.
    if (written == 0) end_with_short_write();
    done += written;
  }
  io.bytes_out += count;
  app::report_error();
}

// ---- Volumes and files -----------------------------------------------------------

void close_input(VolumeIo& io) {
  if (io.input_file != platform::NoFile) platform::close_file(io.input_file);
  io.input_file = platform::NoFile;
}

void close_output(VolumeIo& io) {
  if (io.output_file != platform::NoFile) platform::close_file(io.output_file);
  io.output_file = platform::NoFile;
}

// ---- Creating ------------------------------------------------------------------

bool create_archive_volume(VolumeIo& io, std::string_view archive_name, uint16_t flags) {
  io.archive_name.assign(archive_name);
  io.output_name.assign(archive_name);
  io.open_for_reading = false;
  io.flags = flags;
  return open_volume(io);
}

uint16_t begin_file_input(VolumeIo& io, platform::FileHandle file, std::string_view name, int32_t size) {
  io.input_name.assign(name);
  io.open_for_reading = true;
  io.input_file = file;
  if (file == platform::NoFile) {
    // Whatever made the driver's attempt fail gets the retry question now.
    platform::take_io_result();
    open_volume(io);
  }
  io.block_count = 0;
  io.input_size = size;
  io.input_shrunk = false;
  io.bytes_out = 0;
  io.bytes_in = 0;
  uint16_t wanted = IoBufferSize;
  return volume_read(&io, io.io_buffer, wanted);
}

// ---- Reading -------------------------------------------------------------------

bool read_file_trailer(const std::string& path, int64_t size, ArchiveTrailer& trailer) {
  platform::FileHandle file = platform::open_file(path);
  bool read = false;
  if (file != platform::NoFile) {
    if (size < 0) size = platform::file_size(file);
    uint8_t bytes[TrailerSize] = {};
    read = size >= static_cast<int64_t>(TrailerSize) &&
           platform::seek_file(file, size - static_cast<int64_t>(TrailerSize)) &&
           platform::read_file(file, bytes, TrailerSize) == TrailerSize && parse_trailer(bytes, trailer);
    platform::close_file(file);
  }
  platform::take_io_result();
  return read;
}

void open_archive_volume(VolumeIo& io, std::string_view archive_name) {
  io.archive_name.assign(archive_name);
  io.input_name.assign(archive_name);
  io.open_for_reading = true;
  open_volume(io);
}

void open_next_input_volume(VolumeIo& io) {
  io.input_name = reading_volume_name(io.archive_name, io.volume_text);
  if (!options.archive_spelling.empty()) {
    platform::remember_spelling(io.input_name, reading_volume_name(options.archive_spelling, io.volume_text));
  }
  io.open_for_reading = true;
  open_volume(io);
  io.opened_size[io.volume] = platform::file_size(io.input_file);
  app::report_error();
}

void begin_archive_streams(VolumeIo& io, uint8_t last_volume, int64_t streams_end) {
  io.last_volume = std::max(last_volume, io.volume);
  io.streams_end = streams_end;
  io.archive_overrun = false;
  platform::seek_file(io.input_file, 0);
  io.input_position = 0;
  app::report_error();
}

void begin_entry_output(VolumeIo& io, platform::FileHandle file, std::string_view name, uint32_t stream_length) {
  io.output_file = file;
  io.output_name.assign(name);
  io.input_size = static_cast<int32_t>(stream_length);
  io.bytes_in = 0;
  io.bytes_out = 0;
  io.block_count = 2;
}

void pass_over_input(VolumeIo& io) {
  while (io.bytes_in < io.input_size) {
    uint32_t wanted = static_cast<uint32_t>(std::min<int64_t>(IoBufferSize, io.input_size - io.bytes_in));
    uint32_t got = read_archive(io, io.io_buffer, wanted);
    io.bytes_in += static_cast<int32_t>(got);
    if (got < wanted) break;
  }
}

void pass_over_stream(VolumeIo& io, uint32_t stream_length) {
  io.input_size = static_cast<int32_t>(stream_length);
  io.bytes_in = 0;
  pass_over_input(io);
}

namespace {

// Whether `path` is one of the volumes this run wrote (an archive named
// like a volume, SAVE.001).
bool is_written_volume(const VolumeIo& io, const std::string& path) {
  platform::FileIdentity identity = platform::file_identity(path);
  for (unsigned volume = 1; volume <= io.volume; ++volume) {
    std::string name = writing_volume_name(io.archive_name, volume_number(static_cast<uint8_t>(volume)));
    if (name == path || (identity.known() && platform::file_identity(name) == identity)) return true;
  }
  return false;
}

// The volumes of an earlier, larger set of this name that follow the new
// set's last: their first volumes are replaced now, and left behind, the
// highest number (where a restore begins) would lead to a catalog of other
// streams. They go, as far as they follow one another.
void remove_volumes_behind(const VolumeIo& io) {
  for (unsigned volume = io.volume + 1u; volume <= MaxVolume; ++volume) {
    std::string name = output_volume_name(io, volume_number(static_cast<uint8_t>(volume)));
    bool removed = platform::remove_file(name);
    platform::take_io_result();
    if (!removed) break;
  }
}

// A backup that fits one file again leaves the set an earlier run made
// of this name as it was. Its last volume, where a restore of a set
// begins, gives that earlier backup: named, so that nobody takes it for
// this one.
void name_set_beside(const VolumeIo& io) {
  if (io.replacing_set || volume_number_in(io.archive_name) != 0) return;
  unsigned last = last_volume_there(io, 1);
  if (last == 0) return;
  platform::write_text("\r\nNicht ersetzt (fr\x81""heres Archiv): " + volume_range(io, 1, last));
}

// Whether the file `path` ends in a trailer: an archive of its own, and
// not the first volume of a set, whose catalog stands on its last volume.
bool holds_own_catalog(const std::string& path) {
  ArchiveTrailer trailer;
  return read_file_trailer(path, -1, trailer);
}

// The complete archive, still under its temporary name, takes its own. A
// file there was asked about when the archive was begun; one that another
// program has put there since (a second run making the same archive) was
// not, and is asked about now rather than replaced without a word.
void name_complete_archive(VolumeIo& io) {
  if (!io.replacing_archive && !platform::rename_file(io.temporary_name, io.output_name)) {
    int16_t code = platform::take_io_result();
    platform::FileHandle existing = code == platform::AccessDenied ? platform::open_file(io.output_name) : platform::NoFile;
    if (existing == platform::NoFile) {
      // Nothing that could be replaced: the rename's own failure.
      platform::take_io_result();
      platform::set_io_result(code);
      platform::note_failed_path(io.output_name);
      app::report_error();
    }
    platform::note_failed_path("");
    platform::close_file(existing);
    confirm_replacing(io, io.output_name);
    if (read_only(io.output_name)) {
      platform::set_io_result(platform::AccessDenied);
      platform::note_failed_path(io.output_name);
      app::report_error();
    }
    io.replacing_archive = true;
  }
  if (io.replacing_archive) {
    platform::replace_file(io.temporary_name, io.output_name);
    app::report_error();
  }
  io.temporary_name.clear();
}

}  // namespace

// ---- The tail ------------------------------------------------------------------

void flush_tail(VolumeIo& io, const Catalog& catalog) {
  uint8_t* tail = app::work_buffer;
  std::size_t size = build_tail(catalog, options.password.begin(), io.flags, tail, engine::WorkBufferSize);
  if (size == 0) end_with_short_write();
  int64_t tail_start = io.output_position;
  if (write_output(io, tail, static_cast<uint32_t>(size)) < size) {
    // The tail is never divided: take back what fitted and put all of it on
    // a new volume. Bit 7 is in the trailer, so the tail is built again.
    report_pending_write_error();
    platform::truncate_file(io.output_file, tail_start);
    io.output_position = tail_start;
    app::report_error();
    begin_next_output_volume(io);
    size = build_tail(catalog, options.password.begin(), io.flags, tail, engine::WorkBufferSize);
    if (write_output(io, tail, static_cast<uint32_t>(size)) < size) {
      report_pending_write_error();
      end_with_short_write();
    }
  }
  app::report_error();
  platform::close_file(io.output_file);
  io.output_file = platform::NoFile;
  app::report_error();
  app::note_left_unfinished("");  // the volumes are an archive now
  if (!io.temporary_name.empty()) {
    // An archive named as its first volume (SAVE.001) that fits one file
    // can replace the first volume of an earlier set: that set's later
    // volumes go, as behind a smaller set, or the highest number would
    // read these streams under their old catalog. An archive of its own
    // there leaves the numbers beside it alone.
    bool ends_a_set = io.replacing_archive && is_written_volume(io, io.archive_name) &&
                      !holds_own_catalog(io.archive_name);
    name_complete_archive(io);
    if (ends_a_set) io.replacing_set = true;
    name_set_beside(io);
  } else if (io.replacing_archive && !is_written_volume(io, io.archive_name)) {
    // The volumes replace the old archive of this name, as the first volume
    // under that name would have before it became 001.
    platform::remove_file(io.archive_name);
    platform::take_io_result();
  }
  if (io.replacing_set) remove_volumes_behind(io);
}

void reset_volume_io() {
  if (io.input_file != platform::NoFile) platform::close_file(io.input_file);
  if (io.output_file != platform::NoFile) platform::close_file(io.output_file);
  if (!io.temporary_name.empty()) platform::remove_file(io.temporary_name);
  platform::take_io_result();
  io = VolumeIo();
}

}  // namespace archive
