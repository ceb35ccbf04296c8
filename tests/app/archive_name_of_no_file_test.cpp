// Archive names that lead to no file: the real binary with a pipe, a device
// node, a socket or a link to one in the archive's place, for every job.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/process_runner.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Makes the kind of thing under `path`; false when it cannot be made here
// (a device node without the privilege).
bool make_no_file(const std::string& kind, const std::string& path, const std::string& pipe_elsewhere) {
  if (kind == "pipe") return mkfifo(path.c_str(), 0644) == 0;
  if (kind == "device") return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // as /dev/null
  if (kind == "link_to_a_pipe") {
    return mkfifo(pipe_elsewhere.c_str(), 0644) == 0 && symlink(pipe_elsewhere.c_str(), path.c_str()) == 0;
  }
  if (kind == "dangling_link") return symlink("NOWHERE/SAVE.VLX", path.c_str()) == 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  bool bound = listener >= 0 && bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (listener >= 0) close(listener);
  return bound;
}

// Every job ends with an error line that names why (exit status 2) and
// leaves the name as it was, with nothing made beside it or in the target.
// A pipe or a device is never opened: nobody writes to the pipe, and
// opening it would hold the run for good (a timeout fails the test
// instead); a device may act on being opened.
TEST(ArchiveNameOfNoFile, EveryJobRefusesItWithoutOpeningIt) {
  const char* const kinds[] = {"pipe", "device", "socket", "link_to_a_pipe", "dangling_link"};
  struct Job {
    const char* name;
    std::vector<std::string> options;
    const char* line;
  };
  const Job jobs[] = {
      {"create", {"A.TXT"}, "Fehler 5: Zugriff verweigert: "},
      {"list", {"-i"}, "Fehler 2: Datei nicht gefunden."},
      {"test", {"-t"}, "Fehler 2: Datei nicht gefunden."},
      {"extract", {"-e{out}"}, "Fehler 2: Datei nicht gefunden."},
      {"rescue", {"-w", "-e{out}"}, "Fehler 2: Datei nicht gefunden."},
  };
  for (const std::string kind : kinds) {
    for (const Job& job : jobs) {
      SCOPED_TRACE(kind + " " + job.name);
      support::TempDir top;
      top.write("WORK/A.TXT", "a");
      fs::create_directories(top / "ELSEWHERE");
      const std::string place = top / "WORK/SAVE.VLX";
      const std::string pipe = kind == "link_to_a_pipe" ? top / "ELSEWHERE/ROHR" : place;
      if (!make_no_file(kind, place, pipe)) {
        ASSERT_TRUE(kind == "device") << std::strerror(errno);
        continue;  // no privilege for a device node
      }
      struct stat before;
      ASSERT_EQ(lstat(place.c_str(), &before), 0);
      int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      if (kind == "pipe" || kind == "device" || kind == "link_to_a_pipe") {
        ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
      }

      support::RunSpec spec;
      spec.arguments = {"SAVE"};
      for (std::string option : job.options) {
        if (option.ends_with("{out}")) option = option.substr(0, option.size() - 5) + (top / "OUT");
        spec.arguments.push_back(option);
      }
      spec.directory = top / "WORK";
      spec.timeout_seconds = 60;
      support::RunResult result = support::run_vorlux(spec);
      char events[4096];
      EXPECT_LT(read(watch, events, sizeof events), 0) << "the pipe or device was opened";
      close(watch);

      EXPECT_EQ(result.status, 2) << result.output;
      std::string line = job.line;
      if (line.ends_with(": ")) line += support::dos_path(place) + ".";
      EXPECT_NE(result.output.find(line), std::string::npos) << result.output;
      struct stat after;
      ASSERT_EQ(lstat(place.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(names_in(top / "WORK"), (std::set<std::string>{"A.TXT", "SAVE.VLX"}));
      EXPECT_FALSE(fs::exists(top / "OUT"));
    }
  }
}

}  // namespace
