// Which files a specification selects: splitting, the 8.3 pattern match and
// the directory walk on real directory trees.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/options.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "create/create.h"
#include "create/selection.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "support/doubles.h"
#include "support/process_runner.h"

namespace {

using create::SplitResult;

std::vector<std::string> selected;

bool record_file(const std::string& directory, const platform::DirectoryEntry& entry) {
  selected.push_back(directory + entry.name);
  return true;
}

// Stops the walk at the second file it is given.
bool stop_at_second_file(const std::string& directory, const platform::DirectoryEntry& entry) {
  record_file(directory, entry);
  return selected.size() < 2;
}

class SelectionTest : public support::DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    create::reset_creation();
    archive::reset_volume_io();
    selected.clear();
    work.enter();
    here = platform::make_absolute(".");
    if (here.back() != '\\') here += '\\';
  }
  void TearDown() override {
    create::reset_creation();
    archive::reset_volume_io();
    DialogueTest::TearDown();
  }

  // Splits and walks one specification; returns the selected files relative
  // to the working directory, sorted (the search order is the platform's).
  std::vector<std::string> walk(const std::string& specification, bool recursive) {
    app::options.recursive = recursive;
    selected.clear();
    walked = create::split_spec(specification);
    EXPECT_EQ(walked.result, SplitResult::Ok) << specification;
    create::walk_directory(walked, &record_file);
    std::vector<std::string> relative;
    for (const std::string& path : selected) {
      EXPECT_EQ(path.compare(0, here.size(), here), 0) << path;
      relative.push_back(path.substr(here.size()));
    }
    std::sort(relative.begin(), relative.end());
    return relative;
  }

  support::TempDir work;
  std::string here;  // the working directory in DOS form, ending in "\"
  create::Selection walked;  // what walk() walked last

 private:
};

// ---- Splitting -------------------------------------------------------------

TEST_F(SelectionTest, SpecificationsBecomeDirectoryAndPattern) {
  work.write("DATA/FILE.TXT", "x");
  struct Case {
    const char* specification;
    std::string walk_path;  // behind the working directory
    const char* pattern;
    bool match_all;
  };
  const Case cases[] = {
      {"*.*", "", "????????.???", false},
      {"*.TXT", "", "????????.TXT", false},
      {"README.TXT", "", "README  .TXT", false},
      {"A*.T*", "", "A???????.T??", false},
      {"ABC", "", "ABC     .   ", false},
      {"*", "", "????????.   ", false},
      {"readme.txt", "", "README  .TXT", false},
      {".TXT", "", "        .TXT", false},
      {"ABCDEFGH.TXT", "", "ABCDEFGH.TXT", false},
      {"DATA\\*.TXT", "DATA\\", "????????.TXT", false},
      {"data/r*", "DATA\\", "R???????.   ", false},
      {"DATA\\", "DATA\\", "????????.???", true},
      {"DATA", "DATA\\", "????????.???", true},   // an existing directory
      {"data", "DATA\\", "????????.???", true},
      {".", "", "????????.???", true},
      {"DATA\\..", "", "????????.???", true},
      {"NOPE", "", "NOPE    .   ", false},        // not there: taken as a name
  };
  for (const Case& c : cases) {
    create::Selection selection = create::split_spec(c.specification);
    EXPECT_EQ(selection.result, SplitResult::Ok) << c.specification;
    EXPECT_EQ(selection.walk_path, here + c.walk_path) << c.specification;
    EXPECT_EQ(selection.search_pattern, c.pattern) << c.specification;
    EXPECT_EQ(selection.match_all, c.match_all) << c.specification;
  }
}

TEST_F(SelectionTest, DriveAloneSelectsItsCurrentDirectory) {
  create::Selection selection = create::split_spec(here.substr(0, 2));  // "C:"
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_EQ(selection.walk_path, here);
  EXPECT_EQ(selection.search_pattern, "????????.???");
  EXPECT_TRUE(selection.match_all);

  selection = create::split_spec("C:\\");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_EQ(selection.walk_path, "C:\\");
  EXPECT_TRUE(selection.match_all);
}

