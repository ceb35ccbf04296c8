#include "app/program.h"

#include <algorithm>
#include <new>

#include "app/errors.h"
#include "app/options.h"
#include "engine/engine.h"
#include "platform/console.h"
#include "platform/dos_names.h"
#include "platform/dos_paths.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/process.h"

namespace app {

uint8_t* work_buffer = nullptr;

namespace {

constexpr std::string_view ProgramAndVersion = "Vorlux 1.0";
constexpr std::string_view Banner = "Vorlux 1.0 - Datenkompression und Archivierung\r\n";
static_assert(Banner.starts_with(ProgramAndVersion));

// The second half of the banner is kept scrambled: character i (from 1) is
// stored raised by i div 2.
constexpr unsigned char BannerTail[72] = {
    0x28, 0x64, 0x2A, 0x22, 0x34, 0x33, 0x35, 0x3A, 0x24, 0x5B, 0x74, 0x78, 0x72, 0x7C, 0x7F,
    0x35, 0x5C, 0x6E, 0x6A, 0x77, 0x36, 0x2B, 0x6C, 0x78, 0x78, 0x72, 0x2D, 0x60, 0x73, 0x72,
    0x77, 0x84, 0x75, 0x31, 0x87, 0x81, 0x84, 0x75, 0x78, 0x7C, 0x75, 0x81, 0x89, 0x7B, 0x84,
    0x45, 0x37, 0x38, 0x5E, 0x8B, 0x7E, 0x83, 0x7F, 0x8D, 0x3B, 0x5D, 0x8E, 0x7F, 0x82, 0x87,
    0x92, 0x92, 0x92, 0x90, 0x85, 0x8A, 0x84, 0x8A, 0x87, 0x95, 0x5D, 0x44,
};

constexpr std::string_view UsageLines[] = {
    "-s   schnell",
    "-m   Maximale Geschwindigkeit",
    "-r   rekursiv (Einbezug aller Unterverzeichnisse)",
    "-v   Verzeichnisse speichern",
    "-p   Passwort; beispielsweise -pBirke",
    "-i   Inhalt anzeigen",
    "-e   entpacken; wenn gew\x81nscht, k\x94nnen Sie einen",
};

// What this version adds to the usage text above, shown by --help only: the
// usage text of a run without parameters stays as it always was.
constexpr std::string_view AddedUsageLines[] = {
    "-t   testen: alle Dateien pr\x81""fen, ohne etwas zu schreiben",
    "-w   wiederherstellen, was ein besch\x84""digtes oder unvollst\x84""ndiges",
    "     Archiv noch enth\x84""lt; Zielpfad wie bei -e: -w -eC:\\RETTUNG",
    "--help     diese \x9A""bersicht (auch -h als einziger Parameter)",
    "--version  Programmname und Version",
};

// Options: the second character of a parameter that begins with "-". A lone
// "-" has none and is reported as an unknown option without a letter.
constexpr char NoLetter = '\0';

void add_password(std::string_view parameter) {
  // At most 15 characters after "-p"; positions j count from 1 over the
  // whole parameter, so the first password character is raised by 3.
  if (parameter.size() > 2 + PasswordCapacity) parameter = parameter.substr(0, 2 + PasswordCapacity);
  std::size_t n = parameter.size();
  options.password.length = static_cast<uint8_t>(n - 2);
  for (std::size_t j = 3; j <= n; ++j) {
    std::size_t place = PasswordCapacity - (n - j);  // from 1
    options.password.bytes[place - 1] =
        static_cast<uint8_t>(static_cast<unsigned char>(parameter[j - 1]) + j);
  }
}

// Appends ".vlx" unless a "." follows the last "\" (the first character is
// never examined).
std::string with_extension(std::string_view name) {
  for (std::size_t i = name.size(); i >= 2; --i) {
    char c = name[i - 1];
    if (platform::is_path_separator(c)) break;
    if (c == '.') return std::string(name);
  }
  return std::string(name) + ".vlx";
}

// A lower-case letter, also one of code page 437 ("äöü" is lower case as
// "save" is).
bool is_lower_case(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 0x81 && b <= 0x8D) || b == 0x91 || (b >= 0x93 && b <= 0x98) ||
         (b >= 0xA0 && b <= 0xA4);
}

constexpr std::string_view ArchiveIsFolder = "Archivname bezeichnet ein Verzeichnis";

// "docs/", "..", "C:": the name says it is a folder, whatever exists.
bool names_folder(std::string_view name) {
  if (platform::is_path_separator(name.back())) return true;
  if (name.size() == 2 && name[1] == ':') return true;
  std::size_t cut = name.find_last_of("\\/:");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  return last == "." || last == "..";
}

void take_archive_name(std::string_view parameter) {
  if (parameter.empty() || parameter.find_first_of("?*") != std::string_view::npos) {
    fail("Erster Parameter muss ein Archiv sein");
  }
  // Refused before anything is created: the extension rule would turn
  // "docs/" into the file "docs/.vlx" and "." into "..vlx".
  if (names_folder(parameter)) fail(ArchiveIsFolder);
  std::string spelled = with_extension(parameter);
  // The extension added follows the case of the name typed: SAVE.VLX, save.vlx.
  // A ":" parts the name only behind a drive letter (C:SAVE); in a Linux
  // name (save-10:30) it is one of its characters.
  std::size_t cut = parameter.find_last_of("\\/");
  if (cut == std::string_view::npos && parameter.size() >= 2 && parameter[1] == ':') cut = 1;
  std::string_view last = cut == std::string_view::npos ? parameter : parameter.substr(cut + 1);
  bool lower_typed = std::any_of(last.begin(), last.end(), is_lower_case);
  if (spelled.size() > parameter.size() && !lower_typed) spelled = std::string(parameter) + ".VLX";
  std::string absolute = platform::take_typed_path(spelled);
  if (absolute.size() > PathCapacity) fail("Pfad zu lang");
  uint8_t attributes = platform::get_attributes(absolute);
  platform::last_error = platform::NoError;
  if (attributes & platform::AttrDirectory) fail(ArchiveIsFolder);
  options.archive_path = absolute;
  options.archive_spelling = spelled;
  options.spec_count = 0;
}

// A link in the new archive's place stands for the archive it leads to, as
// it does for tar and zip: the new archive replaces that file, beside which
// its volumes go too. Replacing the link instead left the archive the user
// was asked about as it was, under a run that said all was done.
void follow_archive_link() {
  std::string spelling;
  std::string absolute = platform::linked_file(options.archive_path, spelling);
  if (absolute.empty()) return;
  if (absolute.size() > PathCapacity) fail("Pfad zu lang");
  options.archive_path = absolute;
  options.archive_spelling = spelling;
}

void add_specification(std::string_view parameter) {
  if (options.spec_list.size() + 1 + parameter.size() > SpecListCapacity || options.spec_count == 127) {
    fail("Zu viele Dateispezifikationen");
  }
  options.spec_list += static_cast<char>(parameter.size());
  options.spec_list += parameter;
  ++options.spec_count;
}

// The -e target, looked up and created as typed from now on; empty stays
// empty.
std::string typed_target(std::string_view typed) {
  if (typed.empty()) return std::string();
  std::string target = platform::take_typed_path(typed);
  // The target gets a "\" at its end when it has none.
  if (target.size() + (target.back() == '\\' ? 0 : 1) > PathCapacity) fail("Pfad zu lang");
  return target;
}

// "-e~/out": the shell expands "~" only at the start of a word, not behind
// an option's letter. A folder named "~" in the working directory is never
// what was meant (and a later "rm -r ~" would take the home directory).
// "~user" is left as typed. Without a home the program can name (none
// known, or one with characters code page 437 lacks), "~" stays an error.
std::string with_home(std::string_view typed) {
  if (typed.empty() || typed[0] != '~' || (typed.size() > 1 && !platform::is_path_separator(typed[1]))) {
    return std::string(typed);
  }
  std::string home = platform::home_directory();
  if (home.empty()) fail("Heimatverzeichnis nicht verwendbar");
  return home + std::string(typed.substr(1));
}

void set_reading_job(bool list_only, bool test_only, bool rescue) {
  options.list_only = list_only;
  options.test_only = test_only;
  options.rescue = rescue;
  options.reading_mode = true;
}

void apply_option_letters(const std::string& letters) {
  for (char letter : letters) {
    switch (platform::upper_ascii(letter)) {
      case 'S': options.dict_size = 2048; break;
      case 'M': options.dict_size = 1024; break;
      case 'R': options.recursive = true; break;
      case 'V': options.store_directories = true; break;
      // Of -i, -t and -w the last one given decides; -e beside them only
      // names the target.
      case 'I': set_reading_job(true, false, false); break;
      case 'T': set_reading_job(false, true, false); break;
      case 'W': set_reading_job(false, false, true); break;
      case 'E': options.reading_mode = true; break;
      case 'P': break;  // the password was taken while parsing
      default: {
        std::string message = "Unbekannte Option: -";
        if (letter != NoLetter) message += platform::printable(std::string_view(&letter, 1));
        fail(message);
      }
    }
  }
}

}  // namespace

