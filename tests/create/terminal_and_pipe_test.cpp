// Creation runs of the real binary beside a real pseudo-terminal: the
// question asked while the output goes to a log, and the progress dots on
// a screen of 80 columns.
#include <gtest/gtest.h>

#include <string>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace {

using support::TempDir;

// `vorlux save > log` at a terminal: the question goes into the log and is
// shown on the terminal too, where the key comes from.
TEST(CreateBesideATerminal, QuestionWithOutputInALogIsShownOnTheTerminal) {
  TempDir dir;
  dir.write("A.TXT", "a");
  dir.write("SAVE.VLX", "old archive");
  support::TerminalSetup setup;
  setup.directory = dir.path();
  setup.output_file = dir / "LOG.TXT";
  support::Terminal terminal(VORLUX_BINARY, {"SAVE", "A.TXT"}, setup);
  ASSERT_TRUE(terminal.await("ACHTUNG: Das Archiv existiert bereits! \xC3\x9C""berschreiben? (j/n)\a"));
  terminal.type("j");
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(terminal.rest(), "\n");  // nothing else on the terminal
  std::string log = dir.read("LOG.TXT");
  EXPECT_NE(log.find("\n\nACHTUNG: Das Archiv existiert bereits! \xC3\x9C""berschreiben? (j/n)\a\n\nVerzeichnis "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\nkomprimiere A.TXT"), std::string::npos) << log;
  EXPECT_NE(dir.read("SAVE.VLX"), "old archive");
}

}  // namespace
