// Permissions and owners of what the real binary writes over: the file it
// replaces, another user's or group's, and its temporary successor while
// that is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;

// Sets the umask for the runs a test starts, and puts the old one back.
class Umask {
 public:
  explicit Umask(mode_t mask) : old_(umask(mask)) {}
  ~Umask() { umask(old_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t old_;
};

// The hidden temporary files in a folder and their permission bits.
std::vector<std::pair<std::string, mode_t>> temporaries_in(const std::string& folder) {
  std::vector<std::pair<std::string, mode_t>> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    struct stat info;
    if (name[0] == '.' && stat(entry.path().c_str(), &info) == 0) found.emplace_back(name, info.st_mode & 07777);
  }
  return found;
}

// A private file (a chmod 600 archive, a 0640 file of the user's group)
// made again is replaced by a file written beside it. That file was made
// with the default permissions and took the old ones only at the end, so
// that anyone could read it (or open it, and read on later) while it was
// written. Looked at while the run waits in its middle.
TEST(Permissions, TheSuccessorOfAPrivateFileIsTheOwnersAloneWhileWritten) {
  Umask mask(022);
  support::TempDir top;
  // Long enough to compress that Esc holds the run in its middle.
  top.write("SRC/GROSS.DAT", support::noise(8 << 20, 5));
  top.write("ARC/SAVE.VLX", "das alte Archiv");
  ASSERT_EQ(chmod((top / "ARC/SAVE.VLX").c_str(), 0600), 0);
  // A set of 1 MiB volumes: its second volume is asked for in the middle
  // of extracting GROSS.DAT.
  top.write("SET/GROSS.DAT", support::noise(3 << 20, 3));
  fs::create_directories(top / "VOL");
  ASSERT_EQ(support::run_vorlux({{"..\\VOL\\SAVE"}, "", top / "SET", 1 << 20}).status, 0);
  std::string last_volume;
  for (const auto& entry : fs::directory_iterator(top / "VOL")) {
    last_volume = std::max(last_volume, entry.path().filename().string());
  }
  ASSERT_NE(last_volume, "SAVE.001");
  ASSERT_EQ(chmod(top.write("OUT/GROSS.DAT", "die alte Fassung").c_str(), 0640), 0);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string directory;  // where the temporary file is
  };
  const Case cases[] = {
      {"archive_made_again", {"..\\ARC\\SAVE"}, "ARC"},
      {"extracted_file", {"..\\VOL\\" + last_volume, "-e"}, "OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Terminal run(VORLUX_BINARY, c.arguments, top / (c.directory == "ARC" ? "SRC" : "OUT"));
    if (c.directory == "ARC") {
      ASSERT_TRUE(run.await("\xC3\x9C""berschreiben? (j/n)"));
      run.type("j");
      ASSERT_TRUE(run.await("komprimiere GROSS.DAT"));
      run.type("\x1b");
      ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
    } else {
      ASSERT_TRUE(run.await("mit [Return]..."));
      run.type("\r");
      ASSERT_TRUE(run.await("Bitte erste Archivdiskette einlegen"));
      run.type("\r");
      ASSERT_TRUE(run.await("niE "));
      run.type("j");
      ASSERT_TRUE(run.await("entpacke GROSS.DAT"));
      ASSERT_TRUE(run.await("Bitte 2. Archivdiskette einlegen"));
    }
    auto found = temporaries_in(top / c.directory);
    run.send_signal(SIGTERM);
    EXPECT_EQ(run.wait_for_end(), 128 + SIGTERM);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second & 077, 0u) << found[0].first << " has mode " << std::oct << found[0].second;
  }
  struct stat info;
  ASSERT_EQ(stat((top / "ARC/SAVE.VLX").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(top.read("ARC/SAVE.VLX"), "das alte Archiv");
  ASSERT_EQ(stat((top / "OUT/GROSS.DAT").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(top.read("OUT/GROSS.DAT"), "die alte Fassung");
}

// An archive made again that outgrows a volume becomes a set: its first
// volume, written as the private successor of the old archive, takes a
// free name after all, and is a new file like the volumes behind it.
TEST(Permissions, TheFirstVolumeOfASetHasThePermissionsOfTheOthers) {
  Umask mask(022);
  support::TempDir top;
  top.write("A.DAT", support::noise(100000, 3));
  ASSERT_EQ(support::run_vorlux({{"SAVE", "A.DAT"}, "", top.path(), -1}).status, 0);
  ASSERT_EQ(chmod((top / "SAVE.VLX").c_str(), 0600), 0);
  support::RunResult result = support::run_vorlux({{"SAVE", "A.DAT"}, std::string(10, 'j'), top.path(), 40 * 1024});
  ASSERT_EQ(result.status, 0) << result.output;
  struct stat first;
  struct stat second;
  ASSERT_EQ(stat((top / "SAVE.001").c_str(), &first), 0);
  ASSERT_EQ(stat((top / "SAVE.002").c_str(), &second), 0);
  EXPECT_EQ(first.st_mode & 07777, second.st_mode & 07777);
}

// A user replaces, in a folder of their own, a file of root's (an entry of
// the archive, or the archive made again). The new file is the user's and
// cannot take root's group: it kept the owner's bits and everyone's, but
// none for its group, so a file all may read came back as -rw----r--,
// shut to exactly the members of the user's group. That group now gets
// what everyone had, and nothing the old group had alone.
TEST(Permissions, AFileOfAnotherGroupKeepsWhatEveryoneMayDo) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user and group is made by root only";
  Umask mask(022);
  struct Case {
    const char* name;
    bool archive;  // the archive made again, else an extracted entry
    mode_t old_mode;
    mode_t new_mode;
  };
  const Case cases[] = {
      {"entry_0644", false, 0644, 0644},
      {"entry_0664", false, 0664, 0644},
      {"entry_0640", false, 0640, 0600},
      {"entry_0755", false, 0755, 0755},
      {"archive_0644", true, 0644, 0644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    top.write("SRC/A.TXT", "neu A");
    ASSERT_EQ(support::run_vorlux({{"..\\ARCH"}, "", top / "SRC", -1}).status, 0);
    top.write("OUT/B.TXT", "neu B");
    ASSERT_EQ(chown((top / "OUT").c_str(), 65534, 65534), 0);
    std::string old_file = top.write(c.archive ? "OUT/SAVE.VLX" : "OUT/A.TXT", "alt");
    ASSERT_EQ(chmod(old_file.c_str(), c.old_mode), 0);
    std::vector<std::string> arguments = c.archive ? std::vector<std::string>{"SAVE", "B.TXT"}
                                                   : std::vector<std::string>{"..\\ARCH", "-e"};
    support::RunResult result;
    if (!support::run_vorlux_unprivileged({arguments, "j", top / "OUT", -1}, result)) {
      GTEST_SKIP() << "cannot drop privileges: " << result.errors;
    }
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_NE(support::read_file(old_file), "alt");
    struct stat info;
    ASSERT_EQ(stat(old_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, c.new_mode) << std::oct << (info.st_mode & 07777);
  }
}

}  // namespace
