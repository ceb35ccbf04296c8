// Damaged and hostile archives, each named after the fault it carries. None
// may write outside the current directory or the target, none may crash;
// each gives its line and exit status.
#include <gtest/gtest.h>

#include <string>

#include "read/archive_builder.h"
#include "read/read.h"
#include "read/reading_fixture.h"

namespace read_test {
namespace {

using HostileArchiveTest = ReadingTest;

// The whole console output of a run that refuses the archive before any entry, with exit status 2.
// Tests that fail later compare only the tail of the output against it.
const std::string DamagedLine = "\r\n\nFehler 0: Archiv besch\x84""digt.\n\r\n";

// The line for an entry that is passed over: the reason goes in parentheses, then the name as it
// is shown on the console.
std::string skipped(const std::string& reason, const std::string& what) {
  return "\r\n\x9A""bergangen (" + reason + "): " + what;
}

// BadName is the reason given when the entry's own name is refused. BadDirectory is the reason
// given when its stored directory is refused.
const std::string BadName = "ung\x81""ltiger Name";
const std::string BadDirectory = "ung\x81""ltiges Verzeichnis";

// Each extracted entry adds this line, with its marker, to the console text the fixture records.
std::string extracting(const std::string& name) { return "\r\nentpacke " + name + "{->28}"; }

// Each hostile name is tried once for extraction into the current directory and once into a target
// path. Exit 1 means entries were passed over but the archive itself was read.
TEST_F(HostileArchiveTest, NamesThatAreNoPlainFileNamesArePassedOver) {
  struct Case {
    const char* fault;
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"name_with_dot_dot_backslash", "..\\BOESE.BAT", "..\\BOESE.BAT"},
      {"name_with_slash", "../BOESE", "../BOESE"},
      {"name_with_inner_backslash", "SUB\\X", "SUB\\X"},
      {"name_with_drive", "C:BOESE", "C:BOESE"},
      {"name_is_dot_dot", "..", ".."},
      {"name_is_dot", ".", "."},
      {"name_is_empty", "", ""},
      {"name_with_escape_sequence", "A\x1b[2J", "A?[2J"},
      {"rooted_name", "\\BOESE.BAT", "\\BOESE.BAT"},
  };
  for (const Case& c : cases) {
    // "-e" extracts into the current directory C:\WORK. "-eC:\OUT\SUB" extracts below the target
    // path.
    for (const char* target : {"-e", "-eC:\\OUT\\SUB"}) {
      // restart() is called before each pair, so the console text and file count below describe
      // this round alone.
      restart();
      files.put("C:\\WORK\\SAVE.VLX",
                ArchiveBuilder().file(c.name, "boese").file("GUT.TXT", "gut").bytes());
      // The escape-sequence case shows ESC as '?': "A\x1b[2J" appears as "A?[2J".
      EXPECT_EQ(run({"save", target}), 1) << c.fault << target;
      std::string good = std::string(target) == "-e" ? "C:\\WORK\\GUT.TXT" : "C:\\OUT\\SUB\\GUT.TXT";
      EXPECT_EQ(console.text(), LineEnd + skipped(BadName, c.shown) + extracting("GUT.TXT") + LineEnd)
          << c.fault << target;
      // The stream was passed over: the next entry reads its own.
      EXPECT_EQ(files.contents(good), "gut") << c.fault << target;
      // Two files are the archive and GUT.TXT. The hostile entry left nothing under any name, and
      // directories are not counted in files.files.
      EXPECT_EQ(files.files.size(), 2u) << c.fault << target;
    }
  }
}

// Stored directories holding ".." or "." components are refused for "-e". The directory heading is
// still printed, and each entry below it is passed over with BadDirectory. Exit 1.
TEST_F(HostileArchiveTest, StoredDirectoryWithDotDotIsPassedOver) {
  ArchiveBuilder archive;
  archive.directories_stored()
      .directory("C:\\..\\..\\ETC\\").file("PASSWD", "boese")
      .directory("C:\\..\\..\\ETC\\").file("HOSTS", "boese")
      .directory("C:\\DATA\\.\\X\\").file("PUNKT", "boese")
      .directory("C:\\GUT\\").file("GUT.TXT", "gut");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-e"}), 1);
  // The headings show the directories as stored.
  EXPECT_EQ(console.text(), LineEnd + "\r\n\nC:\\..\\..\\ETC\\" +
                                skipped(BadDirectory, "C:\\..\\..\\ETC\\PASSWD") +
                                skipped(BadDirectory, "C:\\..\\..\\ETC\\HOSTS") +
                                "\r\n\nC:\\DATA\\.\\X\\" + skipped(BadDirectory, "C:\\DATA\\.\\X\\PUNKT") +
                                "\r\n\nC:\\GUT\\" + extracting("GUT.TXT") + LineEnd);
  // A usable stored directory is recreated below the current one, with its drive dropped.
  EXPECT_EQ(files.contents("C:\\WORK\\GUT\\GUT.TXT"), "gut");
  // The archive itself lies in C:\WORK\, so an empty list means nothing was written anywhere else.
  EXPECT_EQ(files.files_outside("C:\\WORK\\"), std::vector<std::string>());
  EXPECT_EQ(files.files.size(), 2u);
}

// With a target path the stored directory is not used, so PASSWD lands directly in C:\OUT and
// nothing is refused (exit 0).
TEST_F(HostileArchiveTest, StoredDirectoryWithDotDotIsHarmlessWithATargetPath) {
  ArchiveBuilder archive;
  archive.directories_stored().directory("C:\\..\\..\\ETC\\").file("PASSWD", "daten");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  EXPECT_EQ(run({"save", "-eC:\\OUT"}), 0);
  EXPECT_EQ(files.contents("C:\\OUT\\PASSWD"), "daten");
}

// Each trailer names a length that reaches before the first byte of the file. The reader must
// refuse with exit 2, print only DamagedLine, and create nothing; the one file left is the
// archive.
TEST_F(HostileArchiveTest, TrailerLengthsPointBeforeTheFileStart) {
  struct Case {
    const char* fault;
    std::string bytes;
  };
  const Case cases[] = {
      {"catalog_longer_than_file", std::string(10, 'x') + trailer(0x03, 1000)},
      {"password_bytes_before_start", std::string(5, 'x') + trailer(0x03 | (15 << 3), 0)},
      {"largest_catalog_length", trailer(0x03, 0xFFFF)},
  };
  for (const Case& c : cases) {
    restart();
    files.put("C:\\WORK\\SAVE.VLX", c.bytes);
    EXPECT_EQ(run({"save", "-e"}), 2) << c.fault;
    EXPECT_EQ(console.text(), DamagedLine) << c.fault;
    EXPECT_EQ(files.files.size(), 1u) << c.fault;
  }
}

// The catalog is cut inside a record after one sound entry. Both modes must see the damage, and in
// "-e" the sound entry is already written before the broken record is reached.
TEST_F(HostileArchiveTest, CatalogRecordRunsPastTheCatalog) {
  struct Case {
    const char* fault;
    bool directories;
    std::string raw;  // appended to the catalog after one sound entry
  };
  const Case cases[] = {
      {"entry_name_runs_past", false, std::string("\x8F" "ABC", 4)},
      {"entry_size_runs_past", false, std::string("\x81" "Z\x04\x00", 4)},
      {"directory_suffix_runs_past", true, std::string("\x00\x40" "C:\\", 5)},
      {"directory_length_bytes_cut", true, std::string("\x03", 1)},
      {"entry_missing_after_directory_prefix_beyond_path", true, std::string("\x50\x00", 2)},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"-e", "-i"}) {
      restart();
      ArchiveBuilder archive;
      if (c.directories) archive.directories_stored().directory("C:\\D\\");
      archive.file("GUT.TXT", "gut").raw_catalog(c.raw);
      files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
      EXPECT_EQ(run({"save", mode}), 2) << c.fault << mode;
      std::string text = console.text();
      // Only the tail is compared, because the output before the damage depends on how far the
      // walk got.
      EXPECT_EQ(text.substr(text.size() - DamagedLine.size()), DamagedLine) << c.fault << mode;
      if (std::string(mode) == "-e") {
        // What was extracted before the damage stays.
        EXPECT_EQ(files.contents(c.directories ? "C:\\WORK\\D\\GUT.TXT" : "C:\\WORK\\GUT.TXT"), "gut")
            << c.fault;
      }
    }
  }
}

