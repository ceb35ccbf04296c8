#include "platform/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/console.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host_terminal.h"
#include "platform/locale_text.h"

namespace platform {
namespace {
ExitHook exit_hook = nullptr;
std::string error_line;  // code page 437, see note_error_line
// The first lines naming something passed over or damaged (code page 437),
// and how many there were in all; see note_passed_over_line.
constexpr std::size_t MostPassedOverLinesKept = 100;
std::vector<std::string> passed_over_lines;
std::size_t passed_over_line_count = 0;

// Every signal whose default action ends the process. SIGKILL and SIGSTOP
// cannot be caught.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                 SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                 SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,  SIGPOLL};

// Leaves nothing half done behind that the program can still take back:
// the log that waits is written, its temporary files go, the terminal gets
// its mode back. Then the signal does what it does by default (the exit
// status tells the signal).
void on_ending_signal(int signal_number) {
  // A fault of the program's own comes back at once if the handler returns:
  // no waiting for the log then, and no trust in its state.
  bool fault = signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL ||
               signal_number == SIGFPE || signal_number == SIGTRAP || signal_number == SIGSYS ||
               signal_number == SIGABRT;
  if (!fault && !write_console_after_signal(signal_number)) return;  // comes again at once
  remove_temporary_files_after_signal();
  restore_terminal();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Standard input, output or error that whoever started the run left
// closed (`vorlux SAVE >&-`) would go to the first files the program opens:
// the log would be written into the archive, keys read from one. Each gets
// /dev/null instead; the log sent nowhere counts as lost (end_run).
void open_closed_standard_handles() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (fcntl(handle, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one, as those below are open.
    if (open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY) != handle) _exit(ExitError);
    if (handle == 1) note_console_closed();
  }
}

}  // namespace

void catch_ending_signals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int s : EndingSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started the run (nohup) stays ignored; one
    // that a sanitizer watches stays its.
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigfillset(&held);
  // A fault held back would come again at once, for ever.
  for (int fault : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&held, fault);
  sigprocmask(SIG_BLOCK, &held, &before_);
}

SignalsHeld::~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

std::vector<std::string> parameters(int argc, char** argv, bool* exact) {
  std::vector<std::string> out;
  *exact = true;
  for (int i = 1; i < argc; ++i) {
    bool this_exact = true;
    std::string text = from_locale_charset(argv[i]);
    // A password is 8-bit codes compared as they are, not a name: "§",
    // which a German DOS keyboard types as 0x15, stands for that code as it
    // did for the DOS program, and so do the screen font's other characters
    // for codes below 0x20. Elsewhere they remain characters the code page
    // lacks.
    bool password = text.size() >= 2 && text[0] == '-' && (text[1] == 'p' || text[1] == 'P');
    out.push_back(utf8_to_cp437(text, &this_exact, password));
    *exact = *exact && this_exact;
  }
  return out;
}

std::string home_directory() {
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const struct passwd* user = getpwuid(getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return std::string();
  bool exact = true;
  std::string typed = utf8_to_cp437(from_locale_charset(home), &exact);
  return exact ? typed : std::string();
}

int64_t free_memory() {
  // Read with plain system calls: the stream classes would bring the C++
  // locale machinery into the program, resident in every run for this one
  // line.
  int64_t available = -1;
  std::string text;
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char block[4096];
    ssize_t got;
    while ((got = read(fd, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
    close(fd);
  }
  constexpr std::string_view Key = "MemAvailable:";
  for (std::size_t line = 0; line < text.size();) {
    std::size_t end = text.find('\n', line);
    if (end == std::string::npos) end = text.size();
    if (std::string_view(text).substr(line, end - line).starts_with(Key)) {
      std::string field = text.substr(line + Key.size(), end - line - Key.size());
      available = static_cast<int64_t>(std::strtoll(field.c_str(), nullptr, 10)) * 1024;
      break;
    }
    line = end + 1;
  }
  // A limit on the process's address space or data caps what it can use.
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      int64_t cap = static_cast<int64_t>(limit.rlim_cur);
      if (available < 0 || cap < available) available = cap;
    }
  }
  return available < 0 ? 0 : available;
}

void end_run(int status) {
  remove_temporary_files();
  flush_console();
  // The log or listing a script asked for did not arrive whole: the run
  // does not count as all done, and standard error says why.
  int lost = console_output_error();
  if (lost != 0 && status == ExitDone) status = ExitPassedOver;
  if (exit_hook) exit_hook(status);
  restore_terminal();
  if (lost != 0) {
    std::string_view words = lost == EPIPE   ? "Empf\x84nger beendet"
                             : lost == EBADF ? "Ausgabe geschlossen"
                                             : host_error_words(lost);
    std::string line = "vorlux: Ausgabe unvollst\x84ndig (" + std::string(words) + ")\n";
    // The reports that gave the status went where the log went.
    for (const std::string& passed : passed_over_lines) line += "vorlux: " + passed + "\n";
    if (passed_over_line_count > passed_over_lines.size()) {
      line += "vorlux: ... und " + std::to_string(passed_over_line_count - passed_over_lines.size()) + " weitere\n";
    }
    for (std::string_view rest = error_line; status == ExitError && !rest.empty();) {
      std::size_t end = rest.find("\r\n");
      line += "vorlux: " + std::string(rest.substr(0, end)) + "\n";
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    }
    std::string text = to_locale_charset(cp437_to_utf8(line));
    [[maybe_unused]] ssize_t ignored = ::write(2, text.data(), text.size());
  }
  std::exit(status);
}

void install_exit_hook(ExitHook hook) { exit_hook = hook; }

void note_error_line(std::string_view cp437) { error_line.assign(cp437); }

void note_passed_over_line(std::string_view cp437) {
  ++passed_over_line_count;
  if (passed_over_lines.size() >= MostPassedOverLinesKept) return;
  // A report the console breaks into two lines is one line here.
  std::string line(cp437);
  for (std::size_t at = line.find("\r\n"); at != std::string::npos; at = line.find("\r\n", at)) {
    line.replace(at, 2, " ");
  }
  passed_over_lines.push_back(std::move(line));
}

void start_host() {
  open_closed_standard_handles();
  take_locale();
  // A file-size limit must show as a short write (a full diskette), not
  // kill the process.
  signal(SIGXFSZ, SIG_IGN);
  catch_ending_signals();
}

}  // namespace platform
