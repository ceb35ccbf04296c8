// The real binary on archives made to harm, each fixture named after the
// fault it carries. Whatever the archive says, nothing may be written
// outside the folder the user extracts into.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "read/archive_builder.h"
#include "support/process_runner.h"

namespace read_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> tree(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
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

}  // namespace
}  // namespace read_test