void start_up() {
  platform::write_char('\n');
  platform::write_line_end();
  platform::write_text(Banner);
  for (std::size_t i = 1; i <= sizeof BannerTail; ++i) {
    platform::write_char(static_cast<char>(BannerTail[i - 1] - i / 2));
  }
  // Files are opened for reading read-only throughout (the file services do
  // so by default).
  static uint8_t* reserved = new (std::nothrow) uint8_t[engine::WorkBufferSize];
  work_buffer = reserved;
  if (!work_buffer) fail("Nicht genug Arbeitsspeicher");
  platform::write_number(platform::free_memory());
  platform::write_line_end();
}

void write_usage(bool with_added_options) {
  platform::write_text("\r\n\nAufruf:    vorlux Archivname [Dateispezifikationen] [Optionen]");
  platform::write_line_end();
  for (std::string_view line : UsageLines) {
    platform::write_text(line);
    platform::write_line_end();
  }
  platform::write_text("     Zielpfad mitangeben: -eC:\\WINDOWS\\SYSTEM");
  platform::write_line_end();
  if (with_added_options) {
    for (std::string_view line : AddedUsageLines) {
      platform::write_text(line);
      platform::write_line_end();
    }
  }
  platform::write_line_end();
}

Request requested(const std::vector<std::string>& parameters) {
  if (parameters.empty()) return Request::Usage;
  // Only whole parameters: "-h" with anything beside it, and every other
  // parameter, keep their DOS meaning.
  if (parameters.size() == 1 && parameters[0] == "-h") return Request::Help;
  for (const std::string& parameter : parameters) {
    if (parameter == "--help") return Request::Help;
    if (parameter == "--version") return Request::Version;
  }
  return Request::Run;
}

