// Extraction runs of the real binary that are interrupted, or that meet the
// archive itself among its entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <set>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

// Ctrl-C while a large file is extracted, at a sure moment in its middle:
// the request for its next volume. Nothing half written under its name, a
// file it was to replace as it was, the file extracted before it whole.
// A kill that cannot be caught leaves nothing at all of a new file either:
// it has no name until it is whole.
TEST(InterruptedExtraction, CtrlCLeavesNoHalfWrittenFile) {
  support::TempDir top;
  const std::string big = support::noise(3 << 20, 3);
  top.write("SRC/A.TXT", support::text_of(5000));
  top.write("SRC/GROSS.DAT", big);
  fs::create_directories(top / "VOL");
  ASSERT_EQ(support::run_vorlux({{"..\\VOL\\SAVE"}, "", top / "SRC", 1 << 20}).status, 0);
  std::string last = *names_in(top / "VOL").rbegin();
  ASSERT_NE(last, "SAVE.001");

  struct Case {
    bool replacing;
    int signal_number;
  };
  for (Case c : {Case{false, SIGINT}, Case{true, SIGINT}, Case{false, SIGKILL}}) {
    const bool replacing = c.replacing;
    SCOPED_TRACE(std::string(replacing ? "replacing an older file" : "a new file") +
                 (c.signal_number == SIGKILL ? ", killed" : ", Ctrl-C"));
    fs::remove_all(top / "OUT");
    fs::create_directories(top / "OUT");
    // Elsewhere a kill leaves the new file's hidden temporary name behind.
    if (c.signal_number == SIGKILL && !support::folder_takes_unnamed_files(top / "OUT")) continue;
    if (replacing) top.write("OUT/GROSS.DAT", "die alte Fassung");
    support::Terminal run(VORLUX_BINARY, {"..\\VOL\\" + last, "-e"}, top / "OUT");
    ASSERT_TRUE(run.await("mit [Return]..."));
    run.type("\r");
    ASSERT_TRUE(run.await("Bitte erste Archivdiskette einlegen"));
    run.type("\r");
    if (replacing) {
      ASSERT_TRUE(run.await("niE "));
      run.type("j");
    }
    ASSERT_TRUE(run.await("entpacke GROSS.DAT"));
    ASSERT_TRUE(run.await("Bitte 2. Archivdiskette einlegen"));
    if (c.signal_number == SIGINT) {
      run.type("\x03");
    } else {
      run.send_signal(c.signal_number);
    }
    EXPECT_EQ(run.wait_for_end(), 128 + c.signal_number);
    std::set<std::string> expected = {"A.TXT"};
    if (replacing) expected.insert("GROSS.DAT");
    EXPECT_EQ(names_in(top / "OUT"), expected);
    EXPECT_TRUE(top.read("OUT/A.TXT") == support::text_of(5000));
    if (replacing) {
      EXPECT_EQ(top.read("OUT/GROSS.DAT"), "die alte Fassung");
    }
  }
}

// "printf I | vorlux SAVE.VLX -e" where the archive holds an older
// SAVE.VLX: the archive being read is passed over by name, whatever the
// answer, and the entries after it come out whole.
// A signal in the middle of an extraction whose log goes into a file: the
// log is written in blocks, and what waited of it went with the run, so
// that the last files extracted were named nowhere. Now the log names
// every file that is there.
TEST(InterruptedExtraction, LogInAFileNamesEveryFileThatIsThere) {
  support::TempDir top;
  for (int i = 0; i < 1500; ++i) top.write("SRC/F" + std::to_string(i) + ".TXT", support::text_of(60 + i % 50));
  ASSERT_EQ(support::run_vorlux({{"../SAVE"}, "", top / "SRC", -1}).status, 0);
  fs::create_directories(top / "OUT");
  const std::string log_path = top / "LOG";
  int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(log, 0);
  const std::string out = top / "OUT";
  int no_keys = open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = support::start_vorlux({"../SAVE", "-e"}, out, no_keys, log);
  close(no_keys);
  close(log);
  // The first block of the log is out: the run is in its middle.
  int status = 0;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::file_size(log_path) < 8192 && waitpid(pid, &status, WNOHANG) == 0 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGTERM);
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run ended before the signal";
  const std::string logged = support::read_file(log_path);
  std::set<std::string> there = names_in(out);
  EXPECT_GT(there.size(), 0u);
  for (const std::string& name : there) {
    EXPECT_NE(logged.find("entpacke " + name + " "), std::string::npos) << name << " is there but named nowhere";
  }
}

