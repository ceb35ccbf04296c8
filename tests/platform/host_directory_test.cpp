// Kept directory tables against tables read anew: the program's own
// changes, applied to a kept table one by one, leave it as reading the
// directory would make it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/charset.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "platform/host_directory.h"
#include "support/process_runner.h"

namespace {

namespace host = platform::host;

// Every entry as host name, 8.3 name and kind, then the presented names in
// search order.
using Snapshot = std::pair<std::vector<std::tuple<std::string, std::string, int>>, std::vector<std::string>>;

Snapshot snapshot(const host::DirectoryTable& table) {
  Snapshot out;
  for (const host::HostEntry& entry : table.entries) {
    out.first.emplace_back(entry.host_name, entry.dos_name, static_cast<int>(entry.kind));
  }
  std::sort(out.first.begin(), out.first.end());
  for (uint32_t index : table.presented_order) out.second.push_back(table.entries[index].dos_name);
  return out;
}

class KeptTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work.enter();
    host::forget_directory_tables();
    platform::last_error = 0;
    platform::take_io_result();
  }
  void TearDown() override {
    // A temporary file a refused put in place left enrolled would hold one
    // of the few places for them in the next test of the same process.
    platform::remove_temporary_files();
    host::forget_directory_tables();
    platform::last_error = 0;
    platform::take_io_result();
  }

  // The kept table of a directory whose last change by others lies safely
  // in the past (a tick of the change-time clock, seconds where the file
  // system keeps whole seconds): from then on only the program's own
  // changes change it, and it is not read again.
  static const host::DirectoryTable* settled_table(const std::string& directory) {
    int error = 0;
    const host::DirectoryTable* before = nullptr;
    for (int wait = 0; wait < 100; ++wait) {
      std::shared_ptr<const host::DirectoryTable> table = host::directory_table(directory, &error);
      if (!table) return nullptr;
      if (table.get() == before) return before;
      before = table.get();
      usleep(50'000);
    }
    return nullptr;
  }

  // Where each name of the folder leads: as any name (an alias too), and
  // as a name from an archive (its own file only), by the file it opens.
  static std::vector<std::string> lookups(const std::string& dos_folder, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
      std::string path = dos_folder + name;
      std::string any = platform::host_path(path);
      platform::FileHandle file = platform::open_named_file(path);
      std::string named = "code " + std::to_string(platform::take_io_result());
      if (file != platform::NoFile) {
        struct stat info;
        named = fstat(file, &info) == 0 ? "inode " + std::to_string(info.st_ino) : "unknown";
        platform::close_file(file);
      }
      out.push_back(name + " -> " + any + ", " + named);
    }
    return out;
  }

  support::TempDir work;
};

