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

#include "archive/format.h"
#include "engine/engine.h"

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

// Lists (options.list_only) or extracts every entry of the loaded catalog;
// `directories_stored` as the archive's flags say.
void walk_catalog(bool directories_stored);

// ---- Damaged streams -------------------------------------------------------

// Whether the stream just expanded from the archive input (expand_stream
// with volume_read and app::work_buffer, io.bytes_in counted from 0) was
// whole: the engine's result Ok (or the 4-byte stream of an empty file),
// the end marker exactly at the end of the stream's `stream_length` bytes,
// and all of them there. The format has no checksum: damage that still
// decodes into a well-formed stream of that length cannot be seen.
bool stream_is_whole(engine::EngineResult result, uint32_t stream_length);

// ---- Checks on names taken from the archive --------------------------------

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
