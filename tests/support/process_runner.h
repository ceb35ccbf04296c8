// Runs the real binaries on real directories.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

struct RunResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output as the host sees it (UTF-8)
  std::string errors;  // standard error
};

struct RunSpec {
  std::vector<std::string> arguments;  // without the program name
  std::string input;                   // bytes for standard input; then it ends
  std::string directory;               // working directory; empty: the test's own
  long file_size_limit = -1;           // RLIMIT_FSIZE in bytes, -1: none
  // RLIMIT_NOFILE, -1: none; the run then has only its standard handles
  // open below the limit.
  long open_files_limit = -1;
  // Seconds after which the program is ended (SIGALRM), 0: never. For a run
  // that could block for good (a pipe nobody writes to), so that a fault
  // fails its test instead of hanging the suite; no test measures time.
  unsigned timeout_seconds = 0;
};

// Whether the binaries are built with the sanitizers. Their own checks need
// free file handles: a run that has used up its handles fails in them.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

// `environment` holds NAME=VALUE settings made after LANG=C.UTF-8.
RunResult run_program(const std::string& program, const RunSpec& spec,
                      const std::vector<std::string>& environment = {});
RunResult run_vorlux(const RunSpec& spec, const std::vector<std::string>& environment = {});
// The real vorlux as a user without privileges: as it is when the test runs
// as one, through setpriv (user and group 65534, no further groups) when it
// runs as root. False when privileges cannot be dropped here (the caller
// skips); `result` then holds what was tried.
bool run_vorlux_unprivileged(const RunSpec& spec, RunResult& result);

// Starts the real vorlux in `directory` with `input` and `output` as its
// standard input and output (standard error stays the test's) and returns
// at once: for a test that acts while it runs. Its pid; wait_for ends it.
pid_t start_vorlux(const std::vector<std::string>& arguments, const std::string& directory, int input, int output);
// The exit status of a started program, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// The path of a program found on PATH; empty when there is none.
std::string find_program(const std::string& name);

// The bytes of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Writes a file (creating its directories) and returns its path.
  std::string write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

  // Makes the folder the working directory; the one before comes back when
  // the object goes.
  void enter();

 private:
  std::string path_;
  std::string previous_directory_;
};

// The DOS form of a host path below the root: /tmp/x -> C:\TMP\X
// (valid for names that are already 8.3 names).
std::string dos_path(const std::string& host_path);

// Whether files without a name (O_TMPFILE) can be made in the folder and
// linked in through /proc, as the program makes the files it extracts.
bool folder_takes_unnamed_files(const std::string& folder);

// Removes the free-memory figure from the banner line, which differs from
// run to run.
std::string mask_free_memory(const std::string& output);

}  // namespace support
