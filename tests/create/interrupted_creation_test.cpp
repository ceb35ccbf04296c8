// A re-creation of an existing archive ended by a signal at several moments,
// in a real pseudo-terminal: the old archive stays byte for byte as it was,
// nothing without a tail is left under its name, the program's temporary
// file goes (a SIGKILL, which no program sees, can leave it as a hidden
// file), a volume left without a catalog is named, and the terminal gets
// its mode back.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;

const std::string Question = "\xC3\x9C""berschreiben? (j/n)";
const std::string DisketteRequest = "Datentr\xC3\xA4ger wechseln und [Return] dr\xC3\xBC""cken...";

std::set<std::string> names_in(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

enum class Moment {
  AtTheOverwriteQuestion,  // nothing written yet
  WhileCompressing,        // the new archive half written (Esc holds it at "Abbrechen?")
  AtADisketteRequest,      // its first volume just became SAVE.001
};

struct Interruption {
  const char* name;
  Moment moment;
  int signal_number;
  bool typed;  // Ctrl-C typed in the terminal rather than sent
};

TEST(InterruptedCreation, TheOldArchiveSurvivesEverySignalAtEveryMoment) {
  support::TempDir top;
  top.write("SRC/A.TXT", support::text_of(20000));
  top.write("SRC/GROSS.DAT", support::noise(8 << 20, 5));
  top.write("OLD/ALT.TXT", support::text_of(3000) + "alt");

  const Interruption cases[] = {
      {"sigterm_at_question", Moment::AtTheOverwriteQuestion, SIGTERM, false},
      {"sigkill_at_question", Moment::AtTheOverwriteQuestion, SIGKILL, false},
      {"ctrl_c_at_question", Moment::AtTheOverwriteQuestion, SIGINT, true},
      {"sigterm_while_compressing", Moment::WhileCompressing, SIGTERM, false},
      {"sighup_while_compressing", Moment::WhileCompressing, SIGHUP, false},
      {"ctrl_c_while_compressing", Moment::WhileCompressing, SIGINT, true},
      {"sigkill_while_compressing", Moment::WhileCompressing, SIGKILL, false},
      {"sigterm_at_diskette_request", Moment::AtADisketteRequest, SIGTERM, false},
      {"sigkill_at_diskette_request", Moment::AtADisketteRequest, SIGKILL, false},
  };
  int number = 0;
  for (const Interruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = "ARC" + std::to_string(++number);
    fs::create_directories(top / folder);
    ASSERT_EQ(support::run_vorlux({{"..\\" + folder + "\\SAVE"}, "", top / "OLD", -1}).status, 0);
    const std::string old_archive = top.read(folder + "/SAVE.VLX");
    ASSERT_GT(old_archive.size(), 50u);

    std::vector<std::string> command;
    std::string program = VORLUX_BINARY;
    if (c.moment == Moment::AtADisketteRequest) {
      // Volumes of 64 KiB, as the README's backup makes them.
      command = {"-c", "ulimit -f 128; exec \"$0\" \"$@\"", VORLUX_BINARY, "..\\" + folder + "\\SAVE"};
      program = "/bin/sh";
    } else {
      command = {"..\\" + folder + "\\SAVE"};
    }
    support::Terminal run(program, command, top / "SRC");
    termios before = run.mode();
    ASSERT_TRUE(run.await(Question));
    if (c.moment == Moment::WhileCompressing) {
      run.type("j");
      ASSERT_TRUE(run.await("komprimiere GROSS.DAT"));
      run.type("\x1b");
      ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
    } else if (c.moment == Moment::AtADisketteRequest) {
      run.type("j");
      ASSERT_TRUE(run.await(DisketteRequest));
    }
    if (c.typed) {
      run.type("\x03");
    } else {
      run.send_signal(c.signal_number);
    }
    EXPECT_EQ(run.wait_for_end(), 128 + c.signal_number);
    if (c.moment == Moment::AtADisketteRequest && c.signal_number != SIGKILL) {
      // The volume left without a catalog is named.
      EXPECT_NE(run.rest().find("Unvollst\xC3\xA4ndig (ohne Inhaltsverzeichnis): "), std::string::npos) << run.rest();
      EXPECT_NE(run.rest().find("\\" + folder + "\\SAVE.001"), std::string::npos) << run.rest();
    }

    EXPECT_TRUE(top.read(folder + "/SAVE.VLX") == old_archive);
    std::set<std::string> expected = {"SAVE.VLX"};
    if (c.moment == Moment::AtADisketteRequest) expected.insert("SAVE.001");
    std::set<std::string> found = names_in(top / folder);
    if (c.signal_number == SIGKILL) {
      // What no program can see: at most its hidden temporary file is left.
      for (const std::string& name : found) {
        if (!expected.count(name)) {
          EXPECT_EQ(name[0], '.') << name;
        }
      }
    } else {
      EXPECT_EQ(found, expected);
      termios after = run.mode();
      EXPECT_EQ(after.c_lflag, before.c_lflag);
      EXPECT_EQ(after.c_iflag, before.c_iflag);
    }
    EXPECT_EQ(names_in(top / "SRC"), (std::set<std::string>{"A.TXT", "GROSS.DAT"}));
  }
}

}  // namespace

