// Reading an archive: opening it, then listing or extracting its entries.
//
// The archive is read from its last volume: the trailer at the end of the
// file named on the command line tells where the catalog lies, the catalog
// is loaded whole, and then the streams are read strictly forwards from
// byte 0 of the first volume, one entry after the other in catalog order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/format.h"
#include "engine/engine.h"
#include "platform/files.h"

namespace reading {

// What ends the run when the opening or the catalog walk meets damage.
constexpr std::string_view DamagedArchive = "Archiv besch\x84""digt";

// The reading driver: open the archive, walk its catalog, close it.
void read_archive();

// Opens the archive named by options.archive_path, checks signature and
// password, loads the catalog and leaves the input at the first stream.
// Every rejection ends the run through the error reporter. Returns the
// archive's flags.
archive::DecodedFlags open_archive();

// The steps of open_archive, for the rescue, which goes on where the
// opening would end the run.
//
// Appends "\" to a target path without one and opens the named file for
// reading (with the retry question).
void open_named_file();
// What the end of the archive told.
struct ArchiveTail {
  archive::DecodedFlags flags;
  uint8_t last_volume = 1;  // the volume that holds the catalog
  // The catalog's offset in that volume: where its streams end; the
  // largest value when the name does not tell the volume's number.
  int64_t streams_end = 0;
  int64_t catalog_at = 0;    // the catalog's offset in the named file
  bool password_ok = false;  // the password given is the archive's
};
enum class TailState { Read, NoTrailer, Damaged };
// Reads trailer, catalog and password bytes from the open named file. A
// wrong password ends the run (unless `check` is false: then
// tail.password_ok tells); a file without "QK" and a trailer whose lengths
// do not fit the file are answered, not reported.
TailState read_tail(ArchiveTail& tail, bool check = true);
// Ends the run when the password given is not the archive's.
void check_password(const ArchiveTail& tail);
// For a named file without "QK" at its end: the end of the last trailer
// within its last 64 KB whose catalog's streams fill the archive exactly
// (bytes appended behind a whole archive, as a transfer's padding), with
// that trailer read as read_tail would read it at that end; -1 when there
// is none.
int64_t find_tail_before_padding(ArchiveTail& tail);
// Asks for the first diskette of an archive on several volumes and leaves
// the input at the first stream.
void open_first_volume(const ArchiveTail& tail);

// Whether the streams the catalog describes fill the archive's volume files
// exactly (the files of all volumes but the last, and the last one up to
// its catalog). Cheap: only the files' sizes are looked at, but for bytes
// left between the described streams and the catalog, which fit when they
// are one sound stream. False also for a missing volume file and a catalog
// record that runs past the catalog.
bool catalog_fits_volumes(bool directories_stored, uint8_t last_volume, int64_t streams_end);

// The stream lengths of the loaded catalog's entries, in archive order.
// False where catalog_entries is.
bool catalog_stream_lengths(bool directories_stored, std::vector<uint32_t>& lengths);

// An entry of the loaded catalog and the directory stored for it (empty
// without stored directories).
struct CatalogPlace {
  archive::CatalogEntry entry;
  std::string directory;
};
// Every stream has a header and an end marker, and a length that fits a
// signed 32-bit number: an entry without such a stream is no entry but a
// damaged catalog (a block of it read back as zeros).
bool plausible_stream_length(uint32_t length);
// The entries of the loaded catalog, in archive order, as far as its
// records can be read. False when a record runs past the catalog or an
// entry has no plausible stream length (that one is left out).
bool catalog_entries(bool directories_stored, std::vector<CatalogPlace>& entries);

// The size of a file, or -1 when it cannot be opened. Leaves no error
// pending: a missing volume is an answer here, not a failure.
int64_t volume_size(const std::string& path);

// Whether the bytes [from, to) of `files` (each name with the number of its
// bytes counted, read as one run) are one sound stream, end marker at `to`.
bool one_sound_stream(const std::vector<std::pair<std::string, int64_t>>& files, int64_t from, int64_t to);

// -w: rescues what the archive named by options.archive_path still holds,
// with its catalog when it fits, else stream by stream under numbers.
void rescue_archive();

// The name -w gives a stream it cannot give its own: "00000001.TXT", the
// number in archive order, the extension from the coding (header byte).
std::string numbered_name(unsigned number, uint8_t coding);

// Lists (options.list_only) or extracts every entry of the loaded catalog;
// `directories_stored` as the archive's flags say.
void walk_catalog(bool directories_stored);

// ---- Output files (extraction and rescue) ------------------------------------

// The answer remembered across files when the input ended (or never
// answered) at the overwrite question: every later existing file is kept
// and named.
constexpr char NobodyAnswers = '-';

// The existence test and the overwrite question; `answer` is the answer
// remembered across files (J asks, I, E and NobodyAnswers decide every
// later file). True when the file is to be written.
bool may_write(char& answer, const std::string& path, std::string_view name);

// Creates the file under a temporary name beside `path` (returned in
// `temporary`), and the missing directories of its path; a failure ends the
// run. platform::replace_file gives it its name once it is written.
// `free_name`: platform::nothing_named said so a moment ago, and what stands
// under the name need not be looked at again; the file is then made without
// a name where the host can (platform::create_unnamed_file).
platform::FileHandle create_output(const std::string& path, std::string& temporary, bool free_name = false);
// A folder the run has put a file into is not made anew by create_output
// when it has gone since (removed or renamed under the run): "Fehler 3".
// Each run begins with none.
void forget_used_folders();

// ---- Damaged streams -------------------------------------------------------

// Whether the stream just expanded from the archive input (expand_stream
// with volume_read and app::work_buffer, io.bytes_in counted from 0) was
// whole: the engine's result Ok (or the 4-byte stream of an empty file),
// the end marker exactly at the end of the stream's `stream_length` bytes,
// all of them there, and no match reaching before the stream's first byte. The format has no checksum: damage that still
// decodes into a well-formed stream of that length cannot be seen.
bool stream_is_whole(engine::EngineResult result, uint32_t stream_length);

// ---- Checks on names taken from the archive --------------------------------

// An archive attribute alone is what a new file has anyway.
constexpr uint8_t PlainAttributes = platform::AttrArchive;

// The stored directory of the entries at hand (archives made with -v).
struct StoredDirectory {
  std::string current;     // as stored
  std::string extraction;  // where its entries go, below the current directory
  bool usable = true;      // false: the stored directory was refused
  std::string checked;     // the last extraction directory looked at for links
  bool outside = false;    // a link on its way leads out of the current directory
};
// Makes `stored` the directory at hand, checked as extraction checks it.
void enter_stored_directory(StoredDirectory& directory, const std::string& stored);

// Where extraction and rescue write an entry: under its name, in its
// stored directory when `directory` is given and no target was named. When
// the name or the directory cannot be made, `unusable` says why, and a
// rescue keeps the file in the target under `number` (numbered_name).
struct EntryPlace {
  std::string_view unusable;
  std::string shown_name;  // the entry as the lines name it
  std::string name;        // the file's name
  std::string path;        // where it is written
};
EntryPlace place_entry(const archive::CatalogEntry& entry, unsigned number, StoredDirectory* directory);

// The line for an entry -w keeps under a number because its name or
// directory (mostly a changed bit in the catalog) cannot be made.
void report_kept_under_number(const std::string& name, std::string_view reason, std::string_view what);

// Holds the folders of the stored directories of the loaded catalog (as
// far as it reads) to the ones their names lead to now, before anything is
// made beside them.
void keep_stored_directories();
// The same for the stored directories of `entries`.
void keep_stored_directories(const std::vector<CatalogPlace>& entries);

// An entry name that can be created as a plain file: not empty, not "." or
// "..", no "\", "/" or ":", no control characters.
bool is_plain_file_name(std::string_view name);

// Where a stored directory (C:\DATA\SUB\) is recreated: below the current
// directory, drive and leading "\" dropped (DATA\SUB\). False when the
// directory holds a "." or ".." component or characters no directory name
// has; `relative` is then left empty.
bool directory_below_current(std::string_view stored, std::string& relative);

// Text from the archive as it may go to the console: control characters
// become "?", so that a name cannot steer the terminal.
std::string shown(std::string_view text);

}  // namespace reading