TEST_F(SelectionTest, NamesBeyondEightDotThreeSelectNothing) {
  // A pattern that cannot match an 8.3 name is too long; a plain name that
  // long names no host entry, or it would stand under its 8.3 name.
  for (const char* specification : {"ABCDEFGHI*.*", "*.TEXT", "VERYLONG?.TXT"}) {
    EXPECT_EQ(create::split_spec(specification).result, SplitResult::NameTooLong) << specification;
  }
  for (const char* specification : {"README.TEXT", "VERYLONGNAME.TXT", "ABCDEFGHI", "SUB\\ABCDEFGHI.A"}) {
    EXPECT_EQ(create::split_spec(specification).result, SplitResult::NotFound) << specification;
  }
}

// A Linux name without wildcards that names an existing file selects it
// under its 8.3 name; its directories are found by their Linux names too.
TEST_F(SelectionTest, LinuxNameOfAnExistingFileBecomesItsEightThreeName) {
  work.write("Long Folder/very long name.text", "x");
  create::Selection selection = create::split_spec("long folder/Very Long Name.text");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_EQ(selection.walk_path, here + "LONGFO~1\\");
  EXPECT_EQ(selection.search_pattern, "VERYLO~1.TEX");
  EXPECT_FALSE(selection.match_all);
  // A pattern keeps matching 8.3 names, below a directory found by its Linux name.
  selection = create::split_spec("Long Folder/*.t*");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_EQ(selection.walk_path, here + "LONGFO~1\\");
  EXPECT_EQ(selection.search_pattern, "????????.T??");
  // A folder named by its Linux name is walked whole.
  selection = create::split_spec("Long Folder");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_EQ(selection.walk_path, here + "LONGFO~1\\");
  EXPECT_TRUE(selection.match_all);
}

TEST_F(SelectionTest, DirectoryPathBeyondItsCapacityIsRefused) {
  // The directory of the file specification alone would pass 128 characters.
  std::string deep(130 - here.size(), 'A');
  EXPECT_EQ(create::split_spec(deep + "\\*.*").result, SplitResult::PathTooLong);
  EXPECT_EQ(create::split_spec(deep + "\\").result, SplitResult::PathTooLong);
}

// ---- The pattern -------------------------------------------------------------

TEST_F(SelectionTest, PatternMatchesNamesFromTheirStart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool selected;
  };
  const Case cases[] = {
      {"????????.TXT", "README.TXT", true},
      {"????????.TXT", "README", true},      // ends before the extension
      {"????????.TXT", "A.T", true},         // ends inside it
      {"????????.TXT", "README.DOC", false},
      {"????????.TXT", "README.TX", true},
      {"README  .TXT", "README.TXT", true},
      {"README  .TXT", "README", true},
      {"README  .TXT", "READ", true},
      {"README  .TXT", "R", true},
      {"README  .TXT", "README.T", true},
      {"README  .TXT", "READ.TXT", true},    // the "." jumps over the blanks
      {"README  .TXT", "READMEX", false},
      {"README  .TXT", "README.TXX", false},
      {"README  .TXT", "READ.ME", false},
      {"ABC     .???", "A.B", true},
      {"ABC     .???", "ABD", false},
      {"A???????.T??", "AB.TXT", true},
      {"A???????.T??", "AB.C", false},
      {"A???????.T??", "BA.TXT", false},
      {"????????.   ", "NOTES", true},
      {"????????.   ", "NOTES.TXT", false},
      {"????????.???", "ABCDEFGH.IJK", true},
      {"????????.???", "ABCDEFGHI", false},      // a ninth character meets the "."
      {"????????.???", "ABCDEFGH.IJKL", false},  // runs past the pattern's end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create::pattern_matches(c.pattern, c.name), c.selected) << c.pattern << " / " << c.name;
  }
}

// ---- Walking -------------------------------------------------------------------

