// Opening an archive: the notice, the trailer checks, the password, the
// first diskette of an archive on several volumes, the target path.
#include <gtest/gtest.h>

#include "app/options.h"
#include "archive/volume_io.h"
#include "read/archive_builder.h"
#include "read/reading_fixture.h"

namespace read_test {
namespace {

using OpenArchiveTest = ReadingTest;

// The two files of the format's worked example: A.TXT, text coded, stream
// of 100 bytes; B.EXE, read-only, binary coded, stream of 2,000 bytes.
ArchiveBuilder worked_example() {
  ArchiveBuilder archive;
  // The 85 text bytes are held as a stream of 100 bytes and the 1774 binary bytes as one of 2000,
  // so the listing's size column shows stream lengths, not the files' own sizes.
  archive.file("A.TXT", std::string(85, 'a'), 0x20, true);
  archive.file("B.EXE", std::string(1774, 'b'), 0x21);
  return archive;
}

TEST_F(OpenArchiveTest, WorkedExampleIsListedColumnByColumn) {
  std::string bytes = worked_example().bytes();
  // 2127 is 100 + 2000 stream bytes, then 27 more: two catalog entries of 1 + 5 + 4 bytes each and
  // a seven-byte trailer ending in "QK ".
  ASSERT_EQ(bytes.size(), 2127u);
  ASSERT_EQ(bytes.substr(2100), std::string("\x85" "A.TXT" "\x64\0\0\0" "\x95" "B.EXE" "\x30\xF8\xFF\xFF"
                                            "\x03\0\x14\0QK ", 27));
  files.put("C:\\WORK\\SAVE.VLX", bytes);

  EXPECT_EQ(run({"save", "-i"}), 0);
  // {->12} marks a move to column 12 in the recorded text. The attribute column reads "...A" for
  // 0x20 and "R..A" for 0x21, and \x84 is the code page 437 "ä" of "Binär".
  EXPECT_EQ(console.text(), LineEnd +
                                "\r\nA.TXT{->12}        100  ...A  Text"
                                "\r\nB.EXE{->12}       2000  R..A  Bin\x84r" +
                                LineEnd);
  // On screen the CR LF pairs become plain line breaks and the column move becomes spaces: A.TXT's
  // five letters plus seven spaces reach column 12, then eight more spaces pad the size.
  EXPECT_EQ(console.screen(),
            "\n\n\n"
            "A.TXT               100  ...A  Text\n"
            "B.EXE              2000  R..A  Bin\x84r\n\n");
}

TEST_F(OpenArchiveTest, FilesThatAreNoLastVolumeAreRefused) {
  struct Case {
    const char* name;
    std::string file;        // under C:\WORK
    std::string bytes;
    std::string expected;    // console
  };
  // No notice comes before this report, because none of these names ends in three digits, unlike
  // the two volume cases below.
  const std::string NotVorlux = "\r\n\nFehler 0: Archiv wurde nicht mit 'Vorlux' erstellt.\n\r\n";
  // Cutting at offsets 2 and 4 gives three volumes. Only the first two are used, and neither is
  // the last.
  std::vector<std::string> three = ArchiveBuilder().file("A", "x").volumes({2, 4});
  // KURZ.VLX holds six bytes, one fewer than the seven-byte trailer of the worked example.
  const Case cases[] = {
      {"text_file", "README.TXT", "Dies ist ein Text.\r\nZweite Zeile.\r\n", NotVorlux},
      {"empty_file", "LEER.VLX", "", NotVorlux},
      {"shorter_than_a_trailer", "KURZ.VLX", "QK \x03\0\0", NotVorlux},
      {"first_of_three_volumes", "SAVE.001", three[0],
       "\r\n\n" + Notice + "\r\n\nFehler 0: Dies ist nicht die letzte Archivdatei.\n\r\n"},
      {"second_of_three_volumes", "SAVE.002", three[1],
       "\r\n\n" + Notice + "\r\n\nFehler 0: Dies ist nicht die letzte Archivdatei.\n\r\n"},
  };
  for (const Case& c : cases) {
    restart();
    files.put("C:\\WORK\\" + c.file, c.bytes);
    EXPECT_EQ(run({c.file, "-i"}), 2) << c.name;
    EXPECT_EQ(console.text(), c.expected) << c.name;
  }
}

TEST_F(OpenArchiveTest, MissingArchiveIsOfferedForRetry) {
  keyboard.type("j");  // retry once, then the input ends: no further retry
  EXPECT_EQ(run({"fehlt", "-e"}), 2);
  const std::string report = "\r\n\nFehler 2: Datei nicht gefunden. Wiederholen? (j/n)\a";
  // Between the two reports there is only a line break and a move to column 28. The second report
  // meets the ended input, and the run fails with status 2.
  EXPECT_EQ(console.text(), report + "\r\n{->28}" + report + "\n\r\n");
}

TEST_F(OpenArchiveTest, PasswordMustMatchExactly) {
  struct Case {
    const char* name;
    std::string stored;  // "" : the archive has none
    std::vector<std::string> option;
    bool opens;
  };
  // The stored fifteen-character password opens with an eighteen-character one, so only the first
  // 15 given characters count. "Birk" shows that a shorter prefix of the stored password is still
  // refused.
  const Case cases[] = {
      {"given_for_archive_without", "", {"-pBirke"}, false},
      {"missing_for_archive_with", "Birke", {}, false},
      {"differs_in_case", "Birke", {"-pbirke"}, false},
      {"shorter", "Birke", {"-pBirk"}, false},
      {"same", "Birke", {"-pBirke"}, true},
      {"none_on_either_side", "", {}, true},
      {"fifteen_characters", "Fuenfzehn_Zeich", {"-pFuenfzehn_Zeichen"}, true},
  };
  for (const Case& c : cases) {
    restart();
    ArchiveBuilder archive;
    archive.file("A.TXT", "abc");
    if (!c.stored.empty()) archive.password(c.stored);
    files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
    std::vector<std::string> parameters = {"save", "-i"};
    parameters.insert(parameters.end(), c.option.begin(), c.option.end());
    int status = run(parameters);
    if (c.opens) {
      EXPECT_EQ(status, 0) << c.name;
      EXPECT_NE(console.text().find("A.TXT"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(status, 2) << c.name;
      EXPECT_EQ(console.text(), LineEnd + "\r\n\nFehler 0: Fehlendes oder falsches Passwort!.\n\r\n")
          << c.name;
    }
  }
}

TEST_F(OpenArchiveTest, LastVolumeAsksForTheFirstDisketteAlsoForAListing) {
  ArchiveBuilder archive;
  archive.file("A.TXT", std::string(40, 'a')).file("B.TXT", std::string(40, 'b'));
  // Cuts at 20 and 60 give SAVE.001 to SAVE.003, and the run is started on the last of them.
  put_volumes("SAVE", archive.volumes({20, 60}));

  EXPECT_EQ(run({"save.003", "-i"}), 0);
  EXPECT_EQ(keyboard.reads(), 2);  // the notice and the first diskette
  std::string text = console.text();
  std::string expected_start = "\r\n\n" + Notice + LineEnd +
                               "Bitte erste Archivdiskette einlegen und [Return] dr\x81""cken...\n\r\n"
                               "\r\nA.TXT{->12}";
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start);
  // After the request the input names the first volume in full, taken from the current directory.
  EXPECT_EQ(archive::io.input_name, "C:\\WORK\\SAVE.001");
}

TEST_F(OpenArchiveTest, NoticeDependsOnTheNameAlone) {
  // One volume whose name ends in three digits: notice, but no diskette request.
  files.put("C:\\WORK\\JAHR.199", ArchiveBuilder().file("A.TXT", "abc").bytes());
  EXPECT_EQ(run({"jahr.199", "-e"}), 0);
  EXPECT_EQ(console.text().substr(0, 3 + Notice.size()), "\r\n\n" + Notice);
  EXPECT_EQ(occurrences(console.text(), "Archivdiskette einlegen"), 0);
  // The single volume is extracted like any archive, and A.TXT lands beside it.
  EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), "abc");
}

TEST_F(OpenArchiveTest, TargetPathGetsItsBackslash) {
  // The forms are absolute with and without a trailing separator, rooted without a drive, and
  // relative to C:\WORK, and all four name C:\OUT.
  for (const char* target : {"-eC:\\OUT", "-eC:\\OUT\\", "-e\\OUT", "-e..\\OUT"}) {
    restart();
    files.put("C:\\WORK\\SAVE.VLX", ArchiveBuilder().file("A.TXT", "abc").bytes());
    EXPECT_EQ(run({"save", target}), 0) << target;
    EXPECT_EQ(app::options.target_path.back(), '\\') << target;
    // No form may end with a doubled separator, which adding "\" to "C:\OUT\" would produce.
    EXPECT_EQ(occurrences(app::options.target_path, "\\\\"), 0) << target;
    EXPECT_EQ(files.contents("C:\\OUT\\A.TXT"), "abc") << target;
  }
}

}  // namespace
}  // namespace read_test
