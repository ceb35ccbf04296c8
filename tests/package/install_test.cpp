// What `cmake --install` delivers: the program, its manual page and the
// list of error messages the reporter's fallback line sends the user to.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/process_runner.h"

namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

// `cmake --install` runs the build's install script, which ends by writing
// install_manifest.txt into the build folder. The test runs a copy of that
// script whose manifest goes into the test's own folder instead, so that
// nothing is written outside it; the install rules are the build's own.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string build = VORLUX_BUILD_DIR;
    std::string script = file_text(build + "/cmake_install.cmake");
    const std::string manifest = "file(WRITE \"" + build + "/${CMAKE_INSTALL_MANIFEST}\"";
    std::size_t at = script.find(manifest);
    ASSERT_NE(at, std::string::npos) << "the install script writes its manifest elsewhere";
    script.replace(at, manifest.size(), "file(WRITE \"" + std::string(folder / "${CMAKE_INSTALL_MANIFEST}") + "\"");
    std::string copy = folder / "cmake_install.cmake";
    std::ofstream(copy, std::ios::binary) << script;

    support::RunSpec install;
    install.arguments = {"-DCMAKE_INSTALL_PREFIX=" + prefix(), "-P", copy};
    support::RunResult installed = support::run_program(VORLUX_CMAKE_COMMAND, install);
    ASSERT_EQ(installed.status, 0) << installed.output << installed.errors;
  }

  std::string prefix() const { return folder / "prefix"; }

  support::TempDir folder;
};

TEST_F(InstallTest, PutsProgramManualPageAndErrorListIntoThePrefix) {
  EXPECT_TRUE(is_executable_file(prefix() + "/bin/vorlux"));
  std::string page = file_text(prefix() + "/share/man/man1/vorlux.1");
  EXPECT_EQ(page.rfind(".\\\"", 0), 0u) << "a manual page begins with its comment lines";
  EXPECT_NE(page.find(".TH VORLUX 1"), std::string::npos);
  // Configured: the page names the list where the installation puts it.
  EXPECT_EQ(page.find("@VORLUX_DOCDIR@"), std::string::npos);
  EXPECT_NE(page.find("share/doc/vorlux/ERRORS.LST"), std::string::npos);
  std::string list = file_text(prefix() + "/share/doc/vorlux/ERRORS.LST");
  EXPECT_NE(list.find("Bitte konsultieren Sie die Datei 'ERRORS.LST'"), std::string::npos);

  // The installed program runs.
  support::RunSpec version;
  version.arguments = {"--version"};
  support::RunResult shown = support::run_program(prefix() + "/bin/vorlux", version);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.output, "Vorlux 1.0\n");
}

TEST_F(InstallTest, ManualPageRendersWithoutWarnings) {
  std::string man = support::find_program("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed (Debian: man-db)";
  support::RunSpec render;
  render.arguments = {"--warnings", "-E", "UTF-8", "-l", prefix() + "/share/man/man1/vorlux.1"};
  support::RunResult rendered = support::run_program(man, render, {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat"});
  EXPECT_EQ(rendered.status, 0) << rendered.errors;
  EXPECT_EQ(rendered.errors, "");
  // Sections, a German message with its umlaut, and an option with the
  // plain minus a user can copy into a shell.
  for (const char* expected : {"VORLUX(1)", "EXIT STATUS", "ERRORS.LST", "\xC3\x9C" "berschreiben? (j/n)",
                               "ulimit -f 2847", "mcopy -i"}) {
    EXPECT_NE(rendered.output.find(expected), std::string::npos) << expected;
  }
}

}  // namespace
