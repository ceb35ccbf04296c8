// DOS texts without the host: making paths absolute, naming host entries in
// 8.3 form, comparing names with search patterns, packed times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos_names.h"
#include "platform/dos_paths.h"

namespace {

// Each case reduces a path against the working directory C:\WORK: slashes become backslashes, only
// a to z are upper-cased, "." and doubled separators vanish, ".." drops the last component but
// never the root, and a trailing separator stays only where the typed path ends in one. Example
// "..\..\..\x": the first ".." leaves C:\, the next two stay there, and X gives C:\X.
TEST(AbsolutePath, FollowsThePathRule) {
  struct Case {
    const char* path;
    const char* absolute;
  };
  // The working directory is C:\WORK throughout.
  const Case cases[] = {
      {"arch.vlx", "C:\\WORK\\ARCH.VLX"},
      {"a.b\\c.vlx", "C:\\WORK\\A.B\\C.VLX"},
      {"arch.", "C:\\WORK\\ARCH."},
      {".abc.vlx", "C:\\WORK\\.ABC.VLX"},
      {"", "C:\\WORK"},
      {".", "C:\\WORK"},
      {".\\", "C:\\WORK\\"},
      {"..", "C:\\"},
      {"..\\..\\..\\x", "C:\\X"},  // ".." stops at the root
      {"sub\\..\\other\\", "C:\\WORK\\OTHER\\"},
      {"sub/deep/file.txt", "C:\\WORK\\SUB\\DEEP\\FILE.TXT"},
      {"\\data\\sub\\read.me", "C:\\DATA\\SUB\\READ.ME"},
      {"/data/sub/", "C:\\DATA\\SUB\\"},
      {"c:", "C:\\WORK"},
      {"c:file", "C:\\WORK\\FILE"},
      {"C:\\", "C:\\"},
      {"C:\\..", "C:\\"},
      {"C:\\data\\.\\x\\..", "C:\\DATA"},
      {"a:", "A:\\"},  // other drives: the current directory is the root
      {"a:save", "A:\\SAVE"},
      {"b:/Disk//two", "B:\\DISK\\TWO"},
      {"*.txt", "C:\\WORK\\*.TXT"},
      {"gr\x94\xE1""e.txt", "C:\\WORK\\GR\x94\xE1""E.TXT"},  // only a to z change case
      // Paths already in the form made here stay as they are; those that
      // only look like it do not.
      {"C:\\DATA\\SUB\\READ.ME", "C:\\DATA\\SUB\\READ.ME"},
      {"C:\\DATA\\SUB\\", "C:\\DATA\\SUB\\"},
      {"B:\\X", "B:\\X"},
      {"C:\\DATA\\\\X", "C:\\DATA\\X"},
      {"C:\\DATA\\.\\X", "C:\\DATA\\X"},
      {"C:\\DATA\\..", "C:\\"},
      {"C:\\DATA\\.", "C:\\DATA"},
      {"C:\\..\\X", "C:\\X"},
      {"C:\\DATA\\...", "C:\\DATA\\..."},  // three dots are a name
      {"C:\\DATA\\X\\\\", "C:\\DATA\\X\\"},
      {"C:\\Data", "C:\\DATA"},
      {"C:\\DATA/X", "C:\\DATA\\X"},
      {"c:\\DATA", "C:\\DATA"},
      {"SUB\\", "C:\\WORK\\SUB\\"},
      {"SUB\\.\\F", "C:\\WORK\\SUB\\F"},
      {"SUB\\\\F", "C:\\WORK\\SUB\\F"},
      {"SUB\\..", "C:\\WORK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::absolute_dos_path(c.path, "C:\\WORK"), c.absolute) << c.path;
  }
  // A root working directory takes no second separator, and a lower-case working directory is
  // upper-cased like the path itself.
  EXPECT_EQ(platform::absolute_dos_path("x", "C:\\"), "C:\\X");
  EXPECT_EQ(platform::absolute_dos_path("X", "C:\\"), "C:\\X");
  EXPECT_EQ(platform::absolute_dos_path("X", "C:\\work"), "C:\\WORK\\X");
}

TEST(AbsolutePath, OnlyRelativePathsOnDriveCNeedTheWorkingDirectory) {
  // True only where the result depends on drive C's working directory: no root separator and
  // either no drive or "c:". A relative path on another drive starts at that drive's root, as "a:"
  // giving "A:\" shows.
  EXPECT_TRUE(platform::needs_current_directory("file"));
  EXPECT_TRUE(platform::needs_current_directory(""));
  EXPECT_TRUE(platform::needs_current_directory("c:file"));
  EXPECT_FALSE(platform::needs_current_directory("\\file"));
  EXPECT_FALSE(platform::needs_current_directory("/file"));
  EXPECT_FALSE(platform::needs_current_directory("C:\\file"));
  EXPECT_FALSE(platform::needs_current_directory("a:file"));
}

// Host names in, DOS names out, in the order the host names were given.
std::vector<std::string> name(const std::vector<std::string>& host_names, const std::vector<bool>& presented = {}) {
  // An empty presented vector marks every entry as presented; the third field starts empty for
  // assign_dos_names to fill.
  std::vector<platform::NamedEntry> entries;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    entries.push_back({host_names[i], presented.empty() || presented[i], ""});
  }
  platform::assign_dos_names(entries);
  std::vector<std::string> out;
  // Looking each entry up by host name keeps the output in input order, whatever order
  // assign_dos_names leaves the entries in.
  for (const std::string& host : host_names) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const platform::NamedEntry& e) { return e.host_name == host; });
    out.push_back(it->dos_name);
  }
  return out;
}

