/*
 * Starts child processes for tests and collects what they produce. run_program forks, wires the
 * child's standard handles to three pipes, applies the RunSpec limits and locale, and then feeds
 * input and drains output with poll until both output pipes close. It then reaps the child and
 * maps its status. The vorlux helpers are built on run_program or on a bare fork. The rest are
 * helpers for paths, temporary folders and masking output.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

// A chdir failure ends the child with 126 and an execv failure with 127, so these show up in
// RunResult::status.
RunResult run_program(const std::string& program, const RunSpec& spec,
                      const std::vector<std::string>& environment) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must not keep the write end of its own input pipe, or the program would never see
    // end of input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (!spec.directory.empty() && chdir(spec.directory.c_str()) != 0) _exit(126);
    if (spec.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(spec.file_size_limit), static_cast<rlim_t>(spec.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (spec.open_files_limit >= 0) {
      // Only handles 3 up to limit-1 are closed: with a limit of 5, handles 3 and 4 go, leaving 0
      // to 2 and room for two more opens.
      for (int fd = 3; fd < spec.open_files_limit; ++fd) close(fd);
      rlimit limit{static_cast<rlim_t>(spec.open_files_limit), static_cast<rlim_t>(spec.open_files_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    // A pending alarm survives execv.
    if (spec.timeout_seconds > 0) alarm(spec.timeout_seconds);
    // The fixed locale is set before the caller's entries, so an entry in `environment` overrides
    // it.
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    for (const std::string& variable : environment) putenv(const_cast<char*>(variable.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : spec.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  // A non-blocking input end lets the loop keep draining output while the child is not reading,
  // instead of blocking in write with both pipes full.
  fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);

  RunResult result;
  std::size_t written = 0;
  int in_fd = in_pipe[1];
  // With no input, the child sees end of input at once.
  if (spec.input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    int out_index = -1, err_index = -1, in_index = -1;
    if (out_open) fds[out_index = n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[err_index = n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[in_index = n++] = {in_fd, POLLOUT, 0};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(fds, n, -1) < 0) continue;
    // Error and hang-up also trigger the write, which then fails and closes the input end, so the
    // loop stops offering it to poll.
    if (in_index >= 0 && (fds[in_index].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(in_fd, spec.input.data() + written, spec.input.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
      if (w < 0 || written == spec.input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    for (auto [index, fd, target, open] :
         {std::tuple{out_index, out_pipe[0], &result.output, &out_open},
          std::tuple{err_index, err_pipe[0], &result.errors, &err_open}}) {
      // A read of 0 (end of file) or an error closes that stream; the loop ends once both are
      // closed.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(fd, buffer, sizeof buffer);
      if (r > 0) {
        target->append(buffer, static_cast<std::size_t>(r));
      } else {
        *open = false;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports 128 plus its number; for example, SIGALRM (14) from the
  // timeout gives 142.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunResult run_vorlux(const RunSpec& spec, const std::vector<std::string>& environment) {
  return run_program(VORLUX_BINARY, spec, environment);
}

bool run_vorlux_unprivileged(const RunSpec& spec, RunResult& result) {
  if (geteuid() != 0) {
    result = run_vorlux(spec);
    return true;
  }
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) return false;
  RunSpec dropped = spec;
  // The options for setpriv come first, then the binary and the caller's own arguments; input,
  // directory and limits are taken unchanged from spec.
  dropped.arguments.insert(dropped.arguments.begin(),
                           {"--reuid=65534", "--regid=65534", "--clear-groups", VORLUX_BINARY});
  result = run_program(setpriv, dropped);
  // setpriv itself failed, or could not run the program.
  return result.status != 126 && result.status != 127 && result.errors.find("setpriv") == std::string::npos;
}

// No pipes are made here: the caller's handles become the child's standard input and output, and
// the pid must later be reaped with wait_for.
pid_t start_vorlux(const std::vector<std::string>& arguments, const std::string& directory, int input, int output) {
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(input, 0);
    dup2(output, 1);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("LANG", "C.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    std::vector<char*> argv{const_cast<char*>(VORLUX_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLUX_BINARY, argv.data());
    _exit(127);
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  // Running to start <= size also tries the text after the last colon; an empty entry yields "/" +
  // name.
  for (std::size_t start = 0; start <= folders.size();) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlXXXXXX").string();
  // mkdtemp overwrites the XXXXXX in the buffer, so pattern then holds the real folder name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

void TempDir::enter() {
  // Only the first call records a directory, so several calls still lead back to the one before
  // the first.
  if (previous_directory_.empty()) previous_directory_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!previous_directory_.empty()) std::filesystem::current_path(previous_directory_, ignored);
  // Read-only files and directories must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Adding owner read, write and search rights lets remove_all go into and empty folders that a
    // test made read-only.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add |
                                     std::filesystem::perm_options::nofollow,
                                 ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path full = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return full.string();
}

std::string TempDir::read(const std::string& relative) const { return read_file(path_ + "/" + relative); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string dos_path(const std::string& host_path) {
  std::string out = "C:";
  for (char c : host_path) out += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The empty host path gives "C:\".
  if (out == "C:") out += '\\';
  return out;
}

bool folder_takes_unnamed_files(const std::string& folder) {
  // Without /proc/self/fd an unnamed file could not be linked in, so the folder counts as
  // unsuitable even if O_TMPFILE works.
  if (access("/proc/self/fd", X_OK) != 0) return false;
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string mask_free_memory(const std::string& output) {
  // The figure is the first run of digits after a blank that ends a line
  // (with a carriage return on a terminal, without one in a pipe).
  for (std::size_t line_end = output.find('\n'); line_end != std::string::npos;
       line_end = output.find('\n', line_end + 1)) {
    // For "Free 523264\r\n", end stops at the '\r'. begin walks back over the digits to just after
    // the blank, giving "Free <free>\r\n". Only the first matching line is changed.
    std::size_t end = line_end > 0 && output[line_end - 1] == '\r' ? line_end - 1 : line_end;
    std::size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(output[begin - 1]))) --begin;
    if (begin < end && begin > 0 && output[begin - 1] == ' ') return output.substr(0, begin) + "<free>" + output.substr(end);
  }
  return output;
}

}  // namespace support
