// Creation runs of the real binary beside a real pseudo-terminal: the
// question asked while the output goes to a log, and the progress dots on
// a screen of 80 columns.
#include <gtest/gtest.h>

#include <string>

#include "create/archive_view.h"
#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"
#include "support/tmux_screen.h"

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

// The rows of a file's progress as the screen shows them: the name's row
// with dots from column 28 to the edge, every further row with dots from
// column 28, and on the last row the percentage at column 25.
void expect_progress_rows(const std::vector<std::string>& rows, const std::string& name, std::size_t width) {
  std::size_t first = 0;
  while (first < rows.size() && rows[first].rfind("komprimiere " + name, 0) != 0) ++first;
  ASSERT_LT(first, rows.size());
  std::size_t last = first;
  while (last + 1 < rows.size() && !rows[last + 1].empty()) ++last;
  ASSERT_GE(last - first, 2u) << "the dots take several rows";
  const std::string blank28(28, ' ');
  for (std::size_t r = first; r < last; ++r) {
    const std::string& row = rows[r];
    ASSERT_EQ(row.size(), width) << r;
    if (r > first) {
      EXPECT_EQ(row.substr(0, 28), blank28) << r;
    }
    EXPECT_EQ(row.substr(28), std::string(width - 28, '.')) << r;
  }
  const std::string& end = rows[last];
  ASSERT_GE(end.size(), 29u);
  EXPECT_EQ(end.substr(0, 25), std::string(25, ' ')) << end;
  // Right-aligned in two places; "100%" covers the first dot.
  std::size_t percent_end = end.find('%');
  ASSERT_TRUE(percent_end == 27 || percent_end == 28) << end;
  std::string percent = end.substr(25, percent_end - 25);
  EXPECT_TRUE(percent == "100" || (percent[1] >= '0' && percent[1] <= '9')) << end;
  EXPECT_EQ(end.substr(percent_end + 1), std::string(end.size() - percent_end - 1, '.')) << end;
}

// A text of 2 MB (about 170 dots) in an 80-column terminal; it packs to
// almost nothing, so the percentage is 100.
TEST(CreateBesideATerminal, DotsWrapToColumn28AndThePercentageStandsOnTheCursorsRow) {
  TempDir dir;
  dir.write("BIG.TXT", support::text_of(2000000));
  support::TmuxScreen screen(dir.path(), std::string(VORLUX_BINARY) + " SAVE BIG.TXT; echo ENDE", 80, 25);
  if (!screen.available()) GTEST_SKIP() << screen.why();
  ASSERT_TRUE(screen.await("ENDE"));
  std::vector<std::string> rows = screen.rows();
  std::string shown;
  for (const std::string& row : rows) shown += row + "\n";
  SCOPED_TRACE(shown);
  expect_progress_rows(rows, "BIG.TXT", 80);
}

// The terminal is made narrower while the program waits for an answer: the
// dots follow the new width (SIGWINCH).
TEST(CreateBesideATerminal, DotsFollowTheTerminalsNewWidth) {
  TempDir dir;
  dir.write("BIG.TXT", support::text_of(2000000));
  dir.write("SAVE.VLX", "old archive");
  support::TmuxScreen screen(dir.path(), std::string(VORLUX_BINARY) + " SAVE BIG.TXT; echo ENDE", 80, 25);
  if (!screen.available()) GTEST_SKIP() << screen.why();
  ASSERT_TRUE(screen.await("(j/n)"));
  screen.resize(60, 25);
  screen.type("j");
  ASSERT_TRUE(screen.await("ENDE"));
  std::vector<std::string> rows = screen.rows();
  std::string shown;
  for (const std::string& row : rows) shown += row + "\n";
  SCOPED_TRACE(shown);
  expect_progress_rows(rows, "BIG.TXT", 60);
}

// TERM=dumb (an editor's shell window) would show a cursor sequence as its
// characters: there a move to the right is blanks and one to the left is
// left out, as in a log.
TEST(CreateBesideATerminal, ADumbTerminalGetsNoCursorSequences) {
  TempDir dir;
  dir.write("A.TXT", support::text_of(3000));
  support::TerminalSetup setup;
  setup.directory = dir.path();
  setup.environment = {"TERM=dumb"};
  support::Terminal create(VORLUX_BINARY, {"SAVE", "A.TXT"}, setup);
  EXPECT_EQ(create.wait_for_end(), 0);
  support::Terminal list(VORLUX_BINARY, {"SAVE", "-i"}, setup);
  EXPECT_EQ(list.wait_for_end(), 0);
  EXPECT_EQ(create.output().find('\x1b'), std::string::npos) << create.output();
  EXPECT_EQ(list.output().find('\x1b'), std::string::npos) << list.output();
  EXPECT_NE(create.output().find("\nkomprimiere A.TXT" + std::string(11, ' ') + "."), std::string::npos)
      << create.output();
  EXPECT_NE(list.output().find("\nA.TXT" + std::string(7, ' ')), std::string::npos) << list.output();
}

// In a log the dots of the same file stay on one long line, whatever the
// width of a terminal nearby.
TEST(CreateBesideATerminal, InALogTheDotsStayOnOneLine) {
  TempDir dir;
  dir.write("BIG.TXT", support::text_of(2000000));
  support::RunResult run = support::run_vorlux({{"SAVE", "BIG.TXT"}, "", dir.path(), -1});
  ASSERT_EQ(run.status, 0);
  std::size_t start = run.output.find("\nkomprimiere BIG.TXT");
  ASSERT_NE(start, std::string::npos) << run.output;
  std::size_t end = run.output.find('\n', start + 1);
  std::string line = run.output.substr(start + 1, end - start - 1);
  ASSERT_GT(line.size(), 28u + 100u) << line;
  EXPECT_EQ(line.substr(28, line.size() - 28 - 4), std::string(line.size() - 28 - 4, '.')) << line;
  EXPECT_EQ(line.substr(line.size() - 4), "100%") << line;
}

// Esc and J typed together while A.TXT is compressed: Esc asks, J answers
// yes. (Taken as one key sequence they would do nothing.) The keys are
// typed as soon as the program reads keys, before or during A.TXT.
TEST(CreateBesideATerminal, EscFollowedAtOnceByJAborts) {
  TempDir dir;
  dir.write("A.TXT", support::text_of(2000000));
  dir.write("B.TXT", "b");
  support::Terminal terminal(VORLUX_BINARY, {"SAVE"}, dir.path());
  terminal.type("\x1bJ");
  ASSERT_TRUE(terminal.await("Abbrechen? (j/n)"));
  EXPECT_EQ(terminal.wait_for_end(), 0);
  EXPECT_EQ(terminal.output().find("komprimiere B.TXT"), std::string::npos) << terminal.output();
  create_test::ArchiveView view = create_test::view_archive(dir.read("SAVE.VLX"));
  ASSERT_TRUE(view.valid);
  EXPECT_TRUE(view.files.empty());
}

}  // namespace
