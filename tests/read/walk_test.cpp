// The catalog walk: listing lines and key pauses, directory headings,
// extraction with the overwrite question, directories, attributes, Esc.
#include <gtest/gtest.h>

#include <string>

#include "app/options.h"
#include "read/archive_builder.h"
#include "read/reading_fixture.h"

namespace read_test {
namespace {

using CatalogWalkTest = ReadingTest;

// Builds one expected listing line: the name, then the size right-aligned in an 11-column field,
// two spaces, the attribute mask, two spaces and the type word. The size must have at most 11
// digits, or the padding length underflows.
std::string listing_line(const std::string& name, const std::string& content, const char* mask = "...A",
                         bool text = false) {
  // The size shown is that of the stored stream, not of the content. literal_stream("") is 4 bytes
  // long, so an empty file is listed with size 4 and 10 spaces of padding.
  std::string size = std::to_string(literal_stream(content).size());
  return "\r\n" + name + "{->12}" + std::string(11 - size.size(), ' ') + size + "  " + mask + "  " +
         (text ? "Text" : "Bin\x84r");
}

// A directory heading is a line end followed by a blank line and the path, with no line end of its
// own. The next listing or extracting line supplies that.
std::string heading(const std::string& directory) { return "\r\n\n" + directory; }

// Each extracted file adds this line before its data is written. It is the only console text for a
// file that raises no question.
std::string extracting(const std::string& name) { return "\r\nentpacke " + name + "{->28}"; }

// The question as it appears once answered: the answer letter echoed right after the choices, then
// a line end.
std::string question(const std::string& name, char answer) {
  return "\r\n" + name + " bereits vorhanden! \x9A""berschreiben? Ja, Nein, Immer, niE " + answer + "\r\n";
}

// Content that shows where every byte came from.
std::string pattern(std::size_t size, char seed) {
  std::string out;
  // Precedence makes this seed + (i * 7 % 251), so the bytes repeat only every 251 positions. For
  // seed 'A', byte 1 is 'H'. A slice read from the wrong offset therefore differs from the
  // expected one.
  for (std::size_t i = 0; i < size; ++i) out += static_cast<char>(seed + i * 7 % 251);
  return out;
}

TEST_F(CatalogWalkTest, ListingPausesBeforeThe25thLine) {
  for (int count : {24, 25, 49}) {
    // Gives each count a fresh console, keyboard and file set, so the text and read counts of one
    // round do not carry into the next.
    restart();
    ArchiveBuilder archive;
    // Every run's console text starts and ends with LineEnd. The expected text is built between
    // the two.
    std::string expected = LineEnd;
    for (int i = 1; i <= count; ++i) {
      std::string name = "F" + std::to_string(i) + ".DAT";
      archive.file(name, "x");
      if (i == 25 || i == 49) expected += "\r\nBitte eine Taste dr\x81""cken...\r\n";
      expected += listing_line(name, "x");
    }
    files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
    EXPECT_EQ(run({"save", "-i"}), 0) << count;
    EXPECT_EQ(console.text(), expected + LineEnd) << count;
    EXPECT_EQ(keyboard.reads(), (count - 1) / 24) << count;
  }
}

TEST_F(CatalogWalkTest, DirectoryLineWheneverTheDirectoryChangesAlsoBackToTheParent) {
  ArchiveBuilder archive;
  archive.directories_stored()
      .directory("C:\\DATA\\").file("A", "a")            // first path: line
      .directory("C:\\DATA\\SUB\\").file("B", "b")       // new subdirectory: line
      .directory("C:\\DATA\\SUB\\").file("C", "c")       // repeated: none
      .directory("C:\\DATA\\").file("D", "d")            // back to the parent: line
      .directory("C:\\DATA\\OTHER\\").file("E", "e");    // sibling: line
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-i"}), 0);
  EXPECT_EQ(console.text(), LineEnd + heading("C:\\DATA\\") + listing_line("A", "a") +
                                heading("C:\\DATA\\SUB\\") + listing_line("B", "b") +
                                listing_line("C", "c") + heading("C:\\DATA\\") + listing_line("D", "d") +
                                heading("C:\\DATA\\OTHER\\") + listing_line("E", "e") + LineEnd);
}

// A directory record with no file after it still gets its heading. The walk then stops at the
// catalog's end with status 0.
TEST_F(CatalogWalkTest, CatalogEndingInADirectoryRecordEndsTheWalk) {
  ArchiveBuilder archive;
  archive.directories_stored().directory("C:\\DATA\\").file("A", "a").directory("C:\\DATA\\NEU\\");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-i"}), 0);
  EXPECT_EQ(console.text(), LineEnd + heading("C:\\DATA\\") + listing_line("A", "a") +
                                heading("C:\\DATA\\NEU\\") + LineEnd);
}

TEST_F(CatalogWalkTest, StoredDirectoriesAreRecreatedBelowTheCurrentDirectory) {
  ArchiveBuilder archive;
  archive.directories_stored()
      .directory("C:\\DATA\\SUB\\").file("A.TXT", "aaa")
      .directory("C:\\").file("B.TXT", "bbb")  // only shortened: a heading all the same
      .directory("D:\\X\\").file("C.TXT", "ccc");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-e"}), 0);
  EXPECT_EQ(console.text(), LineEnd + heading("C:\\DATA\\SUB\\") + extracting("A.TXT") +
                                heading("C:\\") + extracting("B.TXT") + heading("D:\\X\\") +
                                extracting("C.TXT") + LineEnd);
  EXPECT_EQ(files.contents("C:\\WORK\\DATA\\SUB\\A.TXT"), "aaa");
  EXPECT_EQ(files.contents("C:\\WORK\\B.TXT"), "bbb");
  EXPECT_EQ(files.contents("C:\\WORK\\X\\C.TXT"), "ccc");
  // Nothing may land beside the working directory, on the drive root or under another drive's
  // name.
  EXPECT_EQ(files.files_outside("C:\\WORK\\"), std::vector<std::string>());
}

// A target given with -e overrides the stored directories. Each missing level (OUT, NEU, TIEF) is
// created in turn before the first file.
TEST_F(CatalogWalkTest, TargetPathTakesEveryFileAndIsCreatedLevelByLevel) {
  ArchiveBuilder archive;
  archive.directories_stored()
      .directory("C:\\DATA\\").file("A.TXT", "aaa")
      .directory("C:\\DATA\\SUB\\").file("B.TXT", "bbb");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-eC:\\OUT\\NEU\\TIEF"}), 0);
  // No headings, no question: the files go straight into the new target.
  EXPECT_EQ(console.text(), LineEnd + extracting("A.TXT") + extracting("B.TXT") + LineEnd);
  EXPECT_EQ(files.contents("C:\\OUT\\NEU\\TIEF\\A.TXT"), "aaa");
  EXPECT_EQ(files.contents("C:\\OUT\\NEU\\TIEF\\B.TXT"), "bbb");
  EXPECT_FALSE(files.directory_exists("C:\\WORK\\DATA"));
}

// Archive order is A, C, B. A and B already exist and C does not, so at most two questions are
// asked.
TEST_F(CatalogWalkTest, OverwriteQuestionAnswers) {
  struct Case {
    const char* keys;
    const char* shown;  // the letters written after the questions, in turn
    bool a_replaced;
    bool b_replaced;
    // Equal to the number of "passed over" notices expected for B: 1 when the input ran out before
    // an answer, else 0.
    int status;  // what nobody answered counts as passed over
  };
  // Lower-case keys are echoed in upper case. "i" and "e" settle every later question, so only one
  // question is shown.
  const Case cases[] = {
      {"jj", "JJ", true, true, 0},
      {"nj", "NJ", false, true, 0},
      {"Jn", "JN", true, false, 0},
      {"i", "I", true, true, 0},
      {"e", "E", false, false, 0},
      {"x7\r\x1b" "n" "J", "NJ", false, true, 0},  // every other key is ignored
      {"", "E", false, false, 1},                  // an ended input keeps the files
  };
  for (const Case& c : cases) {
    restart();
    files.put("C:\\WORK\\A.TXT", "alt A");
    files.put("C:\\WORK\\B.TXT", "alt B");
    ArchiveBuilder archive;
    archive.file("A.TXT", "neu A").file("C.TXT", "neu C").file("B.TXT", "neu B");
    files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
    keyboard.type(c.keys);

    EXPECT_EQ(run({"save", "-e"}), c.status) << c.keys;
    EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), c.a_replaced ? "neu A" : "alt A") << c.keys;
    EXPECT_EQ(files.contents("C:\\WORK\\B.TXT"), c.b_replaced ? "neu B" : "alt B") << c.keys;
    // C.TXT has no old copy, so it is written without a question whatever the answers.
    EXPECT_EQ(files.contents("C:\\WORK\\C.TXT"), "neu C") << c.keys;
    std::string shown = c.shown;
    std::string expected = question("A.TXT", shown[0]);
    if (shown.size() > 1) expected += question("B.TXT", shown[1]);
    EXPECT_EQ(occurrences(console.text(), "bereits vorhanden!"), static_cast<int>(shown.size())) << c.keys;
    // A file kept because nobody answered is named; one the user chose to
    // keep is not.
    EXPECT_EQ(occurrences(console.text(), "\x9A""bergangen (bereits vorhanden): B.TXT"), c.status) << c.keys;
    EXPECT_NE(console.text().find(question("A.TXT", shown[0])), std::string::npos) << c.keys;
    if (shown.size() > 1) {
      EXPECT_NE(console.text().find(question("B.TXT", shown[1])), std::string::npos) << c.keys;
    }
  }
}