class WalkTest : public SelectionTest {
 protected:
  void SetUp() override {
    SelectionTest::SetUp();
    for (const char* name : {"README.TXT", "README", "READ", "R", "OTHER.TXT", "NOTES", "A1.TX",
                             "AB.C", "SUB/README.TXT", "SUB/X.TXT", "SUB/DEEP/README",
                             "ZED/DOC.TXT"}) {
      work.write(name, "data");
    }
  }
};

TEST_F(WalkTest, SpecificationsSelectWithAndWithoutRecursion) {
  using Files = std::vector<std::string>;
  struct Case {
    const char* specification;
    bool recursive;
    Files expected;
  };
  const Case cases[] = {
      {"README.TXT", false, {"README.TXT"}},
      {"README.TXT", true,
       {"R", "READ", "README", "README.TXT", "SUB\\DEEP\\README", "SUB\\README.TXT"}},
      {"*.TXT", false, {"OTHER.TXT", "README.TXT"}},
      // Recursion lets names without an extension through.
      {"*.TXT", true,
       {"A1.TX", "NOTES", "OTHER.TXT", "R", "READ", "README", "README.TXT", "SUB\\DEEP\\README",
        "SUB\\README.TXT", "SUB\\X.TXT", "ZED\\DOC.TXT"}},
      {"A*.T*", false, {"A1.TX"}},
      {"A*.T*", true, {"A1.TX"}},
      {"SUB", false, {"SUB\\README.TXT", "SUB\\X.TXT"}},
      {"SUB", true, {"SUB\\DEEP\\README", "SUB\\README.TXT", "SUB\\X.TXT"}},
      {"SUB\\", false, {"SUB\\README.TXT", "SUB\\X.TXT"}},
      {"SUB\\*.*", false, {"SUB\\README.TXT", "SUB\\X.TXT"}},
      {"*", false, {"NOTES", "R", "READ", "README"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk(c.specification, c.recursive), c.expected)
        << c.specification << (c.recursive ? " -r" : "");
    EXPECT_EQ(platform::last_error, platform::NoMoreEntries) << c.specification;
  }
}

TEST_F(WalkTest, SubdirectoryHeadingsShowTheFullPath) {
  walk("*.*", true);
  const std::string& text = console.text();
  EXPECT_NE(text.find("\r\n\nVerzeichnis " + here + "SUB\\"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\nVerzeichnis " + here + "SUB\\DEEP\\"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\nVerzeichnis " + here + "ZED\\"), std::string::npos) << text;
  // The walk leaves the selection as it found it.
  EXPECT_EQ(walked.walk_path, here);
}

TEST_F(WalkTest, WithoutRecursionNoDirectoryIsEnteredOrAnnounced) {
  EXPECT_EQ(walk("*.*", false).size(), 8u);
  EXPECT_EQ(console.text(), "");
}

TEST_F(WalkTest, ArchiveAndTheVolumesThisRunWroteArePassedOver) {
  work.write("SAVE.VLX", "old");
  work.write("SAVE.002", "2");
  work.write("SAVE.003", "not ours");
  archive::io.archive_name = here + "SAVE.VLX";
  // No SAVE.001 when the walk began: SAVE.002 and SAVE.003 are no set.
  std::vector<std::string> files = walk("SAVE.*", false);
  EXPECT_EQ(files, (std::vector<std::string>{"SAVE.002", "SAVE.003"}));

  // The run has begun its second volume: the first is SAVE.001 by now, the
  // second SAVE.002.
  work.write("SAVE.001", "1");
  archive::io.volume = 2;
  files = walk("SAVE.*", false);
  EXPECT_EQ(files, std::vector<std::string>{"SAVE.003"});
  EXPECT_EQ(console.text(), "");  // no line: the archive is no file asked for
}

// Volumes of an earlier set of the archive's name, there when the walk
// began: the run replaces them as it goes, and they are not stored, also
// before it has come to them. A file that comes under such a name later,
// and that the run did not write, is stored.
TEST_F(WalkTest, AnEarlierSetOfTheArchivesNameIsPassedOver) {
  work.write("SAVE.001", "1");
  work.write("SAVE.002", "2");
  work.write("SAVE.004", "behind a gap");
  archive::io.archive_name = here + "SAVE.VLX";
  EXPECT_EQ(walk("SAVE.*", false), std::vector<std::string>{"SAVE.004"});
  work.write("SAVE.003", "later");
  EXPECT_EQ(walk("SAVE.*", false), (std::vector<std::string>{"SAVE.003", "SAVE.004"}));
  EXPECT_EQ(console.text(), "");
}

TEST_F(WalkTest, ArchiveUnderALongNameIsKnownByItsShortAlias) {
  // The host shows the file under an 8.3 alias; the archive's own name is
  // the long one it was created with.
  work.write("LONGARCHIVENAME.VLX", "");
  archive::io.archive_name = here + "LONGARCHIVENAME.VLX";
  std::vector<std::string> files = walk("*.VLX", false);
  EXPECT_TRUE(files.empty()) << files.front();
  ASSERT_EQ(walk("*.*", false).size(), 8u);
}

TEST_F(WalkTest, StepCanStopTheWalkAtEveryLevel) {
  app::options.recursive = true;
  create::Selection selection = create::split_spec("SUB");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_FALSE(create::walk_directory(selection, &stop_at_second_file));
  EXPECT_EQ(selected.size(), 2u);
}

TEST_F(WalkTest, AbortStopsTheWalkBeforeItBegins) {
  app::options.abort_requested = true;
  create::Selection selection = create::split_spec("*.*");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_FALSE(create::walk_directory(selection, &record_file));
  EXPECT_TRUE(selected.empty());
}

TEST_F(WalkTest, MissingDirectoryLeavesPathNotFound) {
  create::Selection selection = create::split_spec("NOPE\\*.*");
  ASSERT_EQ(selection.result, SplitResult::Ok);
  EXPECT_TRUE(create::walk_directory(selection, &record_file));
  EXPECT_EQ(platform::last_error, platform::PathNotFound);
  EXPECT_TRUE(selected.empty());
}

TEST_F(SelectionTest, SubdirectoryBeyond128CharactersIsNamedAndPassedOver) {
  // Nested 8-character directories up to the last one that still fits, and
  // one level further that does not.
  std::string relative;
  while (here.size() + relative.size() + 9 <= 128) relative += "DIRECTRY/";
  std::string fits = relative;
  work.write(fits + "IN.TXT", "in");
  work.write(fits + "TOOLONG1/OUT.TXT", "out");
  work.write(fits + "ZZ.TXT", "sibling after");
  std::vector<std::string> files = walk("*.*", true);

  std::string dos_fits = fits;
  std::replace(dos_fits.begin(), dos_fits.end(), '/', '\\');
  EXPECT_EQ(files, (std::vector<std::string>{dos_fits + "IN.TXT", dos_fits + "ZZ.TXT"}));
  EXPECT_EQ((here + dos_fits).size() <= 128, true);
  std::string line = "\r\n\x9A""bergangen (Pfad zu lang): " + here + dos_fits + "TOOLONG1\\";
  EXPECT_NE(console.text().find(line), std::string::npos) << console.text();
  EXPECT_TRUE(app::options.passed_over);
}

// The host's files, but the search of one directory fails as an
// unreadable directory does, and the working directory holds a hidden
// system file that only a search for such files sees.
class SearchDouble : public platform::FileSystem {
 public:
  std::string unreadable;  // a directory, ending in "\\"
  std::string hidden_in;   // where HIDDEN.SYS lies
  std::vector<uint8_t> masks;

  void find_first(const std::string& pattern_path, uint8_t mask, platform::SearchRecord& search) override {
    masks.push_back(mask);
    std::string directory = pattern_path.substr(0, pattern_path.rfind('\\') + 1);
    if (directory == unreadable) {
      platform::last_error = platform::AccessDenied;
      return;
    }
    host.find_first(pattern_path, mask, search);
    constexpr uint8_t HiddenSystem = platform::AttrHidden | platform::AttrSystem;
    if (directory != hidden_in || (mask & HiddenSystem) != HiddenSystem) return;
    platform::DirectoryEntry hidden;
    hidden.attributes = HiddenSystem | platform::AttrArchive;
    hidden.name = "HIDDEN.SYS";
    if (platform::last_error == platform::NoMoreEntries) {
      search.entry = hidden;
      platform::last_error = platform::NoError;
    } else {
      search.matches.push_back(hidden);
    }
  }
  void find_next(platform::SearchRecord& search) override { host.find_next(search); }
  std::string make_absolute(std::string_view path) override { return host.make_absolute(path); }
  platform::FileHandle open_file(const std::string& path) override { return host.open_file(path); }
  platform::FileHandle create_file(const std::string& path) override { return host.create_file(path); }
  uint32_t read_file(platform::FileHandle file, void* buffer, uint32_t count) override {
    return host.read_file(file, buffer, count);
  }
  uint32_t write_file(platform::FileHandle file, const void* buffer, uint32_t count) override {
    return host.write_file(file, buffer, count);
  }
  bool seek_file(platform::FileHandle file, int64_t offset) override { return host.seek_file(file, offset); }
  int64_t file_size(platform::FileHandle file) override { return host.file_size(file); }
  bool truncate_file(platform::FileHandle file, int64_t size) override { return host.truncate_file(file, size); }
  bool close_file(platform::FileHandle file) override { return host.close_file(file); }
  bool rename_file(const std::string& from, const std::string& to) override { return host.rename_file(from, to); }
  uint8_t get_attributes(const std::string& path) override { return host.get_attributes(path); }
  bool set_attributes(const std::string& path, uint8_t attributes) override {
    return host.set_attributes(path, attributes);
  }
  bool directory_exists(const std::string& path) override { return host.directory_exists(path); }
  bool make_directory(const std::string& path) override { return host.make_directory(path); }
  int64_t free_space(const std::string& path) override { return host.free_space(path); }
  std::string host_path(const std::string& path) override { return host.host_path(path); }
  platform::FileHandle create_temporary_file(const std::string& beside, std::string& name) override {
    return host.create_temporary_file(beside, name);
  }
  bool replace_file(const std::string& from, const std::string& to) override { return host.replace_file(from, to); }
  bool remove_file(const std::string& path) override { return host.remove_file(path); }
  platform::FileIdentity file_identity(const std::string& path) override { return host.file_identity(path); }

 private:
  platform::FileSystem& host = platform::host_file_system();
};

TEST_F(WalkTest, UnreadableSubdirectoryIsNamedAndItsSiblingsWalked) {
  SearchDouble file_system;
  file_system.unreadable = here + "SUB\\";
  platform::install_file_system(&file_system);
  std::vector<std::string> files = walk("*.TXT", true);
  EXPECT_EQ(std::count(files.begin(), files.end(), "ZED\\DOC.TXT"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "SUB\\X.TXT"), 0);
  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (nicht lesbar): " + here + "SUB\\"), std::string::npos)
      << console.text();
  EXPECT_EQ(walked.walk_path, here);
  EXPECT_TRUE(app::options.passed_over);
  EXPECT_EQ(platform::last_error, platform::NoMoreEntries);
}

TEST_F(WalkTest, HiddenAndSystemFilesAreSearchedForAndSelected) {
  SearchDouble file_system;
  file_system.hidden_in = here;
  platform::install_file_system(&file_system);
  for (bool recursive : {false, true}) {
    file_system.masks.clear();
    std::vector<std::string> files = walk("*.*", recursive);
    EXPECT_EQ(std::count(files.begin(), files.end(), "HIDDEN.SYS"), 1) << recursive;
    // Read-only, hidden, system and archive; directories only with -r;
    // never volume labels.
    for (uint8_t mask : file_system.masks) EXPECT_EQ(mask, recursive ? 0x37 : 0x27);
  }
}

}  // namespace
