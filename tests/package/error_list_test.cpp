// ERRORS.LST must explain every line the error reporter can write: each
// code with a message of its own, each reason of a host failure, and the
// fallback line itself. The lines are taken from the reporter, so a code
// added later without an entry in the list fails here.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/errors.h"
#include "app/options.h"
#include "platform/charset.h"
#include "platform/error_codes.h"
#include "support/doubles.h"

namespace {

std::string error_list() {
  std::ifstream in(std::string(VORLUX_SOURCE_DIR) + "/doc/ERRORS.LST", std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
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

}  // namespace