// Whether A is replaced or skipped, the reader must reach B at B's own position in the stream.
// Each diskette prompt must appear exactly once.
TEST_F(CatalogWalkTest, EntryAfterAnAnswerComesFromItsOwnStreamAcrossVolumes) {
  // A's stream runs from the first volume into the second, B's from the
  // second into the third.
  std::string a = pattern(200, 'A');
  std::string b = pattern(100, 'b');
  ArchiveBuilder archive;
  archive.file("A.TXT", a).file("B.TXT", b);
  // Pins the two stream lengths, 229 and 117 bytes, on which the volume layout described above
  // rests.
  ASSERT_EQ(archive.streams().size(), 229u + 117u);
  for (const char* answer : {"n", "j"}) {
    restart();
    put_volumes("SAVE", archive.volumes({100, 250}));
    files.put("C:\\WORK\\A.TXT", "alt A");
    // The two dots answer the notice and the first-diskette prompt. The third key answers the
    // question about A.TXT.
    keyboard.type(std::string("..") + answer);  // notice, first diskette, question

    EXPECT_EQ(run({"save.003", "-e"}), 0) << answer;
    EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), *answer == 'n' ? "alt A" : a) << answer;
    EXPECT_EQ(files.contents("C:\\WORK\\B.TXT"), b) << answer;
    EXPECT_EQ(occurrences(console.text(), "\r\n\nBitte 2. Archivdiskette einlegen und [Return] dr\x81""cken..."), 1);
    EXPECT_EQ(occurrences(console.text(), "\r\n\nBitte 3. Archivdiskette einlegen und [Return] dr\x81""cken..."), 1);
  }
}

