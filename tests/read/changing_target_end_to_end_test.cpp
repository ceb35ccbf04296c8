// Extraction runs of the real binary whose target changes under them: held
// at a question in a real pseudo-terminal while another program moves or
// removes the folder the files go into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

// The target the run has put files into is moved away or removed while the
// overwrite question of a later file waits. The run used to make the folder
// anew and put the files that followed there, apart from the ones before,
// and end with status 0; now it is not made anew, as the working directory
// is not: "Fehler 3: Pfad nicht gefunden", status 2.
TEST(ChangingTarget, ATargetThatWentUnderTheRunIsNotMadeAnew) {
  struct Case {
    const char* name;
    const char* working;  // the run's working directory, below the temporary folder
    std::string target;   // as typed
    bool moved;           // moved to ZIEL2 rather than removed
    std::string below = "";  // the files go into this folder below ZIEL
  };
  support::TempDir top;
  top.write("SRC/A.TXT", support::text_of(3000));
  top.write("SRC/B.TXT", "neu B");
  top.write("SRC/C.TXT", "neu C");
  ASSERT_EQ(support::run_vorlux({{"SAVE"}, "", top / "SRC", -1}).status, 0);
  const Case cases[] = {
      {"moved", "SRC", top / "ZIEL", true},
      {"removed", "SRC", top / "ZIEL", false},
      {"moved_below_the_working_directory", ".", "ZIEL", true},
      {"the_folder_above_it_moved", "SRC", top / "ZIEL/SUB", true, "/SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top / "ZIEL2");
    top.write("ZIEL" + c.below + "/B.TXT", "alt B");
    support::TerminalSetup wide;
    wide.directory = top / c.working;
    wide.columns = 200;
    support::Terminal run(VORLUX_BINARY, {"-e" + c.target, top / "SRC/SAVE"}, wide);
    ASSERT_TRUE(run.await("B.TXT bereits vorhanden! \xC3\x9C""berschreiben?"));
    if (c.moved) {
      fs::rename(top / "ZIEL", top / "ZIEL2");
    } else {
      fs::remove_all(top / "ZIEL");
    }
    run.type("J");
    EXPECT_EQ(run.wait_for_end(), 2) << run.output();
    EXPECT_NE(run.output().find("Fehler 3: Pfad nicht gefunden."), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("entpacke C.TXT"), std::string::npos) << run.output();
    EXPECT_FALSE(fs::exists(top / "ZIEL"));
    if (c.moved) {
      EXPECT_TRUE(top.read("ZIEL2" + c.below + "/A.TXT") == support::text_of(3000));
      EXPECT_EQ(top.read("ZIEL2" + c.below + "/B.TXT"), "alt B");  // the run ended before replacing it
    }
  }
}

}  // namespace
}  // namespace read_test
