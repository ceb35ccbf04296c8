/*
 * Runs the reading driver in-process: SetUp resets volume state and remembered folders, installs
 * the in-memory drive and lends the engine a static work buffer; run parses, reads and finishes
 * inside run_status.
 */
#include "read/reading_fixture.h"

#include <array>
#include <cstdio>

#include "app/program.h"
#include "archive/volume_io.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "read/read.h"

namespace read_test {

const std::string LineEnd = "\n\r\n";

const std::string Notice =
    "ACHTUNG:  Dieses Archiv  besteht aus  mehreren Disketten.  'Vorlux' ben\x94""tigt          "
    "zuerst die  letzte Archivdiskette (h\x94""chste Nummer).  Wechseln Sie also          "
    "wenn n\x94""tig die Diskette und best\x84""tigen Sie mit [Return]...";

namespace {
std::array<uint8_t, engine::WorkBufferSize> work_buffer;
}

void ReadingTest::SetUp() {
  DialogueTest::SetUp();
  archive::reset_volume_io();
  reading::forget_used_folders();
  platform::install_file_system(&files);
  app::work_buffer = work_buffer.data();
}

void ReadingTest::TearDown() {
  archive::reset_volume_io();
  DialogueTest::TearDown();
}

// Tears down first, then replaces the doubles, so that SetUp installs the fresh files object.
void ReadingTest::restart() {
  TearDown();
  files = MemoryFiles();
  console.clear();
  keyboard = support::ScriptedKeyboard();
  SetUp();
}

int ReadingTest::run(const std::vector<std::string>& parameters) {
  return support::run_status([&] {
    app::parse_command_line(parameters);
    reading::read_archive();
    app::finish_run();
  });
}

void ReadingTest::put_volumes(const std::string& base, const std::vector<std::string>& volumes) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    char number[24];
    // For example, i = 0 gives ".001".
    std::snprintf(number, sizeof number, ".%03zu", i + 1);
    files.put("C:\\WORK\\" + base + number, volumes[i]);
  }
}

int occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one byte on, so overlapping occurrences count: "aa" in "aaa" gives 2.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace read_test
