// Creation runs of the real binary over files that change while they are
// read, an archive name another run takes meanwhile, folders that cannot be
// entered, and host failures the error line must name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/process_runner.h"
#include "support/samples.h"
#include "support/terminal.h"

namespace {

namespace fs = std::filesystem;

const std::string Changed = "W\xC3\xA4hrend des Lesens ver\xC3\xA4ndert: ";

// The walk has found every file with its size before the first is read; the
// run is held at the abort question while two of them change.
TEST(ChangingFiles, AShrunkFileIsStoredAsReadAndAGrownOneAsFound) {
  support::TempDir top;
  const std::string log = support::text_of(50000);
  const std::string growing = support::text_of(20000);
  top.write("SRC/A.DAT", support::noise(6 << 20, 1));
  top.write("SRC/B.LOG", log);
  top.write("SRC/C.LOG", growing);
  support::Terminal run(VORLUX_BINARY, {"..\\SAVE"}, top / "SRC");
  ASSERT_TRUE(run.await("komprimiere A.DAT"));
  run.type("\x1b");
  ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
  fs::resize_file(top / "SRC/B.LOG", 10000);  // rotated
  top.write("SRC/C.LOG", growing + "noch mehr");
  run.type("n");
  EXPECT_EQ(run.wait_for_end(), 1);
  std::string shown = run.output();
  std::string where = support::dos_path(top / "SRC");
  EXPECT_NE(shown.find(Changed + where + "\\B.LOG"), std::string::npos) << shown;
  EXPECT_NE(shown.find(Changed + where + "\\C.LOG"), std::string::npos) << shown;
  EXPECT_EQ(shown.find(Changed + where + "\\A.DAT"), std::string::npos) << shown;

  fs::create_directories(top / "OUT");
  support::RunResult extracted = support::run_vorlux({{"..\\SAVE", "-e"}, "", top / "OUT", -1});
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_TRUE(top.read("OUT/B.LOG") == log.substr(0, 10000));
  EXPECT_TRUE(top.read("OUT/C.LOG") == growing);
  EXPECT_TRUE(top.read("OUT/A.DAT") == support::noise(6 << 20, 1));
}

// Bytes written into a file in place while it is read, its size the same:
// the stored copy holds its first bytes as they were and its last ones as
// they are, which the file never held together. It used to be stored
// without a word. A file written to before it is opened is stored as it
// then is, which needs no line.
TEST(ChangingFiles, AFileWrittenInPlaceWhileItIsReadIsNamed) {
  support::TempDir top;
  const std::string big = support::noise(6 << 20, 2);
  top.write("SRC/A.DAT", big);
  top.write("SRC/B.TXT", "vorher");
  support::Terminal run(VORLUX_BINARY, {"..\\SAVE"}, top / "SRC");
  ASSERT_TRUE(run.await("komprimiere A.DAT"));
  run.type("\x1b");
  ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
  {
    std::fstream in_place(top / "SRC/A.DAT", std::ios::in | std::ios::out | std::ios::binary);
    in_place.seekp(100);
    in_place << "neu";
    in_place.seekp(static_cast<std::streamoff>(big.size() - 100));
    in_place << "neu";
  }
  {
    std::fstream in_place(top / "SRC/B.TXT", std::ios::in | std::ios::out | std::ios::binary);
    in_place << "NACHHE";
  }
  run.type("n");
  EXPECT_EQ(run.wait_for_end(), 1);
  std::string where = support::dos_path(top / "SRC");
  EXPECT_NE(run.output().find(Changed + where + "\\A.DAT"), std::string::npos) << run.output();
  EXPECT_EQ(run.output().find(Changed + where + "\\B.TXT"), std::string::npos) << run.output();

  fs::create_directories(top / "OUT");
  support::RunResult extracted = support::run_vorlux({{"..\\SAVE", "-e"}, "", top / "OUT", -1});
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  EXPECT_EQ(top.read("OUT/B.TXT"), "NACHHE");
  EXPECT_EQ(top.read("OUT/A.DAT").size(), big.size());
}

// Two runs make the same archive at once: the later one to finish finds,
// where the name was free when it began, the other's complete archive.
// That used to be replaced without a word; it is asked about as an
// existing archive is at the beginning, and kept unless the answer is "j".
TEST(ChangingFiles, AnArchiveAnotherRunMadeMeanwhileIsAskedAbout) {
  struct Case {
    const char* answer;
    int status;
    bool ours_stays;
  };
  const Case cases[] = {{"n", 1, false}, {"j", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    support::TempDir top;
    top.write("SRC/A.DAT", support::noise(6 << 20, 3));
    top.write("ANDERS/B.TXT", "die andere Sicherung");
    support::TerminalSetup wide;  // the line named below whole on one row
    wide.directory = top / "SRC";
    wide.columns = 200;
    support::Terminal run(VORLUX_BINARY, {"..\\SAVE"}, wide);
    ASSERT_TRUE(run.await("komprimiere A.DAT"));
    run.type("\x1b");
    ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
    ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "ANDERS", -1}).status, 0);
    const std::string others = top.read("SAVE.VLX");
    run.type("n");
    ASSERT_TRUE(run.await("ACHTUNG: Das Archiv existiert bereits! \xC3\x9C""berschreiben? (j/n)"));
    run.type(c.answer);
    EXPECT_EQ(run.wait_for_end(), c.status) << run.output();
    const std::string passed_over = "\xC3\x9C""bergangen (bereits vorhanden, Archiv nicht geschrieben): " +
                                    support::dos_path(top.path()) + "\\SAVE.VLX";
    EXPECT_EQ(run.output().find(passed_over) != std::string::npos, !c.ours_stays) << run.output();
    EXPECT_EQ(std::distance(fs::directory_iterator(top.path()), fs::directory_iterator()), 3);  // no temporary file