void write_version() {
  platform::write_text(ProgramAndVersion);
  platform::write_line_end();
  platform::end_run(platform::ExitDone);
}

void parse_command_line(const std::vector<std::string>& parameters) {
  std::string letters;
  // Listed once the options are known: a lone one may be the -e target,
  // which can be longer than the list holds.
  std::vector<std::string_view> specifications;
  for (const std::string& parameter : parameters) {
    bool is_option = !parameter.empty() && parameter[0] == '-';
    char letter = is_option && parameter.size() > 1 ? parameter[1] : NoLetter;
    // A password is cut to its first 15 characters anyway; every other
    // parameter that long would be cut in a way nobody asked for.
    if (parameter.size() > ParameterCapacity && platform::upper_ascii(letter) != 'P') fail("Parameter zu lang");
    if (is_option) {
      letters += letter;
      if (platform::upper_ascii(letter) == 'P') add_password(parameter);
      if (platform::upper_ascii(letter) == 'E') options.target_path = typed_target(with_home(parameter.substr(2)));
    } else if (options.spec_count == -1) {
      take_archive_name(parameter);
    } else {
      specifications.push_back(parameter);
    }
  }
  if (options.archive_path.empty()) fail("Erster Parameter muss ein Archiv sein");
  apply_option_letters(letters);
  if (!options.reading_mode) follow_archive_link();
  // "-e ~/restored": the shell sets the target apart from its option. An
  // extraction without a target takes a lone further parameter as the
  // target, which it would otherwise pass over without a word.
  if (options.reading_mode && !options.list_only && options.target_path.empty() && specifications.size() == 1) {
    // An empty one (-e "$OUT" of a variable never set) names no folder;
    // passed over, it would send every file into the stored directories,
    // or the working directory, which nobody named. -t writes nothing.
    if (specifications.front().empty() && !options.test_only) fail("Leerer Zielpfad");
    options.target_path = typed_target(specifications.front());
    specifications.clear();
  }
  // Of several, which one is the target cannot be told; passed over, they
  // would send every file into the working directory, which nobody named
  // (vorlux SAVE -e ~/check Documents, or a pattern the shell expanded).
  if (options.reading_mode && !options.list_only && !options.test_only && options.target_path.empty() &&
      specifications.size() > 1) {
    fail("Zielpfad nicht eindeutig");
  }
  for (std::string_view specification : specifications) add_specification(specification);
  // A missing folder keeps its name as typed, and a DOS name holds no * or
  // ?: such a target is a pattern (vorlux SAVE -e '*.TXT', but extraction
  // takes every file), and the folder it would make nobody asked for.
  if (options.reading_mode && !options.list_only && !options.test_only &&
      options.target_path.find_first_of("*?") != std::string::npos) {
    fail("Platzhalter im Zielpfad");
  }
}

void finish_run() {
  platform::write_char('\n');
  platform::write_line_end();
  platform::end_run(passed_over() ? platform::ExitPassedOver : platform::ExitDone);
}

}  // namespace app