// Esc and J while a file is compressed end its stream where it stands; that
// stream stays behind the last stored one without an entry, also when it
// began on an earlier volume. The archive is whole with the files finished
// before: every later run read it so (it was called "Archiv unvollständig
// oder beschädigt", exit status 1, and -w rescued it under numbers).
TEST(InterruptedCreation, AnArchiveAbortedWithEscIsReadAsWhole) {
  struct Case {
    const char* name;
    bool volumes;  // of 1 MiB, the aborted stream beginning on the first
    const char* last_volume;
  };
  for (const Case& c : {Case{"one_file", false, "SAVE.VLX"}, Case{"volumes", true, "SAVE.002"}}) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    top.write("SRC/A.TXT", support::text_of(20000));
    top.write("SRC/GROSS.DAT", support::noise(3 << 20, 7));
    fs::create_directories(top / "ARC");
    std::vector<std::string> command = {"..\\ARC\\SAVE"};
    std::string program = VORLUX_BINARY;
    if (c.volumes) {
      command = {"-c", "ulimit -f 2048; exec \"$0\" \"$@\"", VORLUX_BINARY, "..\\ARC\\SAVE"};
      program = "/bin/sh";
    }
    support::Terminal run(program, command, top / "SRC");
    ASSERT_TRUE(run.await("komprimiere GROSS.DAT"));
    if (c.volumes) {
      ASSERT_TRUE(run.await(DisketteRequest));
      run.type("\r");
    }
    run.type("\x1b");
    ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
    run.type("j");
    ASSERT_EQ(run.wait_for_end(), 0);
    ASSERT_TRUE(fs::exists(top / ("ARC/" + std::string(c.last_volume))));

    const std::string archive = std::string("..\\ARC\\") + c.last_volume;
    for (const char* option : {"-i", "-t"}) {
      support::RunResult read = support::run_vorlux({{archive, option}, "", top / "SRC", -1});
      EXPECT_EQ(read.status, 0) << option << read.output;
      EXPECT_EQ(read.output.find("passen nicht"), std::string::npos) << option << read.output;
      EXPECT_NE(read.output.find("A.TXT"), std::string::npos) << option << read.output;
    }
    fs::create_directories(top / "OUT");
    support::RunResult rescue = support::run_vorlux({{archive, "-w"}, "", top / "OUT", -1});
    EXPECT_EQ(rescue.status, 0) << rescue.output;
    EXPECT_EQ(names_in(top / "OUT"), (std::set<std::string>{"A.TXT"}));
    EXPECT_TRUE(top.read("OUT/A.TXT") == top.read("SRC/A.TXT"));
  }
}
