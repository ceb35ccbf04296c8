// The real binary extracting into Linux trees where something stands in the
// way: folders a user without privileges may not search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

const std::string Question = "bereits vorhanden! \xC3\x9C""berschreiben?";

// A folder that may be listed but not searched (mode 0666) hides whether a
// file stands in it: that is no existing file to ask about (an ended input
// used to keep it "for ever" and pass every later file over without a
// word), and nothing can be made there. The run ends with Fehler 5 naming
// the first file, before anything is asked or written.
TEST(ExtractionObstacles, AFolderThatCannotBeSearchedEndsTheRunWithoutAQuestion) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string keys;
    std::string failed;  // below the temporary folder
  };
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\FLACH"}, "", top / "SRC", -1}).status, 0);
  ASSERT_EQ(support::run_vorlux({{"..\\BAUM", "-r", "-v"}, "", top / "SRC", -1}).status, 0);
  // The stored tree's folders below OUT, made before the run: the last one
  // may not be searched.
  std::string stored = support::dos_path(top / "SRC").substr(3);
  std::replace(stored.begin(), stored.end(), '\\', '/');
  fs::create_directories(top / ("OUT/" + stored));
  fs::create_directories(top / "ZU");
  chmod(top.path().c_str(), 0777);
  chmod((top / "ZU").c_str(), 0666);
  chmod((top / ("OUT/" + stored)).c_str(), 0666);
  const Case cases[] = {
      {"target", {"FLACH", "-eZU"}, "", "ZU/A.TXT"},
      {"target_below", {"FLACH", "-eZU/NEU"}, "jjj", "ZU/NEU/A.TXT"},
      {"answer_never", {"FLACH", "-eZU"}, "e", "ZU/A.TXT"},
      {"stored_tree", {"..\\BAUM", "-e"}, "", "OUT/" + stored + "/A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string where = c.arguments[0] == "FLACH" ? top.path() : top / "OUT";
    support::RunResult result;
    if (!support::run_vorlux_unprivileged({c.arguments, c.keys, where, -1}, result)) {
      GTEST_SKIP() << "running as root and cannot drop privileges: " << result.errors;
    }
    EXPECT_EQ(result.status, 2) << result.output << result.errors;
    EXPECT_EQ(result.output.find(Question), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Fehler 5: Zugriff verweigert: " + support::dos_path(top / c.failed) + "."),
              std::string::npos)
        << result.output;
  }
}

}  // namespace
}  // namespace read_test
