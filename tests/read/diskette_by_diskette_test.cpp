// A volume set read diskette by diskette, as from a drive: only the volume
// asked for is in the folder, and each request is answered once the next
// one has been put there in place of the last. A volume that is not there
// is asked for again only when someone answers after the question: keys
// given in advance (`yes j | vorlux ...` has an endless supply) would retry
// the same failure for ever.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

const std::string DoesNotFitLine = "Archiv unvollst\xC3\xA4ndig oder besch\xC3\xA4""digt";

// A running vorlux whose keys are given as its questions show.
class Dialogue {
 public:
  Dialogue(const std::vector<std::string>& arguments, const std::string& directory) {
    int keys[2], log[2];
    if (pipe(keys) != 0 || pipe(log) != 0) throw std::runtime_error("pipe");
    pid_ = support::start_vorlux(arguments, directory, keys[0], log[1]);
    close(keys[0]);
    close(log[1]);
    keys_ = keys[1];
    log_ = log[0];
  }
  ~Dialogue() {
    if (keys_ >= 0) close(keys_);
    if (log_ >= 0) close(log_);
  }

  // Reads the output until `text` stands in it behind what was waited for
  // before. False when the output ended first.
  bool wait_for(const std::string& text) {
    for (;;) {
      std::size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (!read_some()) return false;
    }
  }

  void key(char k) { ASSERT_EQ(write(keys_, &k, 1), 1); }

  // Ends the keys, reads the rest of the output and returns the status.
  int finish() {
    close(keys_);
    keys_ = -1;
    while (read_some()) {
    }
    return support::wait_for(pid_);
  }

  const std::string& output() const { return output_; }

 private:
  bool read_some() {
    char buffer[4096];
    ssize_t n = read(log_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int keys_ = -1;
  int log_ = -1;
  std::string output_;
  std::size_t seen_ = 0;
};

TEST(DisketteByDiskette, OneVolumeAtATimeInTheDriveIsASoundSet) {
  for (const char* option : {"-e", "-t"}) {
    SCOPED_TRACE(option);
    support::TempDir top;
    const std::string eins = support::noise(30000, 1);
    const std::string zwei = support::text_of(20000);
    const std::string drei = support::noise(30000, 2);
    top.write("SRC/EINS.BIN", eins);
    top.write("SRC/ZWEI.TXT", zwei);
    top.write("SRC/DREI.BIN", drei);
    fs::create_directories(top / "STORE");
    support::RunResult created = support::run_vorlux({{"..\\STORE\\SET"}, "", top / "SRC", 30 * 1024});
    ASSERT_EQ(created.status, 0) << created.output;
    ASSERT_TRUE(fs::exists(top / "STORE/SET.003"));
    ASSERT_FALSE(fs::exists(top / "STORE/SET.004"));
    fs::create_directories(top / "DRIVE");
    fs::create_directories(top / "OUT");
    fs::copy_file(top / "STORE/SET.003", top / "DRIVE/SET.003");

    Dialogue run({"../DRIVE/SET.003", option}, top / "OUT");
    ASSERT_TRUE(run.wait_for("mit [Return]...")) << run.output();
    run.key('x');
    std::string in_drive = "SET.003";
    const char* const requests[] = {"Bitte erste Archivdiskette", "Bitte 2. Archivdiskette",
                                    "Bitte 3. Archivdiskette"};
    const char* const volumes[] = {"SET.001", "SET.002", "SET.003"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(run.wait_for(std::string(requests[i]) + " einlegen und [Return] dr\xC3\xBC""cken...")) << run.output();
      fs::remove(top / ("DRIVE/" + in_drive));
      in_drive = volumes[i];
      fs::copy_file(top / ("STORE/" + in_drive), top / ("DRIVE/" + in_drive));
      run.key('x');
    }
    int status = run.finish();
    EXPECT_EQ(status, 0) << run.output();
    EXPECT_EQ(run.output().find(DoesNotFitLine), std::string::npos) << run.output();
    if (std::string(option) == "-e") {
      EXPECT_TRUE(top.read("OUT/EINS.BIN") == eins);
      EXPECT_TRUE(top.read("OUT/ZWEI.TXT") == zwei);
      EXPECT_TRUE(top.read("OUT/DREI.BIN") == drei);
    }
  }
}

// SET.001 to SET.003 in `top`, SET.002 moved away, and the folder OUT.
void make_set_without_second_volume(const support::TempDir& top) {
  top.write("SRC/A.BIN", support::noise(30000, 1));
  top.write("SRC/B.TXT", support::text_of(20000));
  top.write("SRC/C.BIN", support::noise(30000, 2));
  support::RunResult created = support::run_vorlux({{"..\\SET"}, "", top / "SRC", 30 * 1024});
  ASSERT_EQ(created.status, 0) << created.output;
  ASSERT_TRUE(fs::exists(top / "SET.003"));
  ASSERT_FALSE(fs::exists(top / "SET.004"));
  fs::rename(top / "SET.002", top / "ELSEWHERE.002");
  fs::create_directories(top / "OUT");
}

const std::string RetryQuestion = "Wiederholen? (j/n)";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(DisketteByDiskette, AMissingVolumeIsReadWhenPutInPlaceBeforeTheRetry) {
  support::TempDir top;
  make_set_without_second_volume(top);
  Dialogue run({"../SET.003", "-e"}, top / "OUT");
  ASSERT_TRUE(run.wait_for("mit [Return]...")) << run.output();
  run.key('x');
  ASSERT_TRUE(run.wait_for("Bitte erste Archivdiskette")) << run.output();
  run.key('x');
  ASSERT_TRUE(run.wait_for("Bitte 2. Archivdiskette")) << run.output();
  run.key('x');
  ASSERT_TRUE(run.wait_for(RetryQuestion)) << run.output();
  fs::rename(top / "ELSEWHERE.002", top / "SET.002");
  run.key('j');
  ASSERT_TRUE(run.wait_for("Bitte 3. Archivdiskette")) << run.output();
  run.key('x');
  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(count_of(run.output(), RetryQuestion), 1u) << run.output();
  EXPECT_TRUE(top.read("OUT/C.BIN") == support::noise(30000, 2));
}

// Keys given in advance, whatever they say, retry nothing: the volume is
// asked for once and the run ends as after "n".
TEST(DisketteByDiskette, AnswersGivenInAdvanceRetryNothing) {
  std::string yes_lines;
  for (int i = 0; i < 20000; ++i) yes_lines += "y\n";
  for (const std::string& input : {yes_lines, std::string(40000, 'j'), std::string(40000, '\0')}) {
    SCOPED_TRACE(input.substr(0, 2));
    support::TempDir top;
    make_set_without_second_volume(top);
    support::RunResult result = support::run_vorlux({{"..\\SET.003", "-e"}, input, top / "OUT", -1});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(count_of(result.output, RetryQuestion), 1u) << result.output.substr(0, 2000);
  }
}

}  // namespace
}  // namespace read_test
