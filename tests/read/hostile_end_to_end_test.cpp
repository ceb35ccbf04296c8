// The real binary on archives made to harm, each fixture named after the
// fault it carries. Whatever the archive says, nothing may be written
// outside the folder the user extracts into.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "read/archive_builder.h"
#include "read/reading_fixture.h"
#include "support/process_runner.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A stored directory whose name leads to a link in the current folder (or
// below it) that points out of it: the entry would be written where the
// link points, outside the folder extracted into. It is named and passed
// over; a link that stays within the folder is followed as before.
TEST(HostileArchives, StoredDirectoryThroughALinkOutOfTheTarget) {
  struct Case {
    const char* fault;
    std::string stored;  // the stored directory
    std::string link;    // the link in WORK (below it), to ../../DRAUSSEN
  };
  const Case cases[] = {
      {"link_named_exactly", "C:\\LINK\\", "LINK"},
      {"link_named_apart_from_case", "C:\\LINK\\", "link"},
      {"link_named_by_its_alias", "C:\\LANGER~1\\", "langer_link"},
      {"missing_folder_behind_the_link", "C:\\LINK\\NEU\\", "LINK"},
      {"link_below_a_real_folder", "C:\\ECHT\\LINK\\", "ECHT/LINK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    support::TempDir top;
    fs::create_directories(top / "DRAUSSEN");
    fs::create_directories(top / "WORK/ECHT");
    fs::create_directories(top / "WORK/INNEN");
    fs::create_symlink(c.link.find('/') == std::string::npos ? "../DRAUSSEN" : "../../DRAUSSEN",
                       top / ("WORK/" + c.link));
    // A link to a folder within the target leads where the user asked.
    fs::create_symlink("INNEN", top / "WORK/NEBEN");
    ArchiveBuilder archive;
    archive.directories_stored()
        .directory(c.stored).file("BOESE.TXT", "boese")
        .directory("C:\\NEBEN\\").file("DRIN.TXT", "drin")
        .directory("C:\\GUT\\").file("GUT.TXT", "gut");
    top.write("WORK/SAVE.VLX", archive.bytes());

    support::RunResult result = support::run_vorlux({{"SAVE", "-e"}, "", top / "WORK", -1});
    EXPECT_EQ(result.status, 1) << result.output << result.errors;
    EXPECT_NE(result.output.find("\xC3\x9C""bergangen (Verzeichnis au\xC3\x9F""erhalb des Ziels): " + c.stored +
                                 "BOESE.TXT"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(tree(top / "DRAUSSEN"), std::vector<std::string>());
    EXPECT_EQ(top.read("WORK/INNEN/DRIN.TXT"), "drin");
    EXPECT_EQ(top.read("WORK/GUT/GUT.TXT"), "gut");

    // A rescue keeps the entry's contents in the folder itself, under its
    // number in the archive.
    fs::remove(top / "WORK/INNEN/DRIN.TXT");
    fs::remove_all(top / "WORK/GUT");
    support::RunResult rescued = support::run_vorlux({{"SAVE", "-w"}, "", top / "WORK", -1});
    EXPECT_EQ(rescued.status, 1) << rescued.output << rescued.errors;
    EXPECT_NE(rescued.output.find("Gerettet als 00000001.BIN (Verzeichnis au\xC3\x9F""erhalb des Ziels): " +
                                  c.stored + "BOESE.TXT"),
              std::string::npos)
        << rescued.output;
    EXPECT_EQ(top.read("WORK/00000001.BIN"), "boese");
    EXPECT_EQ(tree(top / "DRAUSSEN"), std::vector<std::string>());
    EXPECT_EQ(top.read("WORK/INNEN/DRIN.TXT"), "drin");
  }
}

// A test is what a user relies on before a restore: every entry that an
// extraction with the same target from the same folder would pass over is
// named by the test with the extraction's own line, exit status 1. A
// stored directory plays no part beside a target, so the test with that
// target is clean, and so is the extraction.
TEST(HostileArchives, TestNamesWhatExtractionWouldPassOver) {
  struct Case {
    const char* fault;
    ArchiveBuilder archive;
    std::string target;  // the -e beside -t and for the extraction; empty: none
    std::string line;    // what both name; empty: nothing, exit status 0
    // What the extraction says instead, when it asks (its input has ended).
    std::string asked = "";
  };
  Case cases[] = {
      {"control_character_in_name", ArchiveBuilder().file("A\x1B""B.TXT", "a").file("C.TXT", "c"), "",
       "\xC3\x9C""bergangen (ung\xC3\xBC""ltiger Name): A?B.TXT"},
      {"dot_dot_as_name", ArchiveBuilder().file("..", "a").file("C.TXT", "c"), "OUT",
       "\xC3\x9C""bergangen (ung\xC3\xBC""ltiger Name): .."},
      {"dot_dot_in_stored_directory",
       ArchiveBuilder().directories_stored().directory("C:\\..\\UP\\").file("UP.TXT", "up")
           .directory("C:\\GUT\\").file("C.TXT", "c"),
       "", "\xC3\x9C""bergangen (ung\xC3\xBC""ltiges Verzeichnis): C:\\..\\UP\\UP.TXT"},
      {"dot_dot_in_stored_directory_beside_a_target",
       ArchiveBuilder().directories_stored().directory("C:\\..\\UP\\").file("UP.TXT", "up")
           .directory("C:\\GUT\\").file("C.TXT", "c"),
       "OUT", ""},
      {"stored_directory_through_a_link_out",
       ArchiveBuilder().directories_stored().directory("C:\\LINK\\").file("B.TXT", "b")
           .directory("C:\\GUT\\").file("C.TXT", "c"),
       "", "\xC3\x9C""bergangen (Verzeichnis au\xC3\x9F""erhalb des Ziels): C:\\LINK\\B.TXT"},
      {"entry_named_as_the_archive", ArchiveBuilder().file("SAVE.VLX", "alt").file("C.TXT", "c"), "",
       "\xC3\x9C""bergangen (das gelesene Archiv): SAVE.VLX"},
      // Files of one name from two folders, stored without -v, or with it
      // and extracted into a target, or names apart only in case: the
      // second finds the first, and one of them cannot come back.
      {"same_name_twice", ArchiveBuilder().file("A.TXT", "eins").file("C.TXT", "c").file("A.TXT", "zwei"), "",
       "\xC3\x9C""bergangen (bereits vorhanden): A.TXT", "A.TXT bereits vorhanden!"},
      {"same_name_in_two_stored_directories_beside_a_target",
       ArchiveBuilder().directories_stored().directory("C:\\X\\").file("A.TXT", "eins")
           .directory("C:\\Y\\").file("A.TXT", "zwei"),
       "OUT", "\xC3\x9C""bergangen (bereits vorhanden): A.TXT", "A.TXT bereits vorhanden!"},
      {"same_name_apart_from_case", ArchiveBuilder().file("A.TXT", "eins").file("a.txt", "zwei"), "",
       "\xC3\x9C""bergangen (bereits vorhanden): a.txt", "a.txt bereits vorhanden!"},
      {"same_name_in_two_stored_directories",
       ArchiveBuilder().directories_stored().directory("C:\\X\\").file("A.TXT", "eins")
           .directory("C:\\Y\\").file("A.TXT", "zwei"),
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    support::TempDir top;
    fs::create_directories(top / "DRAUSSEN");
    fs::create_directories(top / "WORK");
    fs::create_symlink("../DRAUSSEN", top / "WORK/LINK");
    std::string archive = c.archive.bytes();
    top.write("WORK/SAVE.VLX", archive);
    std::vector<std::string> target;
    if (!c.target.empty()) target.push_back("-e" + c.target);

    std::vector<std::string> test = {"SAVE", "-t"};
    test.insert(test.end(), target.begin(), target.end());
    support::RunResult tested = support::run_vorlux({test, "", top / "WORK", -1});
    EXPECT_EQ(tested.status, c.line.empty() ? 0 : 1) << tested.output << tested.errors;
    EXPECT_EQ(occurrences(tested.output, "bergangen ("), c.line.empty() ? 0 : 1) << tested.output;
    if (!c.line.empty()) {
      EXPECT_NE(tested.output.find(c.line), std::string::npos) << tested.output;
    }
    // The test writes nothing, not even the target's folder.
    std::vector<std::string> work;
    for (const auto& entry : fs::directory_iterator(top / "WORK")) work.push_back(entry.path().filename());
    std::sort(work.begin(), work.end());
    EXPECT_EQ(work, (std::vector<std::string>{"LINK", "SAVE.VLX"}));

    std::vector<std::string> extract = {"SAVE", c.target.empty() ? "-e" : "-e" + c.target};
    support::RunResult extracted = support::run_vorlux({extract, "", top / "WORK", -1});
    EXPECT_EQ(extracted.status, c.line.empty() ? 0 : 1) << extracted.output << extracted.errors;
    if (!c.line.empty()) {
      EXPECT_NE(extracted.output.find(c.asked.empty() ? c.line : c.asked), std::string::npos) << extracted.output;
    }
    EXPECT_EQ(tree(top / "DRAUSSEN"), std::vector<std::string>());
    EXPECT_EQ(top.read("WORK/SAVE.VLX"), archive);
  }
}

}  // namespace
}  // namespace read_test