// A long run of creations, renames, removals, directories made and files
// put in place through a temporary name, with names chosen to meet: 8.3
// names and aliases of one stem, names that are another's alias, names
// equal apart from case (put there before), hidden names, pipes. After every step
// the kept table is the one reading the directory gives, and it was never
// read again; every name leads where looking on the host leads.
TEST_F(KeptTableTest, OwnChangesLeaveTheKeptTableAsReadingWouldMakeIt) {
  // A look-alike spelling (a Greek beta for the sharp s) among the entries
  // takes another way through the bookkeeping: both kinds of directory.
  for (bool look_alike : {false, true}) {
    SCOPED_TRACE(look_alike ? "with a look-alike name" : "plain names");
    std::string folder = look_alike ? "alike" : "plain";
    work.write(folder + "/longname5.txt", "");
    work.write(folder + "/.profile", "");
    work.write(folder + "/Mixed.Txt", "");
    work.write(folder + "/Dup.txt", "");
    work.write(folder + "/DUP.txt", "");
    // Entries a search does not show: one under an 8.3 name, one under a
    // long name.
    ASSERT_EQ(mkfifo((work / (folder + "/B.TXT")).c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((work / (folder + "/longname9.txt")).c_str(), 0600), 0);
    if (look_alike) work.write(folder + "/\xCE\xB2.txt", "");
    std::string host_folder = work / folder;
    work.write("link-target", "");
    std::string dos_folder = platform::make_absolute(folder) + "\\";
    const host::DirectoryTable* first = settled_table(host_folder);
    ASSERT_TRUE(first);

    int error = 0;
    std::shared_ptr<const host::DirectoryTable> kept;

    const std::vector<std::string> names = {
        "A.TXT",         "DUP.TXT",       "LONGNAME0.TXT", "LONGNAME1.TXT", "LONGNAME2.TXT", "LONGNA~1.TXT",
        "LONGNA~2.TXT",  "LONGNAME5.TXT", "MIXED.TXT",     "ANOTHERLONG",   "ANOTHE~1",      ".HIDDEN1",
        ".HIDDEN2",      "X.Y.Z",         "\xE1.TXT",      "NEW",           "LONGNA~10.TXT", "F~1",  "B.TXT"};
    std::mt19937 random(12);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int step = 0; step < 400; ++step) {
      kept = host::directory_table(host_folder, &error);
      ASSERT_TRUE(kept);
      std::vector<std::string> present;
      for (const host::HostEntry& entry : kept->entries) present.push_back(entry.host_name);
      std::sort(present.begin(), present.end());
      kept.reset();

      std::string name = pick(names);
      std::string done;
      switch (random() % 5) {
        case 0: {
          done = "create " + name;
          platform::FileHandle file = platform::create_file(dos_folder + name);
          if (file != platform::NoFile) platform::close_file(file);
          break;
        }
        case 1:
          if (present.empty()) continue;
          done = "remove " + present[random() % present.size()];
          platform::remove_file(dos_folder + done.substr(7));
          break;
        case 2: {
          if (present.empty()) continue;
          std::string from = present[random() % present.size()];
          done = "rename " + from + " to " + name;
          platform::rename_file(dos_folder + from, dos_folder + name);
          break;
        }
        case 3: {
          done = "put in place " + name;
          std::string temporary;
          platform::FileHandle file = platform::create_temporary_file(dos_folder + name, temporary);
          ASSERT_NE(file, platform::NoFile);
          platform::close_file(file);
          platform::replace_file(temporary, dos_folder + name);
          break;
        }
        default:
          done = "make directory " + name;
          platform::make_directory(dos_folder + name);
          break;
      }
      platform::last_error = 0;
      platform::take_io_result();
      SCOPED_TRACE("step " + std::to_string(step) + ": " + done);

      kept = host::directory_table(host_folder, &error);
      ASSERT_TRUE(kept);
      ASSERT_EQ(kept.get(), first) << "the directory was read again";
      std::shared_ptr<const host::DirectoryTable> read = host::read_directory_table(host_folder, &error);
      ASSERT_TRUE(read);
      ASSERT_EQ(snapshot(*kept), snapshot(*read));
      kept.reset();

      // Now and then: every name leads where it leads when every name is
      // looked at on the host, as it is in a directory that holds a link
      // (whose target may change without the directory).
      if (step % 25 == 24) {
        std::vector<std::string> asked = names;
        for (const auto& [host_name, dos_name, kind] : snapshot(*read).first) {
          asked.push_back(host_name);
          asked.push_back(dos_name);
        }
        std::vector<std::string> through_kept = lookups(dos_folder, asked);
        ASSERT_EQ(symlink("../link-target", (host_folder + "/zz-link").c_str()), 0);
        EXPECT_EQ(through_kept, lookups(dos_folder, asked));
        ASSERT_EQ(unlink((host_folder + "/zz-link").c_str()), 0);
        first = settled_table(host_folder);
        ASSERT_TRUE(first);
      }
    }
  }
}

// The working directory's DOS form names the directories above it as their
// tables would, also where those tables were never read (only listed):
// names that are another's in a different case or spelling, aliases, names
// of the alias form.
TEST_F(KeptTableTest, WorkingDirectoryIsNamedAsTheTablesAboveWouldNameIt) {
  std::string here = platform::make_absolute(".");
  const std::vector<std::string> names = {"plain", "sub",   "SUB",          "\xC3\x9F", "\xCE\xB2",
                                          "long directory", "a~1", "LONGDI~1"};
  for (const std::string& name : names) ASSERT_TRUE(std::filesystem::create_directories(work / ("parent/" + name)));
  int error = 0;
  std::shared_ptr<const host::DirectoryTable> parent = host::read_directory_table(work / "parent", &error);
  ASSERT_TRUE(parent);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const host::HostEntry* entry = parent->find_host_name(name);
    ASSERT_TRUE(entry);
    std::string expected = here + "\\PARENT\\" + entry->dos_name;
    host::forget_directory_tables();
    ASSERT_EQ(chdir((work / ("parent/" + name)).c_str()), 0);
    EXPECT_EQ(platform::make_absolute("."), expected);
    // Typed (in code page 437, where it has a spelling of its own), the host
    // name leads to the same DOS form.
    std::string typed = platform::utf8_to_cp437(name);
    if (platform::cp437_to_utf8(typed) == name) {
      host::forget_directory_tables();
      host::forget_spellings();
      EXPECT_EQ(platform::take_typed_path(work / ("parent/" + typed)), expected);
    }
    ASSERT_EQ(chdir(work.path().c_str()), 0);
  }
}

// Paths below the working directory go to the host relative to it, once
// the host has named it; others, and a sibling whose name merely begins
// the same, as they are.
TEST_F(KeptTableTest, PathsBelowTheWorkingDirectoryGoToTheHostRelativeToIt) {
  std::filesystem::create_directories(work / "sub");
  ASSERT_EQ(chdir((work / "sub").c_str()), 0);
  platform::make_absolute(".");  // the host names the working directory
  const std::string cwd = (work / "sub");
  struct Case {
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {cwd, "."},
      {cwd + "/A.TXT", "A.TXT"},
      {cwd + "/DEEP/B.TXT", "DEEP/B.TXT"},
      {cwd + "x/C.TXT", cwd + "x/C.TXT"},
      {work.path() + "/D.TXT", work.path() + "/D.TXT"},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_STREQ(host::host_call_path(c.path), c.expected.c_str()) << c.path;
  ASSERT_EQ(chdir(work.path().c_str()), 0);
  platform::make_absolute(".");
}

}  // namespace