TEST_F(CatalogWalkTest, EscAndJEndTheExtractionAfterTheCurrentFile) {
  std::string big = pattern(20000, 'x');
  ArchiveBuilder archive;
  archive.file("GROSS.DAT", big, 0x21).file("KLEIN.DAT", "klein");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  // Esc arrives at the third keyboard poll, which falls inside the 20000-byte GROSS.DAT. The
  // queued "j" then answers the abort question.
  keyboard.press_at_poll(3, 27);
  keyboard.type("j");

  EXPECT_EQ(run({"save", "-e"}), 0);
  std::string written = files.contents("C:\\WORK\\GROSS.DAT");
  EXPECT_LT(written.size(), big.size());
  // What was written must be an exact prefix of the content, not a mix of bytes from other
  // offsets.
  EXPECT_EQ(written, big.substr(0, written.size()));
  EXPECT_FALSE(files.has_file("C:\\WORK\\KLEIN.DAT"));
  EXPECT_EQ(occurrences(console.text(), "\r\nAbbrechen? (j/n)\r\n"), 1);
  // Closed with what it got, and given its attributes.
  EXPECT_EQ(files.attribute_calls, std::vector<std::string>{"C:\\WORK\\GROSS.DAT=33"});
  EXPECT_EQ(files.open_count(), 0);
}