// The raw record keeps all 104 characters of the previous path (3 + 100 + 1) and adds 41 more.
// That gives 145, which the reader must treat as damage after GUT.TXT was already written.
TEST_F(HostileArchiveTest, DirectoryRecordMakesThePathTooLong) {
  ArchiveBuilder archive;
  std::string long_path = "C:\\" + std::string(100, 'A') + "\\";
  archive.directories_stored()
      .directory(long_path).file("GUT.TXT", "gut")
      .raw_directory(static_cast<uint8_t>(long_path.size()), std::string(40, 'B') + "\\")
      .file("ZU_LANG", "x");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  EXPECT_EQ(run({"save", "-e"}), 2);
  EXPECT_EQ(files.contents("C:\\WORK\\" + std::string(100, 'A') + "\\GUT.TXT"), "gut");
  std::string text = console.text();
  EXPECT_EQ(text.substr(text.size() - DamagedLine.size()), DamagedLine);
  // Two files are the archive and GUT.TXT; ZU_LANG was never created.
  EXPECT_EQ(files.files.size(), 2u);
}

// One stream's stored length runs past the archive data. "j" makes the entry over the existing
// LANG.TXT get extracted, and "n" makes it get passed over; either way its length still has to be
// crossed.
TEST_F(HostileArchiveTest, StreamLengthRunsPastTheArchiveEnd) {
  struct Case {
    const char* fault;
    const char* keys;  // answer to the question about the existing file
    uint32_t length;
  };
  // 0x80000000 has its top bit set, so a signed 32-bit view of it would be negative. 0x7FFFFFFF is
  // the largest value that stays positive.
  const Case cases[] = {
      {"extracted_into_catalog", "j", 200},
      {"passed_over_into_catalog", "n", 200},
      {"largest_length", "j", 0x7FFFFFFF},
      {"length_without_sign_room", "j", 0x80000000},
  };
  for (const Case& c : cases) {
    restart();
    files.put("C:\\WORK\\LANG.TXT", "alt");
    ArchiveBuilder archive;
    archive.file("GUT.TXT", "gut").file_with_length("LANG.TXT", "lang", c.length).file("NACH.TXT", "nach");
    files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
    keyboard.type(c.keys);
    EXPECT_EQ(run({"save", "-e"}), 2) << c.fault;
    std::string text = console.text();
    EXPECT_EQ(text.substr(text.size() - DamagedLine.size()), DamagedLine) << c.fault;
    EXPECT_EQ(files.contents("C:\\WORK\\GUT.TXT"), "gut") << c.fault;
    // The walk stops at the damage with exit 2, so the entry after it never comes out.
    EXPECT_FALSE(files.has_file("C:\\WORK\\NACH.TXT")) << c.fault;
    // Only the archive is still open; the process end closes it.
    EXPECT_EQ(files.open_count(), 1) << c.fault;
  }
}

