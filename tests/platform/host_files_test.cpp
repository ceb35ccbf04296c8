// The host file system seen as drive C:, on real temporary directories.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_codes.h"
#include "platform/files.h"
#include "support/process_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t FilesAndDirectories = 0x37;  // what a recursive walk asks for
constexpr uint8_t FilesOnly = 0x27;

class HostFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work.enter();
    here = platform::make_absolute(".") + "\\";
    platform::last_error = 0;
    platform::take_io_result();
  }
  void TearDown() override {
    platform::last_error = 0;
    platform::take_io_result();
  }

  // Every entry a search returns, as "NAME" or "NAME\" for a directory.
  static std::vector<std::string> search(const std::string& pattern_path, uint8_t mask) {
    std::vector<std::string> names;
    platform::SearchRecord record;
    for (platform::find_first(pattern_path, mask, record); platform::last_error == 0; platform::find_next(record)) {
      names.push_back(record.entry.name + ((record.entry.attributes & platform::AttrDirectory) ? "\\" : ""));
    }
    EXPECT_EQ(platform::last_error, platform::NoMoreEntries) << pattern_path;
    return names;
  }

  // The whole file through the platform; "<code N>" when it cannot be opened.
  static std::string read_all(const std::string& path) {
    platform::FileHandle file = platform::open_file(path);
    if (file == platform::NoFile) return "<code " + std::to_string(platform::take_io_result()) + ">";
    std::string out;
    char buffer[256];
    for (uint32_t n; (n = platform::read_file(file, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    platform::close_file(file);
    return out;
  }

  // Writes a file whose content is its own name.
  std::string put(const std::string& relative) const { return work.write(relative, fs::path(relative).filename().string()); }

  support::TempDir work;
  std::string here;  // the temporary directory in DOS form, ending in "\"

 private:
};

// ---- Paths -------------------------------------------------------------------

TEST_F(HostFilesTest, WorkingDirectoryIsDriveCInDosForm) {
  EXPECT_EQ(here, support::dos_path(work.path()) + "\\");
  fs::create_directories(work / "sub/deep");
  fs::create_directories(work / "Long Directory Name");
  ASSERT_EQ(chdir((work / "sub").c_str()), 0);
  struct Case {
    const char* path;
    std::string absolute;
  };
  const Case cases[] = {
      {".", here + "SUB"},
      {"", here + "SUB"},
      {"deep\\file.txt", here + "SUB\\DEEP\\FILE.TXT"},
      {"deep/file.txt", here + "SUB\\DEEP\\FILE.TXT"},
      {"..", here.substr(0, here.size() - 1)},
      {"..\\other/", here + "OTHER\\"},
      {"./deep\\..\\x", here + "SUB\\X"},
      {"c:arch", here + "SUB\\ARCH"},
      {"\\tmp", "C:\\TMP"},
      {"/", "C:\\"},
      {"a:", "A:\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::make_absolute(c.path), c.absolute) << c.path;

  // A working directory without an 8.3 name shows its alias, which leads back.
  ASSERT_EQ(chdir((work / "Long Directory Name").c_str()), 0);
  EXPECT_EQ(platform::make_absolute("."), here + "LONGDI~1");
  put("Long Directory Name/inside.txt");
  EXPECT_EQ(read_all(platform::make_absolute("inside.txt")), "inside.txt");

  // Two directories that differ in case only: the second in host order is
  // the alias, and relative names inside it stay inside it.
  put("SUB/upper.txt");
  put("sub/lower.txt");
  ASSERT_EQ(chdir((work / "sub").c_str()), 0);
  EXPECT_EQ(platform::make_absolute("lower.txt"), here + "SUB~1\\LOWER.TXT");
  EXPECT_EQ(read_all("lower.txt"), "lower.txt");
  EXPECT_EQ(read_all("..\\SUB\\upper.txt"), "upper.txt");
}

TEST_F(HostFilesTest, WorkingDirectoryBelowAHiddenDirectoryStillResolves) {
  put(".cache/inner/f.txt");
  ASSERT_EQ(chdir((work / ".cache/inner").c_str()), 0);
  EXPECT_EQ(platform::make_absolute("."), here + "CACHE~1\\INNER");
  EXPECT_EQ(read_all("f.txt"), "f.txt");
  EXPECT_EQ(read_all(here + "CACHE~1\\INNER\\F.TXT"), "f.txt");
  // Not presented all the same.
  EXPECT_EQ(search(here + "*.*", FilesAndDirectories), std::vector<std::string>{});
}

// A working directory removed under the running program: relative names lead
// into the directory that is gone and find nothing, instead of landing in the
// root of the drive.
TEST_F(HostFilesTest, RemovedWorkingDirectoryLeadsNowhere) {
  fs::create_directories(work / "gone");
  ASSERT_EQ(chdir((work / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((work / "gone").c_str()), 0);
  const std::string name = "VLXGONE" + std::to_string(getpid() % 10000);

  EXPECT_EQ(platform::make_absolute(name + ".TXT"), here + "GONE\\" + name + ".TXT");
  EXPECT_EQ(platform::create_file(name + ".TXT"), platform::NoFile);
  EXPECT_EQ(platform::take_io_result(), platform::PathNotFound);
  EXPECT_FALSE(platform::make_directory(name));
  EXPECT_EQ(platform::take_io_result(), platform::PathNotFound);
  EXPECT_EQ(read_all("..\\" + name + ".TXT"), "<code 2>");
  // Checked, then taken away again should the root have received them.
  EXPECT_FALSE(fs::remove("/" + name + ".TXT"));
  EXPECT_FALSE(fs::remove("/" + name));
}

// ---- Names -------------------------------------------------------------------

// One directory with every kind of name and entry.
class PresentedNamesTest : public HostFilesTest {
 protected:
  void SetUp() override {
    HostFilesTest::SetUp();
    for (const char* name : {"readme.txt", "Makefile", "makefile", "longfilename.txt", "two.dots.txt", "with blank.txt",
                             "\xE2\x82\xAC""uro.txt", "gr\xC3\xB6\xC3\x9F""e.txt", ".hidden", "UPPER LONG NAME.TXT",
                             "Long Directory/in.txt", "sub/x.c"}) {
      put(name);
    }
    fs::create_symlink("readme.txt", work / "link.txt");
    fs::create_symlink("sub", work / "linkdir");
    fs::create_symlink("nowhere", work / "dangling");
    ASSERT_EQ(mkfifo((work / "pipe").c_str(), 0600), 0);
  }
};

TEST_F(PresentedNamesTest, SearchPresentsFilesAndDirectoriesInNameOrder) {
  const std::vector<std::string> expected = {
      "GR\x94\xE1""E.TXT",  // "größe.txt" fits code page 437 and 8.3
      "LINK.TXT",           // a link to a file is that file
      "LONGDI~1\\",
      "LONGFI~1.TXT",
      "MAKEFILE",           // "Makefile" sorts before "makefile"
      "MAKEFI~1",
      "README.TXT",
      "SUB\\",
      "TWODOT~1.TXT",
      "UPPERL~1.TXT",
      "WITHBL~1.TXT",
      "_URO~1.TXT",         // the euro sign has no code page 437 form
  };
  EXPECT_EQ(search(here + "*.*", FilesAndDirectories), expected);
  // Not presented: ".hidden", the link to a directory, the dangling link, the pipe.
}

TEST_F(PresentedNamesTest, EveryPresentedNameLeadsBackToItsHostEntry) {
  struct Case {
    const char* dos;
    const char* host;
  };
  const Case cases[] = {
      {"README.TXT", "readme.txt"},
      {"MAKEFILE", "Makefile"},
      {"MAKEFI~1", "makefile"},
      {"LONGFI~1.TXT", "longfilename.txt"},
      {"TWODOT~1.TXT", "two.dots.txt"},
      {"WITHBL~1.TXT", "with blank.txt"},
      {"_URO~1.TXT", "\xE2\x82\xAC""uro.txt"},
      {"GR\x94\xE1""E.TXT", "gr\xC3\xB6\xC3\x9F""e.txt"},
      {"LINK.TXT", "readme.txt"},
      {"UPPER LONG NAME.TXT", "UPPER LONG NAME.TXT"},  // an exact host name needs no alias
      {"LONGDI~1\\IN.TXT", "in.txt"},
      {"sub/x.c", "x.c"},
      {"longfi~1.txt", "longfilename.txt"},  // a to z are upper-cased first
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(here + c.dos), c.host) << c.dos;
    platform::get_attributes(here + c.dos);
    EXPECT_EQ(platform::last_error, 0) << c.dos;
  }
  EXPECT_EQ(platform::host_path(here + "LONGDI~1\\IN.TXT"), (work / "Long Directory/in.txt"));
  EXPECT_TRUE(platform::directory_exists(here + "LONGDI~1"));
  EXPECT_FALSE(platform::directory_exists(here + "LONGFI~1.TXT"));

  // A rename finds the host entry the same way.
  EXPECT_TRUE(platform::rename_file(here + "TWODOT~1.TXT", here + "TWO.TXT"));
  EXPECT_EQ(read_all(here + "TWO.TXT"), "two.dots.txt");
  EXPECT_TRUE(fs::exists(work / "TWO.TXT"));
}

TEST_F(PresentedNamesTest, EntriesNotPresentedAreNoFilesOfTheDrive) {
  // The pipe is neither opened (which would wait for a writer) nor replaced.
  EXPECT_EQ(read_all(here + "PIPE"), "<code 2>");
  EXPECT_EQ(platform::get_attributes(here + "PIPE"), 0);
  EXPECT_EQ(platform::last_error, platform::FileNotFound);
  EXPECT_EQ(platform::create_file(here + "PIPE"), platform::NoFile);
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  // A dangling link is not followed to create its target.
  EXPECT_EQ(platform::create_file(here + "DANGLING"), platform::NoFile);
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  EXPECT_FALSE(fs::exists(work / "nowhere"));
  // The link to a directory is not searched, but a path through it works.
  EXPECT_EQ(platform::get_attributes(here + "LINKDIR"), platform::AttrDirectory);
  EXPECT_EQ(read_all(here + "LINKDIR\\X.C"), "x.c");
}

// A host name that is exactly the shown name of another entry, but is not
// shown itself (a pipe, a link to a directory), does not hide that entry.
TEST_F(HostFilesTest, ShownNameLeadsToItsEntryPastAnUnshownOneOfThatName) {
  put("data");
  ASSERT_EQ(mkfifo((work / "DATA").c_str(), 0600), 0);
  put("link");
  fs::create_directories(work / "sub");
  fs::create_directory_symlink("sub", work / "LINK");
  EXPECT_EQ(search(here + "*.*", FilesOnly), (std::vector<std::string>{"DATA", "LINK"}));
  EXPECT_EQ(read_all(here + "DATA"), "data");
  EXPECT_EQ(read_all(here + "LINK"), "link");
  EXPECT_EQ(platform::get_attributes(here + "LINK"), platform::AttrArchive);
  // The unshown entries keep names of their own.
  EXPECT_EQ(platform::get_attributes(here + "LINK~1"), platform::AttrDirectory);
}

TEST_F(HostFilesTest, CreatedEntriesTakeTheNameAsWritten) {
  platform::FileHandle file = platform::create_file("new.dat");
  ASSERT_NE(file, platform::NoFile);
  EXPECT_EQ(platform::write_file(file, "abc", 3), 3u);
  platform::close_file(file);
  EXPECT_TRUE(platform::make_directory(here + "newdir"));
  file = platform::create_file(here + "newdir\\\x81""ber.txt");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_TRUE(fs::is_regular_file(work / "NEW.DAT"));
  EXPECT_TRUE(fs::is_regular_file(work / "NEWDIR/\xC3\xBC""BER.TXT"));  // "üBER.TXT": only a to z change case
  EXPECT_EQ(search(here + "*.*", FilesAndDirectories), (std::vector<std::string>{"NEW.DAT", "NEWDIR\\"}));
  EXPECT_EQ(search(here + "NEWDIR\\*.*", FilesAndDirectories), (std::vector<std::string>{"\x81""BER.TXT"}));
}

// ---- Paths as the user typed them ---------------------------------------------------

class TypedPathTest : public PresentedNamesTest {
 protected:
  void TearDown() override {
    platform::forget_spellings();
    PresentedNamesTest::TearDown();
  }
};

// A typed name finds its entry by the exact spelling, then by the one host
// name equal to it apart from case, then by the 8.3 name or alias; the DOS
// form names the entry by its 8.3 name, which leads back to it.
TEST_F(TypedPathTest, TypedNameFindsItsEntryAndStandsUnderItsEightThreeName) {
  put("Documents/projects/notes.txt");
  struct Case {
    const char* typed;
    std::string dos;
    const char* host;  // what the DOS form then reads as
  };
  const Case cases[] = {
      {"longfilename.txt", here + "LONGFI~1.TXT", "longfilename.txt"},
      {"LongFileName.TXT", here + "LONGFI~1.TXT", "longfilename.txt"},  // the one name equal apart from case
      {"my file.txt", here + "MY FILE.TXT", nullptr},                    // nothing of that name
      {"with blank.txt", here + "WITHBL~1.TXT", "with blank.txt"},
      {"makefile", here + "MAKEFI~1", "makefile"},                       // exact, though MAKEFILE is the other one
      {"Makefile", here + "MAKEFILE", "Makefile"},
      {"MAKEFILE", here + "MAKEFILE", "Makefile"},                       // two alike: the 8.3 name decides
      {"mAkEfIlE", here + "MAKEFILE", "Makefile"},
      {"LONGFI~1.TXT", here + "LONGFI~1.TXT", "longfilename.txt"},       // an alias typed as such
      {"Documents/projects/notes.txt", here + "DOCUME~1\\PROJECTS\\NOTES.TXT", "notes.txt"},
      {"documents/../Documents/./projects/notes.txt", here + "DOCUME~1\\PROJECTS\\NOTES.TXT", "notes.txt"},
      {"Long Directory/in.txt", here + "LONGDI~1\\IN.TXT", "in.txt"},
  };
  for (const Case& c : cases) {
    std::string dos = platform::take_typed_path(c.typed);
    EXPECT_EQ(dos, c.dos) << c.typed;
    if (c.host) {
      EXPECT_EQ(read_all(dos), c.host) << c.typed;
    }
  }
  // A trailing separator stays, the root keeps its own.
  EXPECT_EQ(platform::take_typed_path("Documents/"), here + "DOCUME~1\\");
  EXPECT_EQ(platform::take_typed_path("/"), "C:\\");
  EXPECT_EQ(platform::take_typed_path("a:x"), "A:\\X");
}

// Hidden folders and links to folders are not shown by a search, but a typed
// path through them leads there.
TEST_F(TypedPathTest, HiddenAndLinkedDirectoriesAreReachedByTheirTypedName) {
  put(".cache/inside.txt");
  std::string hidden = platform::take_typed_path(".cache/");
  EXPECT_EQ(read_all(hidden + "INSIDE.TXT"), "inside.txt");
  // A hidden file is found by a search for its very name, by no pattern.
  std::string file = platform::take_typed_path(".hidden");
  EXPECT_EQ(file, here + "HIDDEN~1");
  EXPECT_EQ(search(file, FilesOnly), std::vector<std::string>{"HIDDEN~1"});
  EXPECT_EQ(search(here + "HIDDEN~?", FilesOnly), std::vector<std::string>{});
  EXPECT_EQ(search(here + "CACHE~1", FilesAndDirectories), std::vector<std::string>{});  // a folder is walked, not found
  std::string linked = platform::take_typed_path("linkdir/");
  EXPECT_EQ(search(linked + "*.*", FilesOnly), std::vector<std::string>{"X.C"});
  EXPECT_EQ(read_all(linked + "X.C"), "x.c");
}

// What does not exist yet is created under the spelling typed, the
// directories above it too; nothing appears under the upper-case form.
TEST_F(TypedPathTest, MissingNamesAreCreatedAsTyped) {
  std::string target = platform::take_typed_path("Documents/restored/Deep");
  EXPECT_EQ(target, here + "DOCUMENTS\\RESTORED\\DEEP");
  EXPECT_TRUE(platform::make_directory(here + "DOCUMENTS"));
  EXPECT_TRUE(platform::make_directory(here + "DOCUMENTS\\RESTORED"));
  EXPECT_TRUE(platform::make_directory(target));
  platform::FileHandle file = platform::create_file(target + "\\NEW.TXT");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_TRUE(fs::is_regular_file(work / "Documents/restored/Deep/NEW.TXT"));
  EXPECT_FALSE(fs::exists(work / "DOCUMENTS"));

  // An existing directory typed in another case is used, not doubled.
  std::string again = platform::take_typed_path("DOCUMENTS/Restored/deep/more");
  EXPECT_TRUE(platform::make_directory(again));
  EXPECT_TRUE(fs::is_directory(work / "Documents/restored/Deep/more"));

  // A derived name (the next volume of an archive) takes the typed spelling.
  std::string archive = platform::take_typed_path("Save.vlx");
  EXPECT_EQ(archive, here + "SAVE.VLX");
  platform::remember_spelling(here + "SAVE.001", "Save.001");
  file = platform::create_file(here + "SAVE.001");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_TRUE(fs::is_regular_file(work / "Save.001"));
}

// A file is created or replaced only under its own name, case aside; the
// alias of another file never leads there (the name of an archive entry, for
// one, is no alias of anything on this host).
TEST_F(PresentedNamesTest, NamedFileNeverReachesAnotherFileByItsAlias) {
  // Whether a name is free, as an extraction asks before anything else: an
  // alias is no entry of that name, anything under the name itself is, of
  // whatever kind (a pipe, a dangling link, a directory).
  struct Free {
    const char* dos;
    bool free;
  };
  for (const Free& c : {Free{"LONGFI~1.TXT", true}, Free{"NEWFILE.TXT", true}, Free{"NOSUCH\\X.TXT", true},
                        Free{"README.TXT", false}, Free{"readme.txt", false}, Free{"MAKEFILE", false},
                        Free{"PIPE", false}, Free{"DANGLING", false}, Free{"SUB", false}, Free{"SUB\\", false},
                        Free{"SUB\\X.C", false}, Free{"SUB\\Y.C", true}, Free{"LINKDIR", false}}) {
    EXPECT_EQ(platform::nothing_named(here + c.dos), c.free) << c.dos;
  }
  EXPECT_FALSE(platform::nothing_named("C:\\"));
  EXPECT_EQ(platform::take_io_result(), 0);

  platform::FileHandle file = platform::open_named_file(here + "LONGFI~1.TXT");
  EXPECT_EQ(file, platform::NoFile);
  EXPECT_EQ(platform::take_io_result(), platform::FileNotFound);
  file = platform::create_file(here + "LONGFI~1.TXT");
  ASSERT_NE(file, platform::NoFile);
  EXPECT_EQ(platform::write_file(file, "new", 3), 3u);
  platform::close_file(file);
  EXPECT_EQ(fs::file_size(work / "longfilename.txt"), std::string("longfilename.txt").size());
  EXPECT_TRUE(fs::is_regular_file(work / "LONGFI~1.TXT"));
  EXPECT_FALSE(platform::nothing_named(here + "LONGFI~1.TXT"));

  // Equal apart from case: that file. Of two such, the one the 8.3 name is.
  struct Case {
    const char* dos;
    const char* host;
  };
  for (const Case& c : {Case{"README.TXT", "readme.txt"}, Case{"MAKEFILE", "Makefile"}, Case{"MAKEFI~1", nullptr},
                        Case{"WITHBL~1.TXT", nullptr}}) {
    file = platform::open_named_file(here + c.dos);
    if (!c.host) {
      EXPECT_EQ(file, platform::NoFile) << c.dos;
      platform::take_io_result();
      continue;
    }
    ASSERT_NE(file, platform::NoFile) << c.dos;
    char buffer[32] = {};
    uint32_t n = platform::read_file(file, buffer, sizeof buffer);
    platform::close_file(file);
    EXPECT_EQ(std::string(buffer, n), c.host) << c.dos;
  }
  // The directories on the way keep their aliases.
  file = platform::open_named_file(here + "LONGDI~1\\IN.TXT");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);

  // Replaced under its own name, case aside: no second file appears.
  file = platform::create_file(here + "README.TXT");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_EQ(fs::file_size(work / "readme.txt"), 0u);
  EXPECT_FALSE(fs::exists(work / "README.TXT"));
}

// ---- What is presented ----------------------------------------------------------

TEST_F(HostFilesTest, LinkToTheParentDirectoryIsNotWalkedInto) {
  put("tree/a.txt");
  put("tree/sub/b.txt");
  fs::create_directory_symlink("..", work / "tree/sub/loop");
  fs::create_directory_symlink("../..", work / "tree/sub/up");

  // A walk the way the archive creation does it, bounded for safety.
  std::vector<std::string> found;
  std::function<void(const std::string&, int)> walk = [&](const std::string& directory, int depth) {
    ASSERT_LT(depth, 8) << directory;
    platform::SearchRecord record;
    for (platform::find_first(directory + "*.*", FilesAndDirectories, record); platform::last_error == 0;
         platform::find_next(record)) {
      std::string path = directory + record.entry.name;
      if (record.entry.attributes & platform::AttrDirectory) {
        walk(path + "\\", depth + 1);
      } else {
        found.push_back(path.substr(here.size()));
      }
    }
    EXPECT_EQ(platform::last_error, platform::NoMoreEntries);
  };
  walk(here, 0);
  EXPECT_EQ(found, (std::vector<std::string>{"TREE\\A.TXT", "TREE\\SUB\\B.TXT"}));
  // Named explicitly, the link still leads somewhere.
  EXPECT_EQ(read_all(here + "TREE\\SUB\\LOOP\\A.TXT"), "a.txt");
}

TEST_F(HostFilesTest, FilesOfTwoGibibytesAndMoreAreMarked) {
  for (auto [name, size] : {std::pair<const char*, off_t>{"largest.bin", 0x7FFFFFFF}, {"toolarge.bin", 0x80000000}}) {
    int fd = open((work / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);  // sparse: no room taken
    close(fd);
  }
  platform::SearchRecord record;
  platform::find_first(here + "*.BIN", FilesOnly, record);
  ASSERT_EQ(platform::last_error, 0);
  EXPECT_EQ(record.entry.name, "LARGEST.BIN");
  EXPECT_FALSE(record.entry.too_large);
  EXPECT_EQ(record.entry.size, 0x7FFFFFFF);
  platform::find_next(record);
  ASSERT_EQ(platform::last_error, 0);
  EXPECT_EQ(record.entry.name, "TOOLARGE.BIN");
  EXPECT_TRUE(record.entry.too_large);
}

// ---- Search ------------------------------------------------------------------------

TEST_F(HostFilesTest, SearchAppliesPatternAndMask) {
  for (const char* name : {"README.TXT", "README", "READ.ME", "A.TXT", "ABC", "ABC.D", "README.TX"}) put(name);
  fs::create_directory(work / "SUBDIR");
  fs::create_directory(work / "SUB.TXT");
  struct Case {
    std::string pattern;
    uint8_t mask;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.*", FilesAndDirectories,
       {"A.TXT", "ABC", "ABC.D", "READ.ME", "README", "README.TX", "README.TXT", "SUB.TXT\\", "SUBDIR\\"}},
      {"*.*", FilesOnly, {"A.TXT", "ABC", "ABC.D", "READ.ME", "README", "README.TX", "README.TXT"}},
      {"????????.???", FilesOnly, {"A.TXT", "ABC", "ABC.D", "READ.ME", "README", "README.TX", "README.TXT"}},
      {"*.TXT", FilesOnly, {"A.TXT", "README.TXT"}},
      {"*.TXT", FilesAndDirectories, {"A.TXT", "README.TXT", "SUB.TXT\\"}},
      {"????????.TXT", FilesOnly, {"A.TXT", "README.TXT"}},
      {"README  .TXT", FilesOnly, {"README.TXT"}},
      {"README.TXT", FilesOnly, {"README.TXT"}},
      {"A???????.T??", FilesOnly, {"A.TXT"}},
      {"R*.T*", FilesOnly, {"README.TX", "README.TXT"}},
      {"ABC     .   ", FilesOnly, {"ABC"}},
      {"*", FilesAndDirectories, {"ABC", "README", "SUBDIR\\"}},
      {"????????.   ", FilesOnly, {"ABC", "README"}},
      {"READ????.??", FilesOnly, {"READ.ME", "README", "README.TX"}},  // "?" takes the filler blanks too
      {"*.*", 0x00, {"A.TXT", "ABC", "ABC.D", "READ.ME", "README", "README.TX", "README.TXT"}},
      {"*.*", 0x08, {}},  // volume labels: this drive has none
      {"readme.txt", FilesOnly, {"README.TXT"}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(here + c.pattern, c.mask), c.names) << c.pattern;
}

TEST_F(HostFilesTest, NestedSearchesAreIndependent) {
  for (const char* name : {"A.TXT", "B.TXT", "D1/X", "D1/Y", "D2/Z"}) put(name);
  platform::SearchRecord outer;
  std::vector<std::string> seen;
  for (platform::find_first(here + "*.*", FilesAndDirectories, outer); platform::last_error == 0;
       platform::find_next(outer)) {
    seen.push_back(outer.entry.name);
    if (outer.entry.attributes & platform::AttrDirectory) {
      for (const std::string& inner : search(here + outer.entry.name + "\\*.*", FilesAndDirectories)) {
        seen.push_back(outer.entry.name + "\\" + inner);
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"A.TXT", "B.TXT", "D1", "D1\\X", "D1\\Y", "D2", "D2\\Z"}));
}

TEST_F(HostFilesTest, SearchEntryCarriesAttributesSizeAndTime) {
  put("README.TXT");
  fs::create_directory(work / "DIR");
  ASSERT_EQ(chmod((work / "README.TXT").c_str(), 0444), 0);
  timeval stamp[2] = {{1709208000, 0}, {1709208000, 0}};  // 2024-02-29, noon UTC
  ASSERT_EQ(utimes((work / "README.TXT").c_str(), stamp), 0);

  platform::SearchRecord record;
  platform::find_first(here + "*.*", FilesAndDirectories, record);
  ASSERT_EQ(platform::last_error, 0);
  EXPECT_EQ(record.entry.name, "DIR");
  EXPECT_EQ(record.entry.attributes, platform::AttrDirectory);
  EXPECT_EQ(record.entry.size, 0);
  platform::find_next(record);
  ASSERT_EQ(platform::last_error, 0);
  EXPECT_EQ(record.entry.name, "README.TXT");
  EXPECT_EQ(record.entry.attributes, platform::AttrArchive | platform::AttrReadOnly);
  EXPECT_EQ(record.entry.size, 10);
  EXPECT_EQ(record.entry.time >> 16, 44u << 9 | 2u << 5 | 29u);  // the date, whatever the time zone's hour
  platform::find_next(record);
  EXPECT_EQ(platform::last_error, platform::NoMoreEntries);
  platform::find_next(record);
  EXPECT_EQ(platform::last_error, platform::NoMoreEntries);
}

// ---- Error codes ----------------------------------------------------------------------

TEST_F(HostFilesTest, MissingFileIsTwoMissingDirectoryIsThree) {
  put("FILE.TXT");
  fs::create_directory(work / "DIR");
  struct Case {
    std::string path;
    int16_t code;
  };
  const Case cases[] = {
      {here + "NONE.TXT", platform::FileNotFound},
      {here + "DIR\\NONE.TXT", platform::FileNotFound},
      {here + "NODIR\\FILE.TXT", platform::PathNotFound},
      {here + "NODIR\\DEEPER\\FILE.TXT", platform::PathNotFound},
      {here + "FILE.TXT\\FILE.TXT", platform::PathNotFound},  // a file is no directory
      {"A:\\FILE.TXT", platform::PathNotFound},               // no drive A:
      {here + "DIR", platform::AccessDenied},                 // a directory is no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::open_file(c.path), platform::NoFile) << c.path;
    EXPECT_EQ(platform::take_io_result(), c.code) << c.path;
    if (c.code == platform::AccessDenied) continue;
    EXPECT_EQ(platform::get_attributes(c.path), 0) << c.path;
    EXPECT_EQ(platform::last_error, c.code) << c.path;
  }

  platform::SearchRecord record;
  platform::find_first(here + "NODIR\\*.*", FilesAndDirectories, record);
  EXPECT_EQ(platform::last_error, platform::PathNotFound);
  platform::find_first(here + "FILE.TXT\\*.*", FilesAndDirectories, record);
  EXPECT_EQ(platform::last_error, platform::PathNotFound);
  platform::find_first("B:\\*.*", FilesAndDirectories, record);
  EXPECT_EQ(platform::last_error, platform::PathNotFound);
  platform::find_first(here + "*.DOC", FilesAndDirectories, record);
  EXPECT_EQ(platform::last_error, platform::NoMoreEntries);

  EXPECT_EQ(platform::create_file(here + "NODIR\\NEW.TXT"), platform::NoFile);
  EXPECT_EQ(platform::take_io_result(), platform::PathNotFound);
  EXPECT_FALSE(platform::make_directory(here + "NODIR\\NEW"));
  EXPECT_EQ(platform::take_io_result(), platform::PathNotFound);
  EXPECT_FALSE(platform::make_directory(here + "DIR"));
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  EXPECT_FALSE(platform::rename_file(here + "NONE.TXT", here + "OTHER.TXT"));
  EXPECT_EQ(platform::take_io_result(), platform::FileNotFound);
  EXPECT_FALSE(platform::directory_exists(here + "NODIR"));
  EXPECT_EQ(platform::take_io_result(), 0);
}

TEST_F(HostFilesTest, RenameNeverReplacesAnExistingFile) {
  put("A.TXT");
  put("B.TXT");
  EXPECT_FALSE(platform::rename_file(here + "A.TXT", here + "B.TXT"));
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  EXPECT_EQ(read_all(here + "B.TXT"), "B.TXT");
  EXPECT_TRUE(platform::rename_file(here + "A.TXT", here + "C.TXT"));
  EXPECT_EQ(read_all(here + "C.TXT"), "A.TXT");
  EXPECT_EQ(read_all(here + "A.TXT"), "<code 2>");
}

// A temporary file is put in place from wherever it is by then; one that
// was taken away under its name is missing (code 2), and nothing moves.
TEST_F(HostFilesTest, TemporaryFileIsPutInPlaceFromWhereItIs) {
  put("SUB/KEEP.TXT");
  std::string temporary;
  platform::FileHandle file = platform::create_temporary_file(here + "A.TXT", temporary);
  ASSERT_NE(file, platform::NoFile);
  EXPECT_EQ(platform::write_file(file, "new", 3), 3u);
  platform::close_file(file);
  EXPECT_TRUE(platform::rename_file(temporary, here + "SUB\\MOVED.TXT"));
  EXPECT_FALSE(platform::replace_file(temporary, here + "A.TXT"));
  EXPECT_EQ(platform::take_io_result(), platform::FileNotFound);
  EXPECT_EQ(read_all(here + "A.TXT"), "<code 2>");
  EXPECT_EQ(read_all(here + "SUB\\MOVED.TXT"), "new");

  // Made, and put in place: only the file of that name is there.
  file = platform::create_temporary_file(here + "B.TXT", temporary);
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_TRUE(platform::replace_file(temporary, here + "B.TXT"));
  EXPECT_EQ(search(here + "*.*", FilesAndDirectories), (std::vector<std::string>{"B.TXT", "SUB\\"}));
  std::vector<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(work.path())) {
    std::string name = entry.path().filename().string();
    if (name[0] == '.') hidden.push_back(name);
  }
  EXPECT_EQ(hidden, std::vector<std::string>{});
}

// A file made for a free name where no file without a name can be made (a
// file system without them, such as FAT, some network and overlay file
// systems, or while another such file is pending, as here) gets a
// temporary name instead. It takes its name as the file without a name
// would: never one another program has taken meanwhile, whose file it used
// to replace.
TEST_F(HostFilesTest, StandInForAFileWithoutANameTakesNoOtherFilesName) {
  std::string first;
  std::string second;
  ASSERT_TRUE(platform::nothing_named(here + "A.TXT"));
  platform::FileHandle a = platform::create_unnamed_file(here + "A.TXT", first);
  ASSERT_TRUE(platform::nothing_named(here + "B.TXT"));
  platform::FileHandle b = platform::create_unnamed_file(here + "B.TXT", second);
  ASSERT_NE(a, platform::NoFile);
  ASSERT_NE(b, platform::NoFile);
  EXPECT_EQ(platform::write_file(a, "ours A", 6), 6u);
  EXPECT_EQ(platform::write_file(b, "ours B", 6), 6u);
  EXPECT_TRUE(platform::close_file(a));
  EXPECT_TRUE(platform::close_file(b));
  support::RunSpec spec;
  spec.arguments = {"-c", "echo -n theirs > B.TXT"};
  spec.directory = work.path();
  ASSERT_EQ(support::run_program("/bin/sh", spec).status, 0);

  EXPECT_FALSE(platform::replace_file(second, here + "B.TXT"));
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  EXPECT_EQ(support::read_file(work / "B.TXT"), "theirs");
  EXPECT_TRUE(platform::replace_file(first, here + "A.TXT"));
  EXPECT_EQ(support::read_file(work / "A.TXT"), "ours A");
  platform::remove_temporary_files();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

// A file made for a free name has no name until it is put in place: the
// folder shows nothing of it before, the next lookup sees it at once after.
// It never takes a name another program has taken meanwhile, and one let
// go (also while still open) leaves nothing behind: no entry, no handle.
// Linked in by its handle and, as where the kernel refuses that, through
// /proc.
class UnnamedFileTest : public HostFilesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    platform::link_unnamed_files_by_handle(true);
    HostFilesTest::TearDown();
  }
};

TEST_P(UnnamedFileTest, TakesAFreeNameAndNoOther) {
  if (!support::folder_takes_unnamed_files(work.path())) {
    GTEST_SKIP() << "this file system makes no files without a name; a temporary name stands in";
  }
  platform::link_unnamed_files_by_handle(GetParam());
  put("old/longname1.txt");
  timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes((work / "old").c_str(), past), 0);
  ASSERT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");
  auto host_names = [&](const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work / folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  auto open_handles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto handles_before = open_handles();
  // Written and closed, as extraction does it right after nothing_named;
  // nothing of it shows in its folder.
  auto make = [&](const std::string& beside, const std::string& bytes) {
    EXPECT_TRUE(platform::nothing_named(beside)) << beside;
    std::string folder = fs::path(platform::host_path(beside)).parent_path().string();
    std::vector<std::string> names_before;
    for (const auto& entry : fs::directory_iterator(folder)) names_before.push_back(entry.path().filename().string());
    std::string temporary;
    platform::FileHandle file = platform::create_unnamed_file(beside, temporary);
    EXPECT_NE(file, platform::NoFile);
    EXPECT_EQ(platform::write_file(file, bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    EXPECT_TRUE(platform::close_file(file));
    std::vector<std::string> names_after;
    for (const auto& entry : fs::directory_iterator(folder)) names_after.push_back(entry.path().filename().string());
    EXPECT_EQ(names_after.size(), names_before.size()) << beside;
    return temporary;
  };

  // Put in place: it takes the alias of the name that now sorts after it.
  std::string temporary = make(here + "OLD\\LONGNAME0.TXT", "new");
  EXPECT_TRUE(platform::replace_file(temporary, here + "OLD\\LONGNAME0.TXT"));
  EXPECT_EQ(host_names("old"), (std::vector<std::string>{"LONGNAME0.TXT", "longname1.txt"}));
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "new");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~2.TXT"), "longname1.txt");

  // Another program takes the name first: its file stays, code 5.
  temporary = make(here + "B.TXT", "ours");
  support::RunSpec spec;
  spec.arguments = {"-c", "echo -n theirs > B.TXT"};
  spec.directory = work.path();
  ASSERT_EQ(support::run_program("/bin/sh", spec).status, 0);
  EXPECT_FALSE(platform::replace_file(temporary, here + "B.TXT"));
  EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  EXPECT_EQ(read_all(here + "B.TXT"), "theirs");
  platform::remove_temporary_files();

  // Put in place while the caller still holds it: its close is then an
  // ordinary file's, and what it wrote is there.
  EXPECT_TRUE(platform::nothing_named(here + "E.TXT"));
  platform::FileHandle file = platform::create_unnamed_file(here + "E.TXT", temporary);
  ASSERT_NE(file, platform::NoFile);
  EXPECT_EQ(platform::write_file(file, "held", 4), 4u);
  EXPECT_TRUE(platform::replace_file(temporary, here + "E.TXT"));
  EXPECT_TRUE(platform::close_file(file));
  EXPECT_EQ(read_all(here + "E.TXT"), "held");

  // Let go before it was put in place: closed first, or still open (as
  // when the run ends in the middle of a file).
  temporary = make(here + "C.TXT", "gone");
  EXPECT_TRUE(platform::remove_file(temporary));
  file = platform::create_unnamed_file(here + "D.TXT", temporary);
  ASSERT_NE(file, platform::NoFile);
  platform::remove_temporary_files();
  EXPECT_TRUE(platform::close_file(file));
  EXPECT_EQ(read_all(here + "C.TXT"), "<code 2>");
  EXPECT_EQ(read_all(here + "D.TXT"), "<code 2>");
  EXPECT_EQ(host_names(""), (std::vector<std::string>{"B.TXT", "E.TXT", "old"}));
  EXPECT_EQ(open_handles(), handles_before);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnnamedFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ByHandle" : "ThroughProc";
                         });

TEST_F(HostFilesTest, TooManyOpenFilesIsFour) {
  put("A.TXT");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<platform::FileHandle> open;
  int16_t code = 0;
  for (int i = 0; i < 100 && code == 0; ++i) {
    platform::FileHandle file = platform::open_file(here + "A.TXT");
    if (file == platform::NoFile) {
      code = platform::take_io_result();
    } else {
      open.push_back(file);
    }
  }
  for (platform::FileHandle file : open) platform::close_file(file);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(code, platform::TooManyOpenFiles);
}

// ---- Attributes --------------------------------------------------------------------

TEST_F(HostFilesTest, ReadOnlyRoundTrip) {
  std::string host = put("FILE.TXT");
  ASSERT_EQ(chmod(host.c_str(), 0664), 0);
  const std::string file = here + "FILE.TXT";
  EXPECT_EQ(platform::get_attributes(file), platform::AttrArchive);

  EXPECT_TRUE(platform::set_attributes(file, platform::AttrReadOnly | platform::AttrArchive));
  EXPECT_EQ(platform::last_error, 0);
  EXPECT_EQ(fs::status(host).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read |
                                                                   fs::perms::others_read);
  EXPECT_EQ(platform::get_attributes(file), platform::AttrReadOnly | platform::AttrArchive);
  if (geteuid() != 0) {  // the superuser writes anyway
    EXPECT_EQ(platform::create_file(file), platform::NoFile);
    EXPECT_EQ(platform::take_io_result(), platform::AccessDenied);
  }

  // Clearing gives the owner's write permission back, nobody else's.
  EXPECT_TRUE(platform::set_attributes(file, platform::AttrArchive));
  EXPECT_EQ(fs::status(host).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(platform::get_attributes(file), platform::AttrArchive);

  // Hidden and system mean nothing here: accepted, not kept.
  EXPECT_TRUE(platform::set_attributes(file, platform::AttrHidden | platform::AttrSystem));
  EXPECT_EQ(platform::get_attributes(file), platform::AttrArchive);

  EXPECT_FALSE(platform::set_attributes(here + "NONE.TXT", platform::AttrReadOnly));
  EXPECT_EQ(platform::last_error, platform::FileNotFound);
  fs::create_directory(work / "DIR");
  EXPECT_EQ(platform::get_attributes(here + "DIR"), platform::AttrDirectory);
  EXPECT_EQ(platform::get_attributes("C:\\"), platform::AttrDirectory);
}

// Owner and permissions go to the file the program wrote, never through a
// link or a second name put in its place (in a folder others may write,
// between the making and the naming): root extracting there would else hand
// the link's target to the old file's owner.
TEST_F(HostFilesTest, PermissionsNeverGoThroughALinkPutInTheFilesPlace) {
  const bool root = geteuid() == 0;
  std::string victim = put("VICTIM.TXT");
  ASSERT_EQ(chmod(victim.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(stat(victim.c_str(), &before), 0);
  for (bool hard_link : {false, true}) {
    SCOPED_TRACE(hard_link ? "second name" : "link");
    std::string old = put("OLD.TXT");
    ASSERT_EQ(chmod(old.c_str(), 0600), 0);
    if (root) {
      ASSERT_EQ(chown(old.c_str(), 65534, 65534), 0);
    }
    std::string temporary;
    platform::FileHandle file = platform::create_temporary_file(here + "OLD.TXT", temporary);
    ASSERT_NE(file, platform::NoFile);
    platform::close_file(file);
    std::string host_temporary;
    for (const auto& entry : fs::directory_iterator(work.path())) {
      if (entry.path().filename().string()[0] == '.') host_temporary = entry.path().string();
    }
    ASSERT_FALSE(host_temporary.empty());
    fs::remove(host_temporary);
    if (hard_link) {
      fs::create_hard_link(victim, host_temporary);
    } else {
      fs::create_symlink("VICTIM.TXT", host_temporary);
    }
    platform::replace_file(temporary, here + "OLD.TXT");
    platform::take_io_result();
    struct stat after {};
    ASSERT_EQ(stat(victim.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    fs::remove(old);
  }
  // The read-only attribute of an extracted file, set once it has its name.
  fs::create_symlink("VICTIM.TXT", work / "LINK.TXT");
  EXPECT_FALSE(platform::set_attributes(here + "LINK.TXT", platform::AttrReadOnly | platform::AttrArchive));
  EXPECT_EQ(platform::last_error, platform::AccessDenied);
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// ---- Files -------------------------------------------------------------------------

TEST_F(HostFilesTest, BlocksMoveWithCountsSeekSizeAndTruncate) {
  put("OLD.DAT");
  platform::FileHandle file = platform::create_file(here + "OLD.DAT");  // replaces
  ASSERT_NE(file, platform::NoFile);
  EXPECT_EQ(platform::file_size(file), 0);
  EXPECT_EQ(platform::write_file(file, "0123456789", 10), 10u);
  EXPECT_EQ(platform::file_size(file), 10);
  EXPECT_TRUE(platform::truncate_file(file, 4));
  EXPECT_EQ(platform::file_size(file), 4);
  EXPECT_TRUE(platform::close_file(file));

  file = platform::open_file(here + "OLD.DAT");
  ASSERT_NE(file, platform::NoFile);
  char buffer[16] = {};
  EXPECT_TRUE(platform::seek_file(file, 1));
  EXPECT_EQ(platform::read_file(file, buffer, sizeof buffer), 3u);  // short at the end: no error
  EXPECT_EQ(std::string(buffer, 3), "123");
  EXPECT_EQ(platform::read_file(file, buffer, sizeof buffer), 0u);
  EXPECT_EQ(platform::take_io_result(), 0);
  // Opened read-only.
  EXPECT_EQ(platform::write_file(file, "x", 1), 0u);
  EXPECT_NE(platform::take_io_result(), 0);
  EXPECT_FALSE(platform::seek_file(file, -1));
  EXPECT_NE(platform::take_io_result(), 0);
  platform::close_file(file);
}

// Beneath small reads and writes the host moves large blocks; what the
// caller sees, sizes and positions included, stays byte for byte the same.
TEST_F(HostFilesTest, SmallReadsAndWritesOverLargeBlocksComeOutWhole) {
  std::string content;
  for (uint32_t i = 0; content.size() < 300000; ++i) content += static_cast<char>((i * 2654435761u) >> 24);

  platform::FileHandle file = platform::create_file(here + "BIG.DAT");
  ASSERT_NE(file, platform::NoFile);
  const std::size_t pieces[] = {1, 4095, 2048, 70000, 4096, 3, 65536, 65537, 100};
  std::size_t written = 0;
  for (std::size_t i = 0; written < content.size(); ++i) {
    std::size_t n = std::min(pieces[i % std::size(pieces)], content.size() - written);
    ASSERT_EQ(platform::write_file(file, content.data() + written, static_cast<uint32_t>(n)), n);
    written += n;
    if (i == 5) {
      EXPECT_EQ(platform::file_size(file), static_cast<int64_t>(written));
    }
  }
  EXPECT_EQ(platform::file_size(file), static_cast<int64_t>(content.size()));
  EXPECT_TRUE(platform::truncate_file(file, 250000));
  EXPECT_TRUE(platform::write_file(file, "tail", 4) == 4);  // behind what was written
  EXPECT_TRUE(platform::close_file(file));
  std::string expected = content;  // the file position stayed behind the 300,000th byte
  expected += "tail";
  expected.replace(250000, 50000, std::string(50000, '\0'));
  EXPECT_EQ(work.read("BIG.DAT").size(), expected.size());
  EXPECT_TRUE(work.read("BIG.DAT") == expected);

  file = platform::open_file(here + "BIG.DAT");
  ASSERT_NE(file, platform::NoFile);
  std::string got;
  std::vector<char> buffer(140000);
  for (std::size_t i = 0;; ++i) {
    uint32_t n = platform::read_file(file, buffer.data(), static_cast<uint32_t>(pieces[i % std::size(pieces)]));
    got.append(buffer.data(), n);
    if (i == 4) {
      EXPECT_EQ(platform::file_size(file), static_cast<int64_t>(expected.size()));  // reading goes on
    }
    if (n == 0) break;
  }
  EXPECT_TRUE(got == expected);
  EXPECT_TRUE(platform::seek_file(file, 1));
  EXPECT_EQ(platform::read_file(file, buffer.data(), 4), 4u);
  EXPECT_EQ(std::string(buffer.data(), 4), expected.substr(1, 4));
  EXPECT_TRUE(platform::seek_file(file, 299999));
  EXPECT_EQ(platform::read_file(file, buffer.data(), 100), 5u);
  EXPECT_EQ(platform::take_io_result(), 0);
  platform::close_file(file);
}

// Under a file-size limit every write goes to the host as it comes, so a
// volume ends exactly at the limit.
TEST_F(HostFilesTest, FileSizeLimitCutsSmallWritesExactly) {
  platform::FileHandle file = platform::create_file(here + "LIMITED.DAT");
  ASSERT_NE(file, platform::NoFile);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = 10000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string block(4096, 'x');
  std::vector<uint32_t> counts;
  for (int i = 0; i < 4; ++i) counts.push_back(platform::write_file(file, block.data(), 4096));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(counts, (std::vector<uint32_t>{4096, 4096, 1808, 0}));
  EXPECT_EQ(platform::take_io_result(), 0);
  EXPECT_TRUE(platform::close_file(file));
  EXPECT_EQ(fs::file_size(work / "LIMITED.DAT"), 10000u);
}

TEST_F(HostFilesTest, FileSizeLimitMakesAShortWriteNotAnError) {
  platform::FileHandle file = platform::create_file(here + "LIMITED.DAT");
  ASSERT_NE(file, platform::NoFile);
  auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limit = saved;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string block(4096, 'x');
  uint32_t first = platform::write_file(file, block.data(), 4096);
  uint32_t second = platform::write_file(file, block.data(), 4096);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(first, 1000u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(platform::take_io_result(), 0);
  platform::close_file(file);
}

// ---- Free space --------------------------------------------------------------------

TEST_F(HostFilesTest, FreeSpaceOfTheFileSystemHoldingThePath) {
  EXPECT_EQ(platform::free_space("A:\\"), 0);
  EXPECT_EQ(platform::free_space("D:\\"), 0);
  int64_t here_free = platform::free_space(here);
  EXPECT_GT(here_free, 0);
  // A path that does not exist yet counts on its nearest existing directory.
  int64_t deeper_free = platform::free_space(here + "NOT\\YET\\");
  EXPECT_NEAR(static_cast<double>(deeper_free), static_cast<double>(here_free), 64.0 * 1024 * 1024);
  EXPECT_GT(platform::free_space("C:\\"), 0);
}

// ---- Names that change while the program runs -------------------------------------------

TEST_F(HostFilesTest, AliasesFollowChangesToASettledDirectory) {
  put("old/longname1.txt");
  timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes((work / "old").c_str(), past), 0);
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");

  // Another program adds a name that sorts first: the aliases move along.
  put("old/longname0.txt");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname0.txt");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~2.TXT"), "longname1.txt");

  // And so do the program's own changes, within the same second.
  ASSERT_EQ(utimes((work / "old").c_str(), past), 0);
  EXPECT_EQ(search(here + "OLD\\*.*", FilesOnly), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT"}));
  EXPECT_TRUE(platform::rename_file(here + "OLD\\LONGNA~1.TXT", here + "OLD\\FIRST.TXT"));
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");
  EXPECT_EQ(search(here + "OLD\\*.*", FilesOnly), (std::vector<std::string>{"FIRST.TXT", "LONGNA~1.TXT"}));
}

// The program's own creations, renames and moves change the names of a
// directory whose table is kept; the very next lookup sees them, also
// within the same tick of the change-time clock.
TEST_F(HostFilesTest, OwnChangesAreSeenByTheNextLookup) {
  put("old/longname1.txt");
  put("other/keep.txt");
  timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes((work / "old").c_str(), past), 0);
  ASSERT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");

  // A created name that sorts first takes the alias over.
  platform::FileHandle file = platform::create_file(here + "OLD\\LONGNAME0.TXT");
  ASSERT_NE(file, platform::NoFile);
  platform::close_file(file);
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~2.TXT"), "longname1.txt");

  // A directory made, then searched.
  EXPECT_TRUE(platform::make_directory(here + "OLD\\NEWDIR"));
  EXPECT_EQ(search(here + "OLD\\*.*", FilesAndDirectories),
            (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "NEWDIR\\"}));

  // Moved out: the alias goes back to the file that stayed.
  EXPECT_TRUE(platform::rename_file(here + "OLD\\LONGNA~1.TXT", here + "OTHER\\MOVED.TXT"));
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~1.TXT"), "longname1.txt");
  EXPECT_EQ(read_all(here + "OLD\\LONGNA~2.TXT"), "<code 2>");
  EXPECT_EQ(search(here + "OTHER\\*.*", FilesOnly), (std::vector<std::string>{"KEEP.TXT", "MOVED.TXT"}));

  // Removed, and replaced by a file put in its place.
  EXPECT_TRUE(platform::remove_file(here + "OTHER\\KEEP.TXT"));
  EXPECT_EQ(search(here + "OTHER\\*.*", FilesOnly), (std::vector<std::string>{"MOVED.TXT"}));
  EXPECT_EQ(read_all(here + "OTHER\\KEEP.TXT"), "<code 2>");
  EXPECT_TRUE(platform::replace_file(here + "OTHER\\MOVED.TXT", here + "OLD\\AAA.TXT"));
  EXPECT_EQ(search(here + "OTHER\\*.*", FilesOnly), (std::vector<std::string>{}));
  EXPECT_EQ(search(here + "OLD\\*.*", FilesOnly), (std::vector<std::string>{"AAA.TXT", "LONGNA~1.TXT"}));
  EXPECT_EQ(read_all(here + "OLD\\AAA.TXT"), "");
}

// What another process does between two lookups is seen by the second, in a
// directory settled long ago as in one changed a moment before.
TEST_F(HostFilesTest, ChangeByAnotherProcessBetweenTwoLookupsIsSeen) {
  for (bool settled : {true, false}) {
    SCOPED_TRACE(settled ? "settled" : "just changed");
    std::string folder = settled ? "settled" : "fresh";
    std::string dos = here + (settled ? "SETTLED\\" : "FRESH\\");
    put(folder + "/longname1.txt");
    put(folder + "/gone.txt");
    if (settled) {
      timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
      ASSERT_EQ(utimes((work / folder).c_str(), past), 0);
    }
    ASSERT_EQ(read_all(dos + "LONGNA~1.TXT"), "longname1.txt");
    ASSERT_EQ(search(dos + "*.*", FilesOnly), (std::vector<std::string>{"GONE.TXT", "LONGNA~1.TXT"}));

    support::RunSpec spec;
    spec.arguments = {"-c", "echo -n zero > longname0.txt && rm gone.txt && echo -n new > new.txt"};
    spec.directory = work / folder;
    ASSERT_EQ(support::run_program("/bin/sh", spec).status, 0);

    EXPECT_EQ(read_all(dos + "LONGNA~1.TXT"), "zero");
    EXPECT_EQ(read_all(dos + "LONGNA~2.TXT"), "longname1.txt");
    EXPECT_EQ(search(dos + "*.*", FilesOnly), (std::vector<std::string>{"LONGNA~1.TXT", "LONGNA~2.TXT", "NEW.TXT"}));
  }
}

// A link's target can change without its directory changing: a link that
// comes to point at a directory is no longer shown, and shown again once it
// points at a file.
TEST_F(HostFilesTest, LinkWhoseTargetChangesKindIsSeen) {
  put("data/plain.txt");
  put("elsewhere/target");
  fs::create_symlink("../elsewhere/target", work / "data/link");
  timeval past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes((work / "data").c_str(), past), 0);
  EXPECT_EQ(search(here + "DATA\\*.*", FilesAndDirectories), (std::vector<std::string>{"LINK", "PLAIN.TXT"}));

  fs::remove(work / "elsewhere/target");
  fs::create_directory(work / "elsewhere/target");
  EXPECT_EQ(search(here + "DATA\\*.*", FilesAndDirectories), (std::vector<std::string>{"PLAIN.TXT"}));

  fs::remove(work / "elsewhere/target");
  put("elsewhere/target");
  EXPECT_EQ(search(here + "DATA\\*.*", FilesAndDirectories), (std::vector<std::string>{"LINK", "PLAIN.TXT"}));
  EXPECT_EQ(read_all(here + "DATA\\LINK"), "target");
}

// The working directory's DOS name is worked out once, and again when the
// program changes a name above it.
TEST_F(HostFilesTest, WorkingDirectoryNameFollowsOwnChangesAbove) {
  put("longdirname1/inside.txt");
  ASSERT_EQ(chdir((work / "longdirname1").c_str()), 0);
  EXPECT_EQ(platform::make_absolute("."), here + "LONGDI~1");
  EXPECT_EQ(read_all("inside.txt"), "inside.txt");

  EXPECT_TRUE(platform::make_directory(here + "LONGDIRNAME0"));
  EXPECT_EQ(platform::make_absolute("."), here + "LONGDI~2");
  EXPECT_EQ(read_all("inside.txt"), "inside.txt");
  EXPECT_EQ(read_all(here + "LONGDI~2\\INSIDE.TXT"), "inside.txt");
  EXPECT_EQ(read_all(here + "LONGDI~1\\INSIDE.TXT"), "<code 2>");
}

// The way to a directory is kept between lookups only while that directory
// is still there: one moved away and replaced under its name by another
// process is found anew.
TEST_F(HostFilesTest, DirectoryReplacedUnderItsNameIsFoundAnew) {
  put("out/sub/deeper/a.txt");
  ASSERT_EQ(read_all(here + "OUT\\SUB\\DEEPER\\A.TXT"), "a.txt");
  fs::rename(work / "out/sub", work / "out/moved");
  work.write("out/sub/deeper/a.txt", "replaced");
  EXPECT_EQ(read_all(here + "OUT\\SUB\\DEEPER\\A.TXT"), "replaced");
  fs::remove_all(work / "out/sub");
  EXPECT_EQ(read_all(here + "OUT\\SUB\\DEEPER\\A.TXT"), "<code 3>");
}

}  // namespace