// A name that is a valid 8.3 name once a to z are upper-cased keeps that form. Otherwise blanks
// and leading dots are dropped, other characters not allowed become "_", the base is cut to six
// characters plus "~1" and the extension, taken after the last dot, to three: "archive.tar.gz"
// gives ARCHIV and GZ. Text is first turned into code page 437, so one "_" stands for each
// character without a code, not each byte.
TEST(DosNames, ValidNamesAreUpperCasedOthersGetAliases) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT"},
      {"Makefile", "MAKEFILE"},
      {"a", "A"},
      {"x.c", "X.C"},
      {"DATA", "DATA"},
      {"longfilename.txt", "LONGFI~1.TXT"},
      {"notes.markdown", "NOTES~1.MAR"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"my file.txt", "MYFILE~1.TXT"},
      {"a+b.txt", "A_B~1.TXT"},
      {".profile", "PROFIL~1"},
      {"name.", "NAME~1"},
      {"gr\xC3\xB6\xC3\x9F""e.txt", "GR\x94\xE1""E.TXT"},  // "größe.txt": code page 437 holds it
      {"\xE2\x82\xAC""uro.txt", "_URO~1.TXT"},         // the euro sign has no code
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "__~1.TXT"},     // two CJK characters
      {"what?.txt", "WHAT_~1.TXT"},
      {"tab\there", "TAB_HE~1"},
      {"con", "CON~1"},  // device names, with any extension, would not extract on DOS
      {"nul.txt", "NUL~1.TXT"},
      {"lpt1.c", "LPT1~1.C"},
      {"console", "CONSOLE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name({c.host}), std::vector<std::string>{c.dos}) << c.host;
  }
}

