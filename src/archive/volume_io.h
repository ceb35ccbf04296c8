// Block input and output beneath the compression engine.
//
// volume_read and volume_write are the program's one pair of engine
// callbacks; the engine hands them the VolumeIo they work on as its context.
// They serve both directions, and options.reading_mode picks the behaviour:
//
//   creating   volume_read reads the file being compressed (the pre-read
//              block first); volume_write writes the archive and begins a
//              new volume whenever the current one is full.
//   reading    volume_read reads the archive's streams and asks for the next
//              diskette when a volume file ends, but never reads behind the
//              streams of the last volume; volume_write writes the file being
//              extracted, and a short write ends the run ("Zieldiskette voll").
//
// The operations below prepare a VolumeIo for each of these steps; the
// drivers only read its counters back (bytes_in, bytes_out, last_count,
// archive_overrun). The run has one VolumeIo, `io`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "archive/format.h"
#include "platform/files.h"

namespace archive {

constexpr std::size_t IoBufferSize = 4096;
// Less than this free on the archive's drive is refused (code 500).
constexpr int64_t MinimumFreeSpace = 4096;
constexpr uint8_t MaxVolume = 255;

constexpr std::array<int64_t, MaxVolume + 1> no_sizes() {
  std::array<int64_t, MaxVolume + 1> sizes{};
  sizes.fill(-1);
  return sizes;
}

struct VolumeIo {
  // The archive's name as given (absolute, with extension); the names of
  // its numbered volumes are made from it in both directions.
  std::string archive_name;
  // The files the callbacks read and write, and the names they were opened
  // under.
  platform::FileHandle input_file = platform::NoFile;
  std::string input_name;
  platform::FileHandle output_file = platform::NoFile;
  std::string output_name;

  uint8_t volume = 1;         // number of the current volume
  VolumeNumber volume_text;   // `volume` as text, renewed at every change
  bool open_for_reading = false;  // which of the two files the next opening is for

  // Calls of volume_read since the input began; 1 means the pre-read block
  // waits in io_buffer. 32 bits wide so that it never comes back to 1 in a
  // long file.
  uint32_t block_count = 0;
  uint16_t last_count = 0;   // bytes the current volume_read call delivers
  int32_t bytes_in = 0;      // bytes read from the current input
  // Bytes written; in creation the stream's length. 64 bits: a stream can
  // grow past what the catalog's 32-bit size holds, and the creation
  // driver must see that.
  int64_t bytes_out = 0;
  int32_t input_size = 0;    // what the current input may deliver
  // Creation: the file being compressed ended before input_size bytes.
  bool input_shrunk = false;
  uint8_t io_buffer[IoBufferSize];

  // Creation: the trailer's flags word, given with the first volume; bit 7
  // is set when a second volume is begun. flush_tail writes it.
  uint16_t flags = 0;
  // Bytes in the current output file (where a tail that does not fit began).
  int64_t output_position = 0;
  // Creation: the first volume is written under this temporary name beside
  // the archive's and gets its own name only when it is complete: the
  // archive's name once the tail is written, or number 001 at the first
  // volume change. Empty once it has its name. An existing archive stays as
  // it was until then.
  std::string temporary_name;
  // The user agreed to replace an existing file of the archive's name.
  bool replacing_archive = false;
  // The user agreed to replace an existing numbered volume: an earlier set
  // of this name, whose volumes behind the new set's last go with it.
  bool replacing_set = false;
  // Creation: the highest number this run has given a volume file so far
  // (0 while the first is under its temporary name). Until the tail is
  // written these volumes are no archive.
  uint8_t volumes_made = 0;