    fs::create_directories(top / "OUT");
    support::RunResult extracted = support::run_vorlux({{"..\\SAVE", "-e"}, "", top / "OUT", -1});
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    if (c.ours_stays) {
      EXPECT_TRUE(top.read("OUT/A.DAT") == support::noise(6 << 20, 3));
    } else {
      EXPECT_TRUE(top.read("SAVE.VLX") == others);
      EXPECT_EQ(top.read("OUT/B.TXT"), "die andere Sicherung");
    }
  }
}

// The folder the archive goes into is moved by another program while the
// run goes on: the archive cannot take its name there (Fehler 3), and its
// temporary file, which used to stay behind in the moved folder, goes as
// on every other way out, also when a signal ends the run.
TEST(ChangingFiles, TheArchivesFolderMovedLeavesNoTemporaryFile) {
  struct Case {
    const char* name;
    int signal_number;  // 0: the run goes on to its end
    int status;
  };
  const Case cases[] = {{"to_its_end", 0, 2}, {"sigterm", SIGTERM, 128 + SIGTERM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir top;
    top.write("SRC/A.DAT", support::noise(6 << 20, 4));
    fs::create_directories(top / "ARC");
    support::Terminal run(VORLUX_BINARY, {"..\\ARC\\SAVE"}, top / "SRC");
    ASSERT_TRUE(run.await("komprimiere A.DAT"));
    run.type("\x1b");
    ASSERT_TRUE(run.await("Abbrechen? (j/n)"));
    fs::rename(top / "ARC", top / "MOVED");
    if (c.signal_number != 0) {
      run.send_signal(c.signal_number);
    } else {
      run.type("n");
    }
    EXPECT_EQ(run.wait_for_end(), c.status) << run.output();
    if (c.signal_number == 0) {
      EXPECT_NE(run.output().find("Fehler 3: Pfad nicht gefunden."), std::string::npos) << run.output();
    }
    EXPECT_FALSE(fs::exists(top / "ARC"));
    EXPECT_TRUE(fs::is_empty(top / "MOVED"));
  }
}

// A folder that can be listed but not entered (mode 0444): its files cannot
// be looked at, so it is named and the run ends with exit status 1.
TEST(UnreadableFolders, AFolderThatCannotBeEnteredIsNamed) {
  support::TempDir top;
  top.write("SRC/OFFEN/A.TXT", "a");
  top.write("SRC/ZU/B.TXT", "b");
  top.write("SRC/C.TXT", "c");
  fs::create_directories(top / "OUT");
  chmod(top.path().c_str(), 0755);
  chmod((top / "SRC").c_str(), 0755);
  chmod((top / "SRC/OFFEN").c_str(), 0755);
  chmod((top / "OUT").c_str(), 0777);
  chmod((top / "SRC/ZU").c_str(), 0444);
  support::RunResult result;
  if (!support::run_vorlux_unprivileged({{"..\\OUT\\SAVE", "-r"}, "", top / "SRC", -1}, result)) {
    GTEST_SKIP() << "running as root and cannot drop privileges: " << result.errors;
  }
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  EXPECT_NE(result.output.find("\xC3\x9C""bergangen (nicht lesbar): " + support::dos_path(top / "SRC/ZU") + "\\"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("komprimiere A.TXT"), std::string::npos);
  EXPECT_NE(result.output.find("komprimiere C.TXT"), std::string::npos);

  // Named as a specification of its own: the same line, and the other
  // specifications are still stored.
  ASSERT_TRUE(support::run_vorlux_unprivileged({{"..\\OUT\\ZWEI", "ZU\\", "C.TXT"}, "", top / "SRC", -1}, result));
  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  EXPECT_NE(result.output.find("\xC3\x9C""bergangen (nicht lesbar): " + support::dos_path(top / "SRC/ZU") + "\\"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("komprimiere C.TXT"), std::string::npos);
  EXPECT_TRUE(fs::exists(top / "OUT/ZWEI.VLX"));
}

// A folder the run cannot search because it has used up its file handles
// is not unreadable: the run used to name it "nicht lesbar" and replace an
// existing archive with one that lacked the folder's files. It ends with
// Fehler 4 now, as a file that cannot be opened for that reason does, and
// the old archive stays as it was.
TEST(UnreadableFolders, NoFileHandleLeftForAFolderKeepsTheOldArchive) {
  if (support::sanitized_build()) GTEST_SKIP() << "the sanitizers' own checks need free file handles";
  support::TempDir top;
  top.write("SRC/BAUM/A.TXT", "a");
  top.write("SRC/BAUM/UNTER/B.TXT", "b");
  ASSERT_EQ(support::run_vorlux({{"SAVE", "SRC\\BAUM\\*.*", "-r"}, "", top.path(), -1}).status, 0);
  const std::string old_archive = top.read("SAVE.VLX");
  // Standard input, output and error and the new archive: nothing more opens.
  constexpr long Handles = 4;
  for (const char* specification : {"SRC\\BAUM\\*.*", "SRC\\BAUM\\"}) {
    SCOPED_TRACE(specification);
    support::RunResult result = support::run_vorlux({{"SAVE", specification, "-r"}, "j", top.path(), -1, Handles});
    EXPECT_EQ(result.status, 2) << result.output << result.errors;
    EXPECT_NE(result.output.find("Fehler 4: Zuviele Dateien ge\xC3\xB6""ffnet."), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("nicht lesbar"), std::string::npos) << result.output;
    EXPECT_TRUE(top.read("SAVE.VLX") == old_archive);
    EXPECT_EQ(std::distance(fs::directory_iterator(top.path()), fs::directory_iterator()), 2);  // SAVE.VLX, SRC
  }
}

// A host failure without a text of its own: the error line gives a German
// reason and the file it concerns; the code stays.
TEST(ErrorLines, AnErrorLineNamesItsFile) {
  support::TempDir top;
  top.write("SRC/A.TXT", "neu");
  ASSERT_EQ(support::run_vorlux({{"..\\SAVE"}, "", top / "SRC", -1}).status, 0);
  fs::create_directories(top / "OUT/A.TXT");  // a folder where the file goes
  support::RunResult result = support::run_vorlux({{"..\\SAVE", "-e"}, "j", top / "OUT", -1});
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find("Fehler 5: Zugriff verweigert: " + support::dos_path(top / "OUT/A.TXT") + "."),
            std::string::npos)
      << result.output;
}

}  // namespace