// Any answer but j to the abort question resumes the current file with no loss. The following file
// is also extracted.
TEST_F(CatalogWalkTest, EscAnsweredWithAnythingButJGoesOn) {
  std::string big = pattern(20000, 'x');
  files.put("C:\\WORK\\SAVE.VLX", ArchiveBuilder().file("GROSS.DAT", big).file("KLEIN.DAT", "k").bytes());
  keyboard.press_at_poll(3, 27);
  keyboard.type("n");

  EXPECT_EQ(run({"save", "-e"}), 0);
  EXPECT_EQ(files.contents("C:\\WORK\\GROSS.DAT"), big);
  EXPECT_EQ(files.contents("C:\\WORK\\KLEIN.DAT"), "k");
}

TEST_F(CatalogWalkTest, StreamEndingBeforeItsLengthIsNamedAsDamaged) {
  // A's stream has its end marker 10 bytes before the length its entry
  // gives; A keeps what was decoded, and B must still be read from its own
  // first byte.
  ArchiveBuilder archive;
  // The entry claims 10 bytes more than the stream really uses. Those 10 bytes follow as filler,
  // so B begins only after them.
  archive.file_with_length("A.TXT", "abc", static_cast<uint32_t>(literal_stream("abc").size() + 10))
      .stream_bytes(std::string(10, '\xFF'))
      .file("B.TXT", "bbb");
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  // Status 1 marks the damaged file. The run still goes on to B.
  EXPECT_EQ(run({"save", "-e"}), 1);
  EXPECT_EQ(console.text(), LineEnd + extracting("A.TXT") + "\r\nBesch\x84""digt: A.TXT" + extracting("B.TXT") +
                                LineEnd);
  EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), "abc");
  EXPECT_EQ(files.contents("C:\\WORK\\B.TXT"), "bbb");
}

TEST_F(CatalogWalkTest, EmptyFilesAndAttributes) {
  ArchiveBuilder archive;
  archive.file("LEER.TXT", "")
      .file("NUR_A.TXT", "a", 0x20)
      .file("RA.TXT", "r", 0x21)
      .file("HS.TXT", "h", 0x06)
      .file("KEINE.TXT", "k", 0x00);
  // An empty file still has a 4-byte stream, and extracting it must create the file with no
  // content.
  ASSERT_EQ(literal_stream("").size(), 4u);
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());

  EXPECT_EQ(run({"save", "-e"}), 0);
  EXPECT_TRUE(files.has_file("C:\\WORK\\LEER.TXT"));
  EXPECT_EQ(files.contents("C:\\WORK\\LEER.TXT"), "");
  EXPECT_EQ(files.contents("C:\\WORK\\RA.TXT"), "r");
  // The archive attribute alone needs no call.
  EXPECT_EQ(files.attribute_calls,
            (std::vector<std::string>{"C:\\WORK\\RA.TXT=33", "C:\\WORK\\HS.TXT=6", "C:\\WORK\\KEINE.TXT=0"}));
}