// The stream claims 5000 bytes but only 50 are stored. Started from the third volume, the reader
// must report damage rather than ask for a volume after it.
TEST_F(HostileArchiveTest, StreamLengthRunsPastTheLastVolume) {
  ArchiveBuilder archive;
  archive.file("GUT.TXT", "gut").file_with_length("LANG.TXT", std::string(50, 'l'), 5000);
  put_volumes("SAVE", archive.volumes({10, 40}));
  EXPECT_EQ(run({"save.003", "-e"}), 2);
  std::string text = console.text();
  EXPECT_EQ(text.substr(text.size() - DamagedLine.size()), DamagedLine);
  EXPECT_EQ(files.contents("C:\\WORK\\GUT.TXT"), "gut");
  // No request for a fourth diskette: the third holds the catalog.
  EXPECT_EQ(occurrences(text, "Bitte 4."), 0);
}

// The middle one of three entries carries the fault: it is named, keeps
// what was decoded, and the entry after it comes from its own stream.
TEST_F(HostileArchiveTest, DamagedStreamIsNamedAndTheWalkGoesOn) {
  // literal_stream("mitte") is the sound stream that each case below alters.
  const std::string good = literal_stream("mitte");
  std::string flipped_flag = good;
  flipped_flag[3] = static_cast<char>(flipped_flag[3] ^ 0x02);  // a literal's flag turns into a match
  struct Case {
    const char* fault;
    std::string stream;
  };
  const Case cases[] = {
      {"coding_byte_changed", "\x02" + good.substr(1)},
      {"dictionary_byte_changed", good.substr(0, 1) + "\x03" + good.substr(2)},
      {"flag_bit_flipped", flipped_flag},
      {"end_marker_bits_changed", good.substr(0, good.size() - 1) + static_cast<char>(good.back() ^ 0x01)},
      {"cut_inside_a_literal", good.substr(0, good.size() - 3)},
      {"cut_inside_a_distance", std::string("\x00\x06\xC2\x66\x20", 5)},
      {"bytes_behind_the_end_marker", good + "xyz"},
      {"empty_stream_changed", std::string("\x00\x06\x01\xFE", 4)},
      {"shorter_than_an_empty_stream", std::string("\x00\x06\x01", 3)},
  };
  for (const Case& c : cases) {
    restart();
    ArchiveBuilder archive;
    archive.file("A.TXT", "vorne").raw_stream("B.TXT", c.stream).file("C.TXT", "hinten");
    files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
    // A damaged stream does not end the walk: its entry is named, the run goes on, and the exit
    // status is 1.
    EXPECT_EQ(run({"save", "-e"}), 1) << c.fault;
    EXPECT_EQ(console.text(), LineEnd + extracting("A.TXT") + extracting("B.TXT") +
                                  "\r\nBesch\x84""digt: B.TXT" + extracting("C.TXT") + LineEnd)
        << c.fault;
    EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), "vorne") << c.fault;
    EXPECT_EQ(files.contents("C:\\WORK\\C.TXT"), "hinten") << c.fault;
    // Only the existence of B.TXT is checked, since what could be decoded differs from case to
    // case.
    EXPECT_TRUE(files.has_file("C:\\WORK\\B.TXT")) << c.fault;
  }
}

