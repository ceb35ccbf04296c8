// ERRORS.LST must explain every line the error reporter can write: each
// code with a message of its own, each reason of a host failure, and the
// fallback line itself. The lines are taken from the reporter, so a code
// added later without an entry in the list fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/errors.h"
#include "app/options.h"
#include "platform/charset.h"
#include "platform/error_codes.h"
#include "support/doubles.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string error_list() { return slurp(std::string(VORLUX_SOURCE_DIR) + "/doc/ERRORS.LST"); }

// The string literals that begin at `at` (adjacent ones joined), with their
// escapes resolved: the text a message in the source stands for.
std::string literal_at(const std::string& source, std::size_t at) {
  std::string text;
  while (at < source.size() && source[at] == '"') {
    for (++at; at < source.size() && source[at] != '"'; ++at) {
      if (source[at] != '\\') {
        text += source[at];
      } else if (source[at + 1] == 'x') {
        text += static_cast<char>(std::stoi(source.substr(at + 2, 2), nullptr, 16));
        at += 3;
      } else {
        text += source[++at];
      }
    }
    ++at;
    while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) ++at;
  }
  return text;
}

class ErrorListTest : public support::DialogueTest {
 protected:
  // The message of the reporter's line for a pending code, in UTF-8.
  std::string message_for(int16_t code, int host_cause) {
    console.clear();
    platform::note_host_cause(host_cause);
    platform::last_error = code;
    support::run_status([] { app::report_error(); });
    platform::note_host_cause(0);
    std::string line = platform::cp437_to_utf8(console.text());
    std::string head = "Fehler " + std::to_string(code) + ": ";
    std::size_t start = line.find(head);
    std::size_t end = line.rfind('.');
    if (start == std::string::npos || end == std::string::npos || end < start) return "?" + line;
    return line.substr(start + head.size(), end - start - head.size());
  }
};

TEST_F(ErrorListTest, NamesEveryCodeAndMessageTheReporterCanWrite) {
  const std::string list = error_list();
  ASSERT_FALSE(list.empty());
  const std::string fallback = "Bitte konsultieren Sie die Datei 'ERRORS.LST'";
  EXPECT_NE(list.find("Any other code: " + fallback), std::string::npos);

  // Every host cause the platform can note; only some codes look at it.
  std::set<int> causes = {0};
  for (int cause = 1; cause < 134; ++cause) causes.insert(cause);

  std::map<int16_t, std::set<std::string>> messages;
  for (int16_t code = 1; code < 1000; ++code) {
    for (int cause : causes) {
      std::string message = message_for(code, cause);
      ASSERT_NE(message[0], '?') << "code " << code << ": " << message;
      if (message != fallback) messages[code].insert(message);
      // A code whose message does not follow the host cause needs one look.
      if (cause == 0 && message_for(code, EIO) == message) break;
    }
  }
  ASSERT_GE(messages.size(), 10u);
  for (const auto& [code, texts] : messages) {
    std::string head = "Fehler " + std::to_string(code) + ": ";
    EXPECT_NE(list.find(head), std::string::npos) << head;
    for (const std::string& text : texts) {
      EXPECT_NE(list.find(text), std::string::npos) << head << text;
    }
  }
  // The codes that read the fallback and are still named in the list.
  EXPECT_NE(list.find("Fehler 18: " + fallback), std::string::npos);
}

// The messages that end a run with "Fehler 0" are texts handed to
// app::fail, as literals or through a named constant: each one must be in
// the list too.
TEST(ErrorList, NamesEveryMessageThatEndsARunWithCodeZero) {
  const std::string list = error_list();
  std::string sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(VORLUX_SOURCE_DIR) + "/src")) {
    std::string path = entry.path().string();
    if (path.find("/engine/") != std::string::npos) continue;  // the engine has no console
    if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")) {
      sources += slurp(path) + "\n";
    }
  }
  std::set<std::string> messages;
  const std::regex call(R"(\bfail\(([^;{\n]*)\);)");
  const std::regex word(R"(\b[A-Za-z_]\w*\b)");
  for (auto it = std::sregex_iterator(sources.begin(), sources.end(), call); it != std::sregex_iterator(); ++it) {
    std::string argument = it->str(1);
    if (!argument.empty() && argument[0] == '"') {
      messages.insert(platform::cp437_to_utf8(literal_at(sources, static_cast<std::size_t>(it->position(1)))));
      continue;
    }
    // Names (also both sides of a choice): their definitions hold the texts.
    for (auto w = std::sregex_iterator(argument.begin(), argument.end(), word); w != std::sregex_iterator(); ++w) {
      const std::string definition = w->str() + " = \"";
      for (std::size_t at = sources.find(definition); at != std::string::npos;
           at = sources.find(definition, at + 1)) {
        unsigned char before = at == 0 ? ' ' : static_cast<unsigned char>(sources[at - 1]);
        if (std::isalnum(before) || before == '_') continue;
        messages.insert(platform::cp437_to_utf8(literal_at(sources, at + definition.size() - 1)));
        break;
      }
    }
  }
  messages.erase("");
  ASSERT_GE(messages.size(), 15u);
  for (const std::string& message : messages) {
    EXPECT_NE(list.find("Fehler 0: " + message), std::string::npos) << message;
  }
}

}  // namespace
