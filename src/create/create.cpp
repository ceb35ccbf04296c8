#include "create/create.h"

#include <cstdint>

#include "app/errors.h"
#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "create/selection.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/error_codes.h"

namespace create {

std::string last_directory;
engine::CodingMode current_coding = engine::Text;

namespace {

using archive::io;

// Set when a file's catalog records no longer fit, or its stream outgrew
// the entry's size field: nothing further is stored, the tail still is.
bool catalog_full = false;

// The default specification: every file of the current directory.
constexpr std::string_view DefaultSpecification = "*.*";

// Reserves the catalog room of one file before its stream is written: with
// -v the directory record is appended now (it stays even when the file is
// then aborted); the entry is tried and taken back, so that it is sure to
// fit once the stream length is known.
bool reserve_catalog_room(const std::string& directory, const platform::DirectoryEntry& entry) {
  archive::Catalog& catalog = archive::catalog;
  uint16_t length_before = catalog.length;
  std::string directory_before = last_directory;
  uint8_t password_length = app::options.password.length;
  if (app::options.store_directories &&
      !archive::append_directory_record(catalog, last_directory, directory, password_length)) {
    return false;
  }
  uint16_t length_with_record = catalog.length;
  if (!archive::append_entry(catalog, entry.name, entry.attributes, 0, engine::Text, password_length)) {
    catalog.length = length_before;
    last_directory = directory_before;
    return false;
  }
  catalog.length = length_with_record;
  return true;
}

// Opens the file the search saw. Aliases are worked out from a folder as it
// is, so a long name that appeared since the search (a volume of this very
// run, or another program's file) can have moved the alias it showed onto
// another file; the file is then found again by its identity. A name that
// leads to this run's own archive is no file of the user's: it fails as if
// the file had gone.
platform::FileHandle open_searched_file(const std::string& directory, const platform::DirectoryEntry& entry) {
  std::string path = directory + entry.name;
  platform::FileHandle file = platform::open_file(path);
  if (file == platform::NoFile || !entry.identity.known()) return file;
  platform::FileIdentity opened = platform::handle_identity(file);
  if (!opened.known() || opened == entry.identity) return file;
  std::string moved = name_of_identity(directory, entry.identity, MaskFiles);
  if (moved.empty() && !is_own_archive_file(path, opened)) return file;  // replaced under its name
  platform::close_file(file);
  platform::take_io_result();
  if (!moved.empty()) return platform::open_file(directory + moved);
  platform::set_io_result(platform::FileNotFound);
  return platform::NoFile;
}

void report_not_found(std::string_view specification) {
  app::report_passed_over("nicht gefunden", platform::upper_ascii(specification));
}

}  // namespace

engine::CodingMode sniff_coding(const uint8_t* bytes, std::size_t count) {
  if (count > SniffLength) count = SniffLength;
  for (std::size_t i = 0; i < count; ++i) {
    uint8_t b = bytes[i];
    if (b < 0x20 && b != 0x09 && b != 0x0A && b != 0x0D && b != 0x1A) return engine::Binary;
  }
  return engine::Text;
}

int percent_saved(int64_t bytes_in, int64_t bytes_out) {
  if (bytes_out > bytes_in) bytes_in = bytes_out;
  if (bytes_in <= 0) return 0;
  return static_cast<int>(100 - bytes_out * 100 / bytes_in);
}

bool compress_file(const std::string& directory, const platform::DirectoryEntry& entry) {
  std::string path = directory + entry.name;
  // Sizes and stream lengths are signed 32-bit numbers in the archive.
  if (entry.too_large) {
    app::report_passed_over("Datei zu gro\xE1", path);
    return true;
  }
  // A file the host will not let us read (whatever its reason), or one gone
  // since the search, cannot come back by retrying; the retry question would end the run and
  // leave the archive without its tail. It is passed over by name instead,
  // before anything of it enters the catalog.
  platform::FileHandle file = open_searched_file(directory, entry);
  if (file == platform::NoFile) {
    int16_t code = platform::peek_io_result();
    // Too many open files may pass; nothing else does.
    if (code != platform::TooManyOpenFiles) {
      platform::take_io_result();
      app::report_passed_over("nicht lesbar", path);
      return true;
    }
  }
  if (!reserve_catalog_room(directory, entry)) {
    if (file != platform::NoFile) platform::close_file(file);
    app::report_passed_over("Katalog voll", path + " und alle weiteren Dateien");
    catalog_full = true;
    return false;
  }

  // Any other failure of the opening gets the retry question there. The
  // pre-read block serves the sniff and then the engine's first read.
  uint16_t pre_read = archive::begin_file_input(io, file, path, entry.size);
  current_coding = sniff_coding(io.io_buffer, pre_read);

  platform::write_text("\r\nkomprimiere ");
  platform::write_text(entry.name);
  platform::set_cursor_column(app::DotColumn);
  engine::compress_stream(archive::volume_read, archive::volume_write, &io, app::work_buffer,
                          current_coding, app::options.dict_size);
  if (app::options.abort_requested) {
    archive::close_input(io);
    return false;
  }
  if (io.bytes_out > INT32_MAX) {
    // The stream does not fit the entry's signed 32-bit size. It stays
    // behind the last stored stream without an entry, like an aborted one,
    // so no later stream may follow it.
    archive::close_input(io);
    app::report_passed_over("Datei zu gro\xE1", path + " und alle weiteren Dateien");
    catalog_full = true;
    return false;
  }

  platform::set_cursor_column(PercentColumn);
  if (io.bytes_in > 0 || io.bytes_out > 0) {
    platform::write_number(percent_saved(io.bytes_in, io.bytes_out), 2);
    platform::write_char('%');
  }
  platform::take_io_result();
  // A file that changed size while it was read holds what was read (a
  // shrunk one) or its size at the search (a grown one), not what it holds
  // now; one written to in place may hold old bytes beside new ones that it
  // never held together: named, as tar names it.
  uint8_t beyond = 0;
  if (io.input_shrunk || platform::read_file(io.input_file, &beyond, 1) != 0 ||
      platform::changed_since_opened(io.input_file)) {
    app::report_changed(path);
  }
  platform::take_io_result();
  // Its room was reserved before the stream was written.
  archive::append_entry(archive::catalog, entry.name, entry.attributes, static_cast<int32_t>(io.bytes_out),
                        current_coding, app::options.password.length);
  archive::close_input(io);
  return true;
}

bool walk_specification(const Selection& selection) {
  last_directory.clear();
  bool go_on = walk_directory(selection, &compress_file);
  if (platform::last_error == platform::NoMoreEntries) platform::last_error = platform::NoError;
  // After an abort nothing was searched; what is left is the code of
  // split_spec's attribute query for a name that does not exist, which
  // must not end the run before the tail is written.
  if (app::options.abort_requested) platform::last_error = platform::NoError;
  return go_on;
}

void create_archive() {
  app::RunOptions& options = app::options;
  uint16_t flags = archive::make_flags(options.dict_size, options.store_directories, options.password.length);
  // The existing archive stays as it was when it is not to be replaced.
  if (!archive::create_archive_volume(io, options.archive_path, flags)) return;

  if (options.spec_count == 0) {
    options.spec_list.assign(1, static_cast<char>(DefaultSpecification.size()));
    options.spec_list += DefaultSpecification;
    options.spec_count = 1;
  }

  std::size_t position = 0;
  for (int i = 0; i < options.spec_count && !catalog_full; ++i) {
    std::size_t length = static_cast<unsigned char>(options.spec_list[position]);
    std::string specification = options.spec_list.substr(position + 1, length);
    position += 1 + length;
    Selection selection = split_spec(specification);
    switch (selection.result) {
      case SplitResult::Ok:
        if (!platform::directory_exists(selection.walk_path)) {
          platform::last_error = platform::NoError;
          report_not_found(specification);
          break;
        }
        write_directory_heading(selection.walk_path);
        matched_count = 0;
        walk_specification(selection);
        if (platform::last_error != platform::NoError) {
          // A folder that cannot be searched is named like one below it;
          // the other typed file names and the tail still follow.
          stop_when_out_of_handles(platform::last_error);
          platform::last_error = platform::NoError;
          platform::note_failed_path("");
          app::report_passed_over("nicht lesbar", selection.walk_path);
          break;
        }
        // Told like zip and tar do, also for a pattern and for the default
        // "every file here": a mistyped name, or a run in the wrong folder,
        // must not pass for an archive that holds what was asked for.
        if (matched_count == 0 && !options.abort_requested) report_not_found(specification);
        break;
      case SplitResult::NotFound:
        report_not_found(specification);
        break;
      case SplitResult::NameTooLong:
        app::report_passed_over("Name zu lang", selection.walk_path);
        break;
      case SplitResult::PathTooLong:
        app::report_passed_over("Pfad zu lang", selection.walk_path);
        break;
    }
  }
  archive::flush_tail(io, archive::catalog);
}

void reset_creation() {
  last_directory.clear();
  current_coding = engine::Text;
  catalog_full = false;
  reset_selection();
}

}  // namespace create
