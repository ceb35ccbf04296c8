// The real binary on archives the format allows but Vorlux's own creation
// never makes: the DOS program's, and any other faithful writer's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "read/archive_builder.h"
#include "read/reading_fixture.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

// A password typed on a German DOS keyboard holds "§", the code 0x15 (the
// screen font draws the codes below 0x20 as such characters). Typed as
// "§" it was refused as a character code page 437 lacks ("Unzulässiges
// Zeichen im Parameter"): such an archive could not be opened at all.
TEST(OtherWriters, PasswordWithACharacterOfTheCodesBelowSpace) {
  support::TempDir top;
  ArchiveBuilder archive;
  archive.file("A.TXT", "geheim").password("Geheim\x15");
  top.write("DOS.VLX", archive.bytes());
  for (const char* option : {"-i", "-t", "-e"}) {
    SCOPED_TRACE(option);
    support::RunResult run = support::run_vorlux({{"DOS", option, "-pGeheim\xC2\xA7"}, "", top.path(), -1});
    EXPECT_EQ(run.status, 0) << run.output;
  }
  EXPECT_EQ(top.read("A.TXT"), "geheim");
  support::RunResult wrong = support::run_vorlux({{"DOS", "-i", "-pGeheim\xC2\xB6"}, "", top.path(), -1});
  EXPECT_EQ(wrong.status, 2) << wrong.output;
  EXPECT_NE(wrong.output.find("Fehlendes oder falsches Passwort!"), std::string::npos) << wrong.output;

  // Made here with it, the archive carries the DOS program's bytes.
  support::RunResult made = support::run_vorlux({{"NEU", "A.TXT", "-pGeheim\xC2\xA7"}, "", top.path(), -1});
  ASSERT_EQ(made.status, 0) << made.output;
  std::string bytes = top.read("NEU.VLX");
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(bytes.substr(bytes.size() - 14), archive.bytes().substr(archive.bytes().size() - 14));
  // In a file specification it stays a character no DOS name holds.
  support::RunResult named = support::run_vorlux({{"NEU2", "\xC2\xA7.TXT"}, "", top.path(), -1});
  EXPECT_EQ(named.status, 2) << named.output;
}

}  // namespace
}  // namespace read_test
