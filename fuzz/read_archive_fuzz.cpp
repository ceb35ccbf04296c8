// The reading driver (open, then list or extract) on an arbitrary archive
// over the in-memory drive of the reading tests.
//
// Whatever the archive holds, the run must end (the fuzzer's time-out
// catches a hang), stay inside its buffers, and write nothing outside the
// place the command line names: nothing at all when listing or testing,
// only below C:\WORK when extracting into the stored directories or
// rescuing, only below C:\WORK\OUT with a target; the archive's volumes
// stay as they were unless an extraction was allowed to replace them (a
// rescue never may).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "engine/engine.h"
#include "fuzz_input.h"
#include "platform/console.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "read/memory_files.h"
#include "read/read.h"
#include "read_input.h"

namespace {

struct RunEnded {
  int status;
};

void throw_run_ended(int status) { throw RunEnded{status}; }

struct SilentConsole : platform::ConsoleDevice {
  void put(std::string_view) override {}
  void move_to_column(int, int) override {}
};

// Keys from the input, then the end of input. Esc is waiting when it is
// the next key, so that the polls between blocks can see it.
struct ScriptKeyboard : platform::KeyboardDevice {
  std::string keys;
  std::size_t next = 0;
  int read_key() override {
    return next < keys.size() ? static_cast<unsigned char>(keys[next++]) : platform::KeyEnd;
  }
  bool key_waiting() override { return next < keys.size() && keys[next] == platform::KeyEsc; }
};

std::array<uint8_t, engine::WorkBufferSize> work_buffer;

bool decode(fuzz::FuzzInput& in, fuzz::ReadCase& c) {
  c.action = in.byte();
  if (c.action >= fuzz::ActionCount) return false;
  uint8_t layout = in.byte();
  std::size_t volume_count = (layout & 3) + 1;
  c.has_password = (layout & 4) != 0;
  c.keys = in.take(in.byte() & 0x0F);
  if (c.has_password) c.password = in.take(in.byte() & 0x0F);
  for (std::size_t i = 1; i < volume_count; ++i) c.volumes.push_back(in.take(in.word()));
  c.volumes.push_back(in.rest());
  return true;
}

std::string volume_path(std::size_t index, std::size_t count) {
  if (count == 1) return "C:\\WORK\\FUZZ.VLX";
  char name[32];
  std::snprintf(name, sizeof name, "C:\\WORK\\FUZZ.%03zu", index + 1);
  return name;
}

bool below(const std::string& path, const std::string& folder) { return path.compare(0, folder.size(), folder) == 0; }

[[noreturn]] void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "%s: %s\n", what, path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in{data, size};
  fuzz::ReadCase c;
  if (!decode(in, c)) return -1;  // not worth keeping in the corpus

  read_test::MemoryFiles files;
  files.directories.insert("C:\\WORK\\OUT");
  std::map<std::string, std::string> volumes;
  for (std::size_t i = 0; i < c.volumes.size(); ++i) {
    volumes[volume_path(i, c.volumes.size())] = c.volumes[i];
    files.put(volume_path(i, c.volumes.size()), c.volumes[i]);
  }
  const std::set<std::string> directories_before = files.directories;

  std::vector<std::string> parameters{volume_path(c.volumes.size() - 1, c.volumes.size())};
  const bool into_target = c.action == fuzz::ExtractIntoTarget || c.action == fuzz::RescueIntoTarget;
  const bool writes_nothing = c.action == fuzz::List || c.action == fuzz::Test;
  const std::string allowed = into_target ? "C:\\WORK\\OUT\\" : "C:\\WORK\\";
  switch (c.action) {
    case fuzz::List: parameters.push_back("-i"); break;
    case fuzz::Extract: parameters.push_back("-e"); break;
    case fuzz::ExtractIntoTarget: parameters.push_back("-eOUT"); break;
    case fuzz::Test: parameters.push_back("-t"); break;
    case fuzz::Rescue: parameters.push_back("-w"); break;
    case fuzz::RescueIntoTarget:
      parameters.push_back("-w");
      parameters.push_back("-eOUT");
      break;
  }
  if (c.has_password) parameters.push_back("-p" + c.password);

  SilentConsole console;
  ScriptKeyboard keyboard;
  keyboard.keys = c.keys;
  app::reset_options();
  platform::last_error = 0;
  platform::take_io_result();
  archive::reset_volume_io();
  archive::catalog.length = 0;
  platform::set_cursor_column(0);
  platform::install_console(&console);
  platform::install_keyboard(&keyboard);
  platform::install_exit_hook(&throw_run_ended);
  platform::install_file_system(&files);
  app::work_buffer = work_buffer.data();

  try {
    app::parse_command_line(parameters);
    reading::read_archive();
    app::finish_run();
  } catch (const RunEnded&) {
  }

  archive::reset_volume_io();
  platform::install_file_system(nullptr);
  platform::install_exit_hook(nullptr);
  platform::install_keyboard(nullptr);
  platform::install_console(nullptr);

  // Only an extraction into C:\WORK may replace a volume (after its question).
  const bool may_replace_volumes = c.action == fuzz::Extract;
  for (const auto& [path, file] : files.files) {
    auto volume = volumes.find(path);
    if (volume != volumes.end()) {
      if (!may_replace_volumes && file.bytes != volume->second) fail("a volume was changed", path);
      continue;
    }
    if (writes_nothing) fail("listing or testing created a file", path);
    if (!below(path, allowed)) fail("file written outside the target", path);
  }
  if (!may_replace_volumes)
    for (const auto& [path, bytes] : volumes)
      if (!files.has_file(path)) fail("a volume is gone", path);
  for (const std::string& directory : files.directories) {
    if (directories_before.count(directory)) continue;
    if (writes_nothing) fail("listing or testing made a directory", directory);
    if (!below(directory + "\\", allowed)) fail("directory made outside the target", directory);
  }
  return 0;
}