// An empty file, a one-byte file and a raw stream that decodes cleanly must produce no damage line
// and exit 0.
TEST_F(HostileArchiveTest, WholeStreamsAreNotNamed) {
  ArchiveBuilder archive;
  archive.file("LEER.TXT", "").file("A.TXT", "a").raw_stream("T.TXT", std::string("\x01\x04\x01\xFF", 4));
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  EXPECT_EQ(run({"save", "-e"}), 0);
  EXPECT_EQ(console.text(), LineEnd + extracting("LEER.TXT") + extracting("A.TXT") + extracting("T.TXT") + LineEnd);
}

// Control characters in a stored directory and in a name are shown as '?'. For example,
// "C:\\\x1b]0;X\a\\" appears as "C:\\?]0;X?\\", with both ESC and BEL replaced.
TEST_F(HostileArchiveTest, ControlCharactersAreNotSentToTheConsole) {
  ArchiveBuilder archive;
  archive.directories_stored().directory("C:\\\x1b]0;X\a\\").file("A\x1b[H", "x");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  EXPECT_EQ(run({"save", "-i"}), 0);
  EXPECT_EQ(console.text().find('\x1b'), std::string::npos);
  EXPECT_NE(console.text().find("C:\\?]0;X?\\"), std::string::npos);
  EXPECT_NE(console.text().find("\r\nA?[H{->12}"), std::string::npos);
}

TEST(ExtractedNameChecks, PlainFileNamesAndDirectoriesBelowTheCurrentOne) {
  // Dots inside a name, '~', '$' and bytes above 0x7F (here 0x81) are all accepted.
  for (const char* name : {"A", "READ.ME", "A.B.C", "~$X", "\x81""BER.TXT"}) {
    EXPECT_TRUE(reading::is_plain_file_name(name)) << name;
  }
  struct Directory {
    const char* stored;
    const char* relative;  // nullptr: refused
  };
  // The drive "C:" and the leading "\\" are stripped. A name like "A..B" passes because only whole
  // "." or ".." components are refused, and "/" also separates components.
  const Directory directories[] = {
      {"C:\\DATA\\SUB\\", "DATA\\SUB\\"},
      {"C:\\", ""},
      {"", ""},
      {"\\\\SERVER\\X\\", "SERVER\\X\\"},
      {"C:\\A..B\\", "A..B\\"},
      {"C:\\..\\", nullptr},
      {"C:\\A\\..\\..\\", nullptr},
      {"C:\\A/../", nullptr},
      {"C:\\.\\", nullptr},
      {"C:\\A\\D:\\", nullptr},
      {"C:\\A\x07\\", nullptr},
  };
  for (const Directory& d : directories) {
    // The result starts as "stale" so the check proves the function writes "" when it refuses,
    // rather than leaving the old value in place.
    std::string relative = "stale";
    bool usable = reading::directory_below_current(d.stored, relative);
    EXPECT_EQ(usable, d.relative != nullptr) << d.stored;
    EXPECT_EQ(relative, d.relative ? d.relative : "") << d.stored;
  }
}

}  // namespace
}  // namespace read_test