// Signals in the middle of an extraction that replaces many small files:
// their temporary files were left behind whenever the signal came just
// after one was made (its making takes most of the time of a small file),
// before it was enrolled for removal. Rounds with the signal at several
// points; not one may leave a hidden file, and each file is the old one or
// the new one, whole.
TEST(InterruptedExtraction, NoTemporaryFileOfAReplacedFileIsLeft) {
  support::TempDir top;
  constexpr int Files = 1500;
  auto content = [](int i) { return support::text_of(60 + i % 50); };
  for (int i = 0; i < Files; ++i) top.write("SRC/F" + std::to_string(i) + ".TXT", content(i));
  ASSERT_EQ(support::run_vorlux({{"../SAVE"}, "", top / "SRC", -1}).status, 0);
  top.write("KEYS", "i");
  const std::string out = top / "OUT";
  const std::string log_path = top / "LOG";
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all(out);
    for (int i = 0; i < Files; ++i) top.write("OUT/F" + std::to_string(i) + ".TXT", "alt");
    int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int keys = open((top / "KEYS").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(log, 0);
    ASSERT_GE(keys, 0);
    pid_t pid = support::start_vorlux({"../SAVE", "-e"}, out, keys, log);
    close(keys);
    close(log);
    // Blocks of the log are out: the run is in its middle.
    const uintmax_t logged = 8192u * static_cast<uintmax_t>(round);
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (fs::file_size(log_path) < logged && waitpid(pid, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run ended before the signal";
    std::set<std::string> there = names_in(out);
    EXPECT_EQ(there.size(), static_cast<std::size_t>(Files));
    for (const std::string& name : there) EXPECT_NE(name[0], '.') << name << " was left behind";
    int replaced = 0;
    for (int i = 0; i < Files; ++i) {
      std::string now = top.read("OUT/F" + std::to_string(i) + ".TXT");
      if (now != "alt") {
        EXPECT_TRUE(now == content(i)) << "F" << i;
        ++replaced;
      }
    }
    EXPECT_GT(replaced, 0);
  }
}

TEST(ArchiveHoldingItsOwnName, TheArchiveBeingReadIsNeverReplaced) {
  support::TempDir top;
  top.write("SRC/A.TXT", support::text_of(3000));
  top.write("SRC/SAVE.VLX", "ein altes Archiv");
  top.write("SRC/ZULETZT.TXT", support::text_of(4000) + "z");
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  const std::string archive = top.read("SAVE.VLX");

  for (const char* answer : {"I", "jjj", ""}) {
    SCOPED_TRACE(std::string("answers: ") + answer);
    fs::remove(top / "A.TXT");
    fs::remove(top / "ZULETZT.TXT");
    support::RunResult result = support::run_vorlux({{"SAVE.VLX", "-e"}, answer, top.path(), -1});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("\xC3\x9C""bergangen (das gelesene Archiv): SAVE.VLX"), std::string::npos)
        << result.output;
    EXPECT_TRUE(top.read("SAVE.VLX") == archive);
    EXPECT_TRUE(top.read("A.TXT") == support::text_of(3000));
    EXPECT_TRUE(top.read("ZULETZT.TXT") == support::text_of(4000) + "z");
  }
}

// The same for a volume of an archive on several volumes: an entry named
// like a later volume does not replace it.
TEST(ArchiveHoldingItsOwnName, NoVolumeIsReplaced) {
  support::TempDir top;
  top.write("SRC/SAVE.003", "alt");
  top.write("SRC/VIEL.DAT", support::noise(150000, 2));
  fs::create_directories(top / "VOL");
  support::RunSpec create{{"..\\VOL\\SAVE"}, "", top / "SRC", 40000};
  ASSERT_EQ(support::run_vorlux(create).status, 0);
  std::set<std::string> volumes = names_in(top / "VOL");
  ASSERT_TRUE(volumes.count("SAVE.003"));
  std::string last = *volumes.rbegin();
  const std::string third = top.read("VOL/SAVE.003");
  support::RunResult result = support::run_vorlux({{last, "-e"}, "I", top / "VOL", -1});
  EXPECT_EQ(result.status, 1) << result.output;
  EXPECT_NE(result.output.find("(das gelesene Archiv): SAVE.003"), std::string::npos) << result.output;
  EXPECT_TRUE(top.read("VOL/SAVE.003") == third);
  EXPECT_TRUE(top.read("VOL/VIEL.DAT") == support::noise(150000, 2));
}

}  // namespace
}  // namespace read_test
