// Creating an archive from the file specifications of the command line.
//
// Per selected file the catalog gets, with -v, a directory record (appended
// before the file is read), then the file's stream goes into the archive and
// its catalog entry follows. The tail (catalog, password bytes, trailer) is
// written once at the end.
#pragma once

#include <string>

#include "create/selection.h"
#include "engine/engine.h"
#include "platform/files.h"

namespace create {

constexpr std::size_t SniffLength = 256;
constexpr int PercentColumn = 25;

// The directory path of the last directory record; emptied for every
// specification, so that each one's first record carries the whole path.
extern std::string last_directory;
// The coding chosen for the file being compressed.
extern engine::CodingMode current_coding;

// The creation driver: first volume, one walk per file specification, the tail.
void create_archive();

// Walks one specification (already split) and clears the normal end code 18.
// Returns false when the walk was stopped.
bool walk_specification(const Selection& selection);

// Stores one selected file of `directory`. Returns false when no further
// file may be stored (the catalog is full, or the user aborted).
bool compress_file(const std::string& directory, const platform::DirectoryEntry& entry);

// Text unless one of the first 256 bytes is a control character other than
// tab, line feed, carriage return and the end-of-file mark 0x1A.
engine::CodingMode sniff_coding(const uint8_t* bytes, std::size_t count);

// Percentage saved, 0 to 100; 0 when nothing was read.
int percent_saved(int64_t bytes_in, int64_t bytes_out);

// Puts the driver's state back to its start values (tests).
void reset_creation();

}  // namespace create