TEST(DosNames, CollisionsAreNumberedInHostNameOrder) {
  // Upper case sorts first, so the upper-case host name keeps the plain form.
  EXPECT_EQ(name({"makefile", "Makefile"}), (std::vector<std::string>{"MAKEFI~1", "MAKEFILE"}));
  // In byte order "README.TXT" < "ReadMe.txt" < "readme.txt"; the first is valid and keeps it, the
  // other two take ~1 and ~2 in that order.
  EXPECT_EQ(name({"readme.txt", "README.TXT", "ReadMe.txt"}),
            (std::vector<std::string>{"README~2.TXT", "README.TXT", "README~1.TXT"}));
  // "longfilename1.txt" sorts first, so it takes ~1 although it was given second.
  EXPECT_EQ(name({"longfilename2.txt", "longfilename1.txt"}),
            (std::vector<std::string>{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // A valid name is never taken by an alias, whatever the order.
  EXPECT_EQ(name({"longfilename.txt", "longfi~1.txt"}), (std::vector<std::string>{"LONGFI~2.TXT", "LONGFI~1.TXT"}));
  // Same stem, different extensions: numbered apart.
  EXPECT_EQ(name({"longfilename.txt", "longfilename.doc"}),
            (std::vector<std::string>{"LONGFI~1.TXT", "LONGFI~1.DOC"}));
}

// Presented entries are named first, so hidden ones cannot take their names: "data" gets DATA and
// the unpresented "DATA" the alias DATA~1.
TEST(DosNames, EntriesNotPresentedCannotShiftThePresentedNames) {
  // ".hidden" and a link to a directory are named last.
  EXPECT_EQ(name({"DATA", "data", "longname1", "alongname"}, {false, true, true, false}),
            (std::vector<std::string>{"DATA~1", "DATA", "LONGNA~1", "ALONGN~1"}));
  // Both share the stem AAAAAA; the presented one takes ~1 although the other sorts before it.
  EXPECT_EQ(name({"aaaaaaaa1", "aaaaaaaa2"}, {false, true}), (std::vector<std::string>{"AAAAAA~2", "AAAAAA~1"}));
}

// From ~10 on the base loses one more character so the name still fits eight: "LONGF" plus "~10".
TEST(DosNames, TenAndMoreAliasesShortenTheBase) {
  std::vector<std::string> hosts;
  // Numbers 100 to 111 keep host order equal to index order, so dos[9] is the tenth alias.
  for (int i = 0; i < 12; ++i) hosts.push_back("longfilename" + std::to_string(100 + i) + ".txt");
  std::vector<std::string> dos = name(hosts);
  EXPECT_EQ(dos[0], "LONGFI~1.TXT");
  EXPECT_EQ(dos[8], "LONGFI~9.TXT");
  EXPECT_EQ(dos[9], "LONGF~10.TXT");
  EXPECT_EQ(dos[11], "LONGF~12.TXT");
}

// Sorting and then looking for adjacent equal names finds any two entries given the same DOS name.
TEST(DosNames, AManyEntryDirectoryGetsDistinctNames) {
  std::vector<platform::NamedEntry> entries;
  for (int i = 0; i < 30000; ++i) entries.push_back({"same prefix " + std::to_string(i) + ".log", true, ""});
  platform::assign_dos_names(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) {
    ASSERT_TRUE(platform::is_valid_short_name(e.dos_name)) << e.dos_name;
    names.push_back(e.dos_name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

// Valid: a base of one to eight characters, optionally a dot and one to three more, from the
// allowed set (bytes from 0x80 up included). Invalid: lower case, blanks, control codes and 0x7F,
// a dot with nothing after it, two dots, and device names with or without an extension.
TEST(DosNames, ValidShortNames) {
  for (const char* valid : {"A", "ABCDEFGH.IJK", "X.Y", "~$!#%&'.()-", "@^_`{}~", "\x81""BER.TXT"}) {
    EXPECT_TRUE(platform::is_valid_short_name(valid)) << valid;
  }
  for (const char* invalid : {"", ".", "..", ".A", "ABCDEFGHI", "A.BCDE", "A.B.C", "A.", "A B", "a", "A+B", "A;B",
                              "A[1]", "A=B", "A,B", "A|B", "A\x01", "A\x7F", "CON", "AUX.TXT"}) {
    EXPECT_FALSE(platform::is_valid_short_name(invalid)) << invalid;
  }
}

TEST(ShortPattern, SelectsAsAnEightThreeSlot) {
  struct Case {
    const char* pattern;
    std::vector<const char*> selected;
    std::vector<const char*> passed_over;
  };
  const Case cases[] = {
      {"????????.???", {"README.TXT", "A", "ABCDEFGH.IJK", "X.Y"}, {}},
      {"*.*", {"README.TXT", "A", "ABCDEFGH.IJK"}, {}},
      {"????????.TXT", {"README.TXT", "A.TXT"}, {"README", "README.TX", "README.TXT2"}},
      {"*.TXT", {"README.TXT"}, {"README", "README.DOC"}},
      {"README  .TXT", {"README.TXT"}, {"READ.TXT", "README1.TXT", "README.TX", "README"}},
      {"README.TXT", {"README.TXT"}, {"README.TX", "READMEX.TXT"}},
      {"A???????.T??", {"A.T", "ABC.TXT", "AZZZZZZZ.TZZ"}, {"B.TXT", "A.X", "A"}},
      {"A*.T*", {"A.T", "ABC.TXT"}, {"B.TXT", "A"}},
      {"ABC     .   ", {"ABC"}, {"ABC.D", "ABCD", "AB"}},
      {"ABC", {"ABC"}, {"ABC.D", "AB"}},
      {"????????.   ", {"README", "A"}, {"README.TXT"}},
      {"*", {"README", "A"}, {"README.TXT"}},
      {"R?A?", {"RBAC", "RXA"}, {"RA", "RBACD", "RAB.C"}},  // "?" matches filler blanks too
  };
  for (const Case& c : cases) {
    platform::ShortPattern pattern = platform::parse_short_pattern(c.pattern);
    for (const char* n : c.selected) EXPECT_TRUE(platform::short_pattern_matches(pattern, n)) << c.pattern << " " << n;
    for (const char* n : c.passed_over) {
      EXPECT_FALSE(platform::short_pattern_matches(pattern, n)) << c.pattern << " " << n;
    }
  }
}

TEST(PackedTime, DateHighTimeLowAndHeldToTheDosRange) {
  // TZ is set to UTC so the local-time fields are fixed, then put back (or removed if there was
  // none), with tzset after each change so the C library rereads it.
  const char* previous = std::getenv("TZ");
  std::string saved = previous ? previous : "";
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-02-29 13:45:58 UTC
  EXPECT_EQ(platform::pack_dos_time(1709214358), ((44u << 9 | 2u << 5 | 29u) << 16) | (13u << 11 | 45u << 5 | 29u));
  // Time 0 lies before 1980 and gives 1980-01-01 00:00:00; 4354819200 is 2108-01-01 00:00:00 UTC,
  // the first second past the range, and gives 2107-12-31 23:59:58.
  EXPECT_EQ(platform::pack_dos_time(0), (0u << 9 | 1u << 5 | 1u) << 16);
  EXPECT_EQ(platform::pack_dos_time(4354819200), ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u));
  if (previous) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
