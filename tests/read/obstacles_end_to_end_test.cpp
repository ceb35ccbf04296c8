// The real binary extracting into Linux trees where something stands in the
// way: folders a user without privileges may not search, pipes.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/samples.h"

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

// The other way round: a link whose target lies in such a folder stands
// under the name all the same. It is asked about like any existing file,
// and "n" keeps it while the run goes on.
TEST(ExtractionObstacles, ALinkIntoAFolderThatCannotBeSearchedIsAskedAbout) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\FLACH"}, "", top / "SRC", -1}).status, 0);
  top.write("ZU/ZIEL.TXT", "Ziel");
  fs::create_directories(top / "OUT");
  fs::create_symlink("../ZU/ZIEL.TXT", top / "OUT/A.TXT");
  chmod(top.path().c_str(), 0755);
  chmod((top / "OUT").c_str(), 0777);
  chmod((top / "ZU").c_str(), 0666);
  support::RunResult result;
  if (!support::run_vorlux_unprivileged({{"..\\FLACH", "-e"}, "n", top / "OUT", -1}, result)) {
    GTEST_SKIP() << "running as root and cannot drop privileges: " << result.errors;
  }
  chmod((top / "ZU").c_str(), 0755);
  EXPECT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find("A.TXT " + Question), std::string::npos) << result.output;
  EXPECT_TRUE(fs::is_symlink(top / "OUT/A.TXT"));
  EXPECT_EQ(top.read("ZU/ZIEL.TXT"), "Ziel");
  EXPECT_EQ(top.read("OUT/B.TXT"), "neu B");
}

// A pipe under the name of an entry, or under the archive's, is looked at
// but never opened, not even to see whether it is a file: opening its
// reading end let a writer waiting at it go on, into a pipe nobody reads
// (and a device may act on being opened). inotify sees every open.
TEST(ExtractionObstacles, APipeUnderTheNameIsNeverOpened) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string pipe;  // below OUT
  };
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  const Case cases[] = {
      {"entry", {"..\\ARCH", "-e"}, "B.TXT"},
      {"archive", {"ROHR.VLX", "-i"}, "ROHR.VLX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top / "OUT");
    fs::create_directories(top / "OUT");
    std::string pipe = top / ("OUT/" + c.pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
    support::RunResult result = support::run_vorlux({c.arguments, "", top / "OUT", -1});
    char events[4096];
    EXPECT_LT(read(watch, events, sizeof events), 0) << "the pipe was opened";
    close(watch);
    // Not a file of the drive: Fehler 5 when the entry is to take its
    // place, Fehler 2 for the archive; the pipe stays.
    EXPECT_EQ(result.status, 2) << result.output;
    struct stat info;
    ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
  }
}

// What stands under an entry's name without being a file or a folder
// (a dangling link, a pipe) cannot be replaced: it is reported before the
// entry is expanded, as a read-only file is, not after the whole file has
// been written beside it; the files before it are extracted.
TEST(ExtractionObstacles, NoFileUnderTheNameIsReportedBeforeAnythingIsWritten) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", support::noise(200000, 5));
  top.write("SRC/C.TXT", "neu C");
  ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
  for (const char* kind : {"dangling_link", "pipe"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(top / "OUT");
    fs::create_directories(top / "OUT");
    std::string in_the_way = top / "OUT/B.TXT";
    if (std::string(kind) == "pipe") {
      ASSERT_EQ(mkfifo(in_the_way.c_str(), 0644), 0);
    } else {
      fs::create_symlink("NIRGENDS", in_the_way);
    }
    support::RunResult result = support::run_vorlux({{"..\\ARCH", "-e"}, "", top / "OUT", -1});
    EXPECT_EQ(result.status, 2) << result.output;
    EXPECT_NE(result.output.find("Fehler 5: Zugriff verweigert: " + support::dos_path(top / "OUT/B.TXT") + "."),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("entpacke B.TXT"), std::string::npos) << result.output;
    EXPECT_EQ(top.read("OUT/A.TXT"), "neu A");
    EXPECT_FALSE(fs::exists(top / "OUT/C.TXT"));
    // Nothing else was left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(top / "OUT"), fs::directory_iterator()), 2);
  }
}

// A run that has used up its file handles cannot tell whether a name is
// free: that is no file to ask about (an ended input passed every file over
// as "bereits vorhanden", a "j" met Fehler 4 only then), and nothing could
// be made under it. The run ends with Fehler 4 before anything is asked.
TEST(ExtractionObstacles, NoFileHandleLeftEndsTheRunWithoutAQuestion) {
  if (support::sanitized_build()) GTEST_SKIP() << "the sanitizers' own checks need free file handles";
  support::TempDir top;
  top.write("SRC/A.TXT", "neu A");
  top.write("SRC/B.TXT", "neu B");
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  fs::create_directories(top / "OUT");
  // Standard input, output and error and the archive: nothing more opens.
  constexpr long Handles = 4;
  for (const char* option : {"-e", "-w"}) {
    for (const char* keys : {"", "j"}) {
      SCOPED_TRACE(std::string(option) + " keys '" + keys + "'");
      support::RunResult result = support::run_vorlux({{"..\\SAVE", option}, keys, top / "OUT", -1, Handles});
      EXPECT_EQ(result.status, 2) << result.output << result.errors;
      EXPECT_NE(result.output.find("Fehler 4: Zuviele Dateien ge\xC3\xB6""ffnet."), std::string::npos)
          << result.output;
      EXPECT_EQ(result.output.find("vorhanden"), std::string::npos) << result.output;
      EXPECT_TRUE(fs::is_empty(top / "OUT"));
    }
  }
}

}  // namespace
}  // namespace read_test