  // Reading: the volume whose file holds the catalog and where its streams
  // end (the catalog's offset), set by begin_archive_streams. Until then the
  // first volume is the last and has no end: nothing asks for a diskette.
  uint8_t last_volume = 1;
  int64_t streams_end = std::numeric_limits<int64_t>::max();
  int64_t input_position = 0;  // offset in the current input volume
  // Reading: each volume's size when it was opened, by number; -1 for one
  // not opened. A set read diskette by diskette has only the volume asked
  // for in its place, so the others cannot be measured afterwards.
  std::array<int64_t, MaxVolume + 1> opened_size = no_sizes();
  // Set when an entry's stream would have run past the end of the last
  // volume's streams (a damaged catalog); volume_read then delivered only
  // what was there. Stays set; the catalog walk stops at the entry.
  bool archive_overrun = false;
};

extern VolumeIo io;

// The engine's ReadCallback; `context` is the VolumeIo. At most `count`
// bytes, at most what is left of io.input_size; the pre-read block when
// io.block_count is 1. Writes the progress dots and polls for Esc. 0 once
// an abort was confirmed.
uint16_t volume_read(void* context, uint8_t* buffer, uint16_t& count);

// The engine's WriteCallback; `context` is the VolumeIo. Takes all `count`
// bytes, across volumes while creating. Adds `count` to io.bytes_out.
void volume_write(void* context, const uint8_t* buffer, uint16_t& count);

// Every opening and creating of a volume file below reports a failure with
// the retry question until the file opens; a refused retry ends the run.

// Close the input (file or volume) or the output, if one is open.
void close_input(VolumeIo& io);
void close_output(VolumeIo& io);

// ---- Creating ----------------------------------------------------------------

// Creates the first volume of the archive `archive_name`, after the
// free-space test and, for an existing file, the overwrite question. It is
// written under a temporary name beside the archive's until it is complete
// (see flush_tail), so that an existing archive stays as it was until then.
// `flags` is the trailer's flags word; bit 7 is set here when a second
// volume is begun. False when the user declined to replace an existing
// file: options.abort_requested is then set and nothing is created.
bool create_archive_volume(VolumeIo& io, std::string_view archive_name, uint16_t flags);

// Makes the file `name`, `size` bytes long, the input of the next stream:
// `file` when the driver has opened it, otherwise (NoFile) it is opened
// here. Then reads its first block (the pre-read) into io.io_buffer through
// volume_read and returns its length (also in io.last_count); the engine's
// first read gets the same block again. The counters start from 0.
uint16_t begin_file_input(VolumeIo& io, platform::FileHandle file, std::string_view name, int32_t size);

// Writes catalog, the run's password bytes (options.password) and trailer
// behind the last stream, all on one volume (a new one when they do not fit
// on the current one), and closes the archive; a first volume still under its temporary name then
// replaces the archive. An archive on several volumes takes the place of an
// old archive of the same name, which goes, and of the old set whose volumes
// it replaced: that set's volumes behind the new last one go too. Uses
// app::work_buffer.
void flush_tail(VolumeIo& io, const Catalog& catalog);

// ---- Reading -----------------------------------------------------------------

// Opens the archive's file `archive_name` for reading: the last volume, whose
// tail the opening reads directly through io.input_file.
void open_archive_volume(VolumeIo& io, std::string_view archive_name);

// The trailer at the end of the file `path` of `size` bytes (-1: measured
// here). False when the file cannot be read or ends in no "QK"; leaves no
// error pending, as a file without a trailer is an answer here.
bool read_file_trailer(const std::string& path, int64_t size, ArchiveTrailer& trailer);

// Opens for reading, as the next input volume, the archive's name with
// io.volume_text as its last three characters.
void open_next_input_volume(VolumeIo& io);

// Sets the archive's end and positions io.input_file (the first volume) at
// its first stream. `last_volume` is the number of the volume that holds
// the catalog (1 for an archive in one file), `streams_end` the catalog's
// offset in that file. Until this call the first volume is the last and has
// no end: nothing asks for a diskette.
void begin_archive_streams(VolumeIo& io, uint8_t last_volume, int64_t streams_end);

// Makes `file`, created under `name`, the output of the next entry, whose
// stream is `stream_length` bytes long; the counters start from 0.
void begin_entry_output(VolumeIo& io, platform::FileHandle file, std::string_view name, uint32_t stream_length);

// Passes over what is left of the current entry's stream
// (io.input_size - io.bytes_in bytes), with the diskette requests where it
// continues on the next volume; no dots, no Esc test.
void pass_over_input(VolumeIo& io);

// The same for the whole stream of an entry that is not extracted.
void pass_over_stream(VolumeIo& io, uint32_t stream_length);

// Closes what is open and puts every field of the run's io back to its
// start value (tests).
void reset_volume_io();

}  // namespace archive