TEST_F(CatalogWalkTest, ListingShowsTheAttributeMask) {
  ArchiveBuilder archive;
  // Bits 0x01, 0x02, 0x04 and 0x20 map to R, H, S and A, so 0x27 shows RHSA. The last argument
  // marks TEXT as a text file.
  archive.file("ALLE", "1", 0x27).file("KEINE", "2", 0x00).file("TEXT", "3", 0x02, true);
  files.put("C:\\WORK\\SAVE.VLX", archive.bytes());
  EXPECT_EQ(run({"save", "-i"}), 0);
  EXPECT_EQ(console.text(), LineEnd + listing_line("ALLE", "1", "RHSA") + listing_line("KEINE", "2", "....") +
                                listing_line("TEXT", "3", ".H..", true) + LineEnd);
}

TEST_F(CatalogWalkTest, FileThatCannotBeCreatedEndsTheRunAtOnce) {
  // 0x21 marks B.TXT read-only. Answering J therefore leads to a creation that is refused.
  files.put("C:\\WORK\\B.TXT", "alt B", 0x21);  // read-only
  files.put("C:\\WORK\\SAVE.VLX",
            ArchiveBuilder().file("A.TXT", "neu A").file("B.TXT", "neu B").file("C.TXT", "neu C").bytes());
  keyboard.type("j");

  // Status 2 ends the whole run at B, so C.TXT is never written. A.TXT, extracted before, stays.
  EXPECT_EQ(run({"save", "-e"}), 2);
  EXPECT_EQ(console.text(), LineEnd + extracting("A.TXT") + question("B.TXT", 'J') +
                                "\r\n\nFehler 5: Zugriff verweigert: C:\\WORK\\B.TXT.\n\r\n");
  EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), "neu A");
  EXPECT_EQ(files.contents("C:\\WORK\\B.TXT"), "alt B");
  EXPECT_FALSE(files.has_file("C:\\WORK\\C.TXT"));
}

TEST_F(CatalogWalkTest, DirectoryLevelThatCannotBeCreatedEndsTheRun) {
  files.put("C:\\WORK\\DATEI", "im Weg");  // a file where a directory should be
  files.put("C:\\WORK\\SAVE.VLX", ArchiveBuilder().file("A.TXT", "neu A").bytes());
  EXPECT_EQ(run({"save", "-eDATEI\\SUB"}), 2);
  // The error names the first level that could not be made, not the full target path.
  EXPECT_EQ(console.text(), LineEnd + "\r\n\nFehler 5: Zugriff verweigert: C:\\WORK\\DATEI.\n\r\n");
  EXPECT_EQ(files.contents("C:\\WORK\\DATEI"), "im Weg");
}

// With no handle left for the look at the name, whether a file stands
// there is not known: nothing is asked, and the run ends as the creation of
// the file would have ended it.
TEST_F(CatalogWalkTest, NoHandleLeftForTheLookAtTheNameEndsTheRun) {
  // The typed "j" changes nothing. The run ends with no question asked, whether or not a key is
  // waiting.
  for (const char* keys : {"", "j"}) {
    SCOPED_TRACE(std::string("keys '") + keys + "'");
    restart();
    files.put("C:\\WORK\\SAVE.VLX", ArchiveBuilder().file("A.TXT", "neu A").bytes());
    files.put("C:\\WORK\\A.TXT", "alt A");
    // The archive's own handle uses up the limit, so the existence check for A.TXT cannot open
    // one.
    files.handle_limit = 1;  // the archive's
    keyboard.type(keys);
    EXPECT_EQ(run({"save", "-e"}), 2);
    EXPECT_EQ(console.text(), LineEnd + "\r\n\nFehler 4: Zuviele Dateien ge\x94""ffnet.\n\r\n");
    EXPECT_EQ(files.contents("C:\\WORK\\A.TXT"), "alt A");
  }
}

}  // namespace
}  // namespace read_test
