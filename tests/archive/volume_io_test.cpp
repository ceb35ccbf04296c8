// The two engine callbacks over real files: pre-read, dots, Esc, volume
// changes in both directions, the free-space test, the overwrite question,
// and the tail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/volume_io.h"
#include "archive/limited_files.h"
#include "platform/error_codes.h"
#include "platform/process.h"
#include "support/doubles.h"
#include "support/process_runner.h"

namespace {

using app::options;
using archive::io;
using Bytes = std::vector<uint8_t>;

Bytes pattern(std::size_t size, uint8_t seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
  return bytes;
}

Bytes slice(const Bytes& bytes, std::size_t from, std::size_t length) {
  return Bytes(bytes.begin() + from, bytes.begin() + from + length);
}

class VolumeIoTest : public support::DialogueTest {
 protected:
  void SetUp() override {
    support::DialogueTest::SetUp();
    archive::reset_volume_io();
    platform::install_file_system(&files);
    files.console_length = [this] { return console.text().size(); };
    saved_work_buffer = app::work_buffer;
    app::work_buffer = work.data();
  }
  void TearDown() override {
    archive::reset_volume_io();  // closes what is open while the double is in place
    app::work_buffer = saved_work_buffer;
    support::DialogueTest::TearDown();
  }

  std::string dos(const std::string& name) const { return support::dos_path(dir / name); }

  void put_file(const std::string& name, const Bytes& bytes) const {
    dir.write(name, std::string(bytes.begin(), bytes.end()));
  }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(platform::host_file_system().host_path(dos(name)));
  }
  Bytes contents(const std::string& name) const {
    std::ifstream in(platform::host_file_system().host_path(dos(name)), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The first volume of a new archive, as the creation driver opens it.
  void begin_creation(const std::string& name, uint16_t flags = 0) {
    archive::create_archive_volume(io, dos(name), flags);
    ASSERT_NE(io.output_file, platform::NoFile);
  }

  void write_block(const Bytes& block) {
    uint16_t count = static_cast<uint16_t>(block.size());
    archive::volume_write(&io, block.data(), count);
  }

  // A file to be compressed, with its pre-read block.
  uint16_t begin_source(const std::string& name, int32_t size) {
    return archive::begin_file_input(io, platform::NoFile, dos(name), size);
  }

  // Opens an archive for reading as the opening does: the named last volume
  // first, then volume 001 when it spans volumes.
  void begin_reading(const std::string& last_name, uint8_t last_volume, int64_t streams_end) {
    options.reading_mode = true;
    archive::open_archive_volume(io, dos(last_name));
    if (last_volume > 1) {
      archive::close_input(io);
      archive::open_next_input_volume(io);
    }
    archive::begin_archive_streams(io, last_volume, streams_end);
  }

  void begin_entry(int32_t stream_length) {
    io.input_size = stream_length;
    io.bytes_in = 0;
    io.block_count = 2;
  }

  Bytes request(uint16_t count) {
    Bytes buffer(count);
    uint16_t asked = count;
    buffer.resize(archive::volume_read(&io, buffer.data(), asked));
    return buffer;
  }

  // A new, empty screen with the cursor in column 0.
  void fresh_console() {
    platform::write_line_end();
    console.clear();
  }

  int count_of(const std::string& text) const {
    int n = 0;
    for (std::size_t at = console.text().find(text); at != std::string::npos;
         at = console.text().find(text, at + 1)) {
      ++n;
    }
    return n;
  }

  support::TempDir dir;
  archive_test::LimitedFileSystem files;
  std::vector<uint8_t> work = std::vector<uint8_t>(engine::WorkBufferSize);
  uint8_t* saved_work_buffer = nullptr;
};

const std::string DisketteFull = "Diskette voll. Bitte Datentr\x84""ger wechseln und [Return] dr\x81""cken...";
const std::string SecondDiskette = "Bitte 2. Archivdiskette einlegen und [Return] dr\x81""cken...";

// ---- Reading a file to be compressed -----------------------------------------

TEST_F(VolumeIoTest, TenThousandBytesArePreReadThenReadInBlocks) {
  Bytes data = pattern(10000);
  put_file("INPUT.DAT", data);
  ASSERT_EQ(begin_source("INPUT.DAT", 10000), 4096);
  EXPECT_EQ(io.block_count, 1u);
  EXPECT_EQ(files.reads, 1);
  EXPECT_EQ(io.bytes_in, 4096);

  struct Step {
    uint16_t asked;
    std::size_t answered;
    int file_reads;
  };
  // The engine's first request takes the waiting block without a file access;
  // the request behind the file's end is cut to 0 and touches nothing.
  const Step steps[] = {{4096, 4096, 1}, {4096, 4096, 2}, {4096, 1808, 3}, {2288, 0, 3}};
  Bytes received;
  for (const Step& step : steps) {
    Bytes block = request(step.asked);
    EXPECT_EQ(block.size(), step.answered);
    EXPECT_EQ(files.reads, step.file_reads);
    received.insert(received.end(), block.begin(), block.end());
  }
  EXPECT_EQ(received, data);
  EXPECT_EQ(io.bytes_in, 10000);
}

// A file that shrank since the search (a log rotated) delivers what it
// holds and is marked for the creation driver to name; no error ends the run.
TEST_F(VolumeIoTest, SourceShorterThanItsSizeHasShrunk) {
  put_file("INPUT.DAT", pattern(3000));
  EXPECT_EQ(begin_source("INPUT.DAT", 5000), 3000);
  EXPECT_TRUE(io.input_shrunk);
  EXPECT_EQ(request(4096), pattern(3000));
  EXPECT_EQ(request(4096).size(), 0u);
  EXPECT_EQ(io.bytes_in, 3000);
  EXPECT_EQ(console.screen().find("Fehler"), std::string::npos);
}

// Compression: the first dot with the engine's first request (block_count
// 2); extraction starts at 2 and writes its first dot on the third request.
TEST_F(VolumeIoTest, DotsOnEveryThirdCallFromColumn28) {
  put_file("INPUT.DAT", pattern(40000));
  begin_source("INPUT.DAT", 40000);
  EXPECT_EQ(console.text(), "{->28}");
  std::string dots_after;
  for (int call = 0; call < 7; ++call) {
    request(4096);
    dots_after += std::to_string(count_of("."));
  }
  EXPECT_EQ(dots_after, "1112223");

  archive::reset_volume_io();
  fresh_console();
  put_file("ARC.VLX", pattern(20000));
  begin_reading("ARC.VLX", 1, 20000);
  begin_entry(20000);
  dots_after.clear();
  for (int call = 0; call < 7; ++call) {
    request(2048);
    dots_after += std::to_string(count_of("."));
  }
  EXPECT_EQ(dots_after, "0011122");
  EXPECT_EQ(console.screen(), std::string(28, ' ') + "..");
}

TEST_F(VolumeIoTest, EscAnsweredNotJKeepsTheBlockAndJEndsTheInput) {
  Bytes data = pattern(3 * 4096);
  put_file("INPUT.DAT", data);
  begin_source("INPUT.DAT", 3 * 4096);  // poll 1
  keyboard.press_at_poll(2, platform::KeyEsc);
  keyboard.type("n");
  EXPECT_EQ(request(4096), slice(data, 0, 4096));
  EXPECT_FALSE(options.abort_requested);
  EXPECT_NE(console.text().find("\r\nAbbrechen? (j/n)\r\n"), std::string::npos);

  keyboard.press_at_poll(3, platform::KeyEsc);
  keyboard.type("j");
  EXPECT_EQ(request(4096).size(), 0u);
  EXPECT_TRUE(options.abort_requested);
  EXPECT_EQ(io.last_count, 0);
  int reads = files.reads;
  EXPECT_EQ(request(4096).size(), 0u);
  EXPECT_EQ(files.reads, reads);
  EXPECT_EQ(count_of("Abbrechen?"), 2);

  // Any other key than Esc is dropped without a question.
  archive::reset_volume_io();
  options.abort_requested = false;
  begin_source("INPUT.DAT", 3 * 4096);
  keyboard.press_at_poll(keyboard.polls() + 1, 'x');
  EXPECT_EQ(request(4096).size(), 4096u);
  EXPECT_EQ(count_of("Abbrechen?"), 2);
}

// ---- Writing an archive across volumes ----------------------------------------

TEST_F(VolumeIoTest, BlockSplitAcrossAVolumeChangeReadsBackInOnePiece) {
  files.next_limits = {700};
  begin_creation("SAVE.VLX");
  keyboard.type("\r");
  Bytes block = pattern(2048, 3);
  write_block(block);

  EXPECT_EQ(io.bytes_out, 2048);
  EXPECT_EQ(io.volume, 2);
  EXPECT_EQ(io.volume_text.text(), "002");
  EXPECT_TRUE(io.flags & archive::FlagSpansVolumes);
  // The first volume, written under a temporary name, takes its number
  // before the request is shown; nothing ever had the archive's name.
  ASSERT_EQ(files.renames.size(), 1u);
  EXPECT_EQ(files.renames[0].substr(files.renames[0].find(" -> ")), " -> " + dos("SAVE.001"));
  EXPECT_EQ(files.renames[0].rfind(dos(".VLX"), 0), 0u) << files.renames[0];
  EXPECT_FALSE(exists("SAVE.VLX"));
  EXPECT_TRUE(io.temporary_name.empty());
  ASSERT_EQ(files.console_length_at_rename.size(), 1u);
  EXPECT_LE(files.console_length_at_rename[0], console.text().find("Diskette voll"));
  EXPECT_NE(console.text().find("\r\n\n" + DisketteFull + "\n\r\n"), std::string::npos);

  // A write of nothing is not short.
  Bytes nothing;
  write_block(nothing);
  EXPECT_EQ(io.volume, 2);
  archive::reset_volume_io();
  EXPECT_FALSE(exists("SAVE.VLX"));
  EXPECT_EQ(contents("SAVE.001"), slice(block, 0, 700));
  EXPECT_EQ(contents("SAVE.002"), slice(block, 700, 1348));

  fresh_console();
  keyboard.type("\r");
  begin_reading("SAVE.002", 2, 1348);
  begin_entry(2048);
  EXPECT_EQ(request(2048), block);
  EXPECT_NE(console.text().find("\r\n\n" + SecondDiskette), std::string::npos);
  EXPECT_FALSE(io.archive_overrun);
  EXPECT_EQ(io.input_name, dos("SAVE.002"));
}

// A stream of a file just under 2 GiB can grow beyond what 32 bits count
// (text coding of incompressible bytes); so can the output of an
// extraction. The count must stay exact for the creation driver to see it.
TEST_F(VolumeIoTest, OutputCountGoesPastThirtyTwoBits) {
  begin_creation("SAVE.VLX");
  io.bytes_out = INT32_MAX - 100;
  write_block(pattern(2048));
  EXPECT_EQ(io.bytes_out, int64_t{INT32_MAX} - 100 + 2048);
}

TEST_F(VolumeIoTest, LaterVolumeChangesRenameNothing) {
  files.file_limit = 1000;
  begin_creation("SAVE.VLX");
  keyboard.type("abc");
  write_block(pattern(3500));
  EXPECT_EQ(io.volume, 4);
  EXPECT_EQ(files.renames.size(), 1u);
  EXPECT_EQ(count_of("Diskette voll"), 3);
  archive::reset_volume_io();
  for (const char* name : {"SAVE.001", "SAVE.002", "SAVE.003"}) EXPECT_EQ(contents(name).size(), 1000u) << name;
  EXPECT_EQ(contents("SAVE.004"), slice(pattern(3500), 3000, 500));
}

// Entry A fills the first volume exactly; entry B lies wholly on the second.
TEST_F(VolumeIoTest, StreamEndingExactlyAtAVolumesEnd) {
  files.file_limit = 700;
  begin_creation("SAVE.VLX");
  keyboard.type("\r");
  Bytes a = pattern(700, 1), b = pattern(500, 2);
  write_block(a);
  EXPECT_EQ(count_of("Diskette voll"), 0);
  write_block(b);
  archive::reset_volume_io();
  EXPECT_EQ(contents("SAVE.001"), a);
  EXPECT_EQ(contents("SAVE.002"), b);

  fresh_console();
  keyboard.type("\r");
  begin_reading("SAVE.002", 2, 500);
  begin_entry(700);
  EXPECT_EQ(request(2048), a);
  EXPECT_EQ(request(2048).size(), 0u);  // cut to 0: no diskette yet
  EXPECT_EQ(count_of("Archivdiskette"), 0);
  begin_entry(500);
  EXPECT_EQ(request(2048), b);
  EXPECT_EQ(count_of(SecondDiskette), 1);
  EXPECT_FALSE(io.archive_overrun);
}

TEST_F(VolumeIoTest, PassingOverAStreamThatCrossesVolumes) {
  Bytes a = pattern(1000, 1), b = pattern(200, 2);
  Bytes first = slice(a, 0, 700);
  Bytes second = slice(a, 700, 300);
  second.insert(second.end(), b.begin(), b.end());
  put_file("SAVE.001", first);
  put_file("SAVE.002", second);
  keyboard.type("\r");
  begin_reading("SAVE.002", 2, 500);
  begin_entry(1000);
  archive::pass_over_input(io);
  EXPECT_EQ(io.bytes_in, 1000);
  EXPECT_EQ(console.text(), "\r\n\n" + SecondDiskette + "\n\r\n");  // and no dots
  begin_entry(200);
  EXPECT_EQ(request(2048), b);
}

TEST_F(VolumeIoTest, TwoHundredFiftySixthVolumeIsRefused) {
  files.file_limit = 10;
  // Volume 254 of SAVE.VLX, created under its own number.
  io.volume = 254;
  io.volume_text = archive::volume_number(254);
  begin_creation("SAVE.254");
  keyboard.type("xx");
  write_block(pattern(15));  // volume 255 is still fine
  EXPECT_EQ(io.volume, 255);
  EXPECT_TRUE(files.renames.empty());
  EXPECT_EQ(support::run_status([&] { write_block(pattern(10)); }), platform::ExitError);
  EXPECT_NE(console.screen().find("Fehler 0: Zu viele Disketten."), std::string::npos);
  EXPECT_FALSE(exists("SAVE.000"));
  EXPECT_FALSE(exists("SAVE.256"));
  EXPECT_EQ(contents("SAVE.255").size(), 10u);
}

TEST_F(VolumeIoTest, DecliningToReplaceALaterVolumeEndsTheRunAsIncomplete) {
  put_file("SAVE.002", pattern(50, 9));
  files.file_limit = 700;
  begin_creation("SAVE.VLX");
  keyboard.type("\rn");
  EXPECT_EQ(support::run_status([&] { write_block(pattern(2048)); }), platform::ExitError);
  EXPECT_NE(console.screen().find("Fehler 0: Archiv unvollst\x84""ndig."), std::string::npos);
  EXPECT_EQ(contents("SAVE.002"), pattern(50, 9));
}

TEST_F(VolumeIoTest, ExtractedFileThatDoesNotFitEndsTheRun) {
  options.reading_mode = true;
  files.file_limit = 100;
  io.output_file = platform::create_file(dos("OUT.DAT"));
  EXPECT_EQ(support::run_status([&] { write_block(pattern(200)); }), platform::ExitError);
  EXPECT_NE(console.screen().find("Fehler 101: Zieldiskette voll."), std::string::npos);
  EXPECT_EQ(io.volume, 1);
  EXPECT_TRUE(files.renames.empty());
}

// ---- The tail ------------------------------------------------------------------

TEST_F(VolumeIoTest, TailBehindTheLastStream) {
  begin_creation("ARC.VLX", archive::make_flags(4096, false, 0));
  Bytes stream = pattern(100);
  write_block(stream);
  auto catalog = std::make_unique<archive::Catalog>();
  ASSERT_TRUE(archive::append_entry(*catalog, "A.TXT", 0x20, 100, engine::Text, 0));
  archive::flush_tail(io, *catalog);
  EXPECT_EQ(io.output_file, platform::NoFile);
  Bytes expected = stream;
  Bytes tail = {0x85, 'A', '.', 'T', 'X', 'T', 100, 0, 0, 0, 0x03, 0x00, 10, 0x00, 'Q', 'K', 0x20};
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(contents("ARC.VLX"), expected);
  // Written under a temporary name beside it, which then replaced it.
  ASSERT_EQ(files.renames.size(), 1u);
  EXPECT_EQ(files.renames[0].substr(files.renames[0].find(" => ")), " => " + dos("ARC.VLX"));
  EXPECT_TRUE(io.temporary_name.empty());
}

// The tail does not fit behind the last stream: the volume is cut back to
// where the tail began and the whole tail goes on a volume of its own.
TEST_F(VolumeIoTest, TailThatDoesNotFitGoesWholeOnANewVolume) {
  files.file_limit = 1000;
  begin_creation("SAVE.VLX", archive::make_flags(4096, false, 0));
  Bytes stream = pattern(990);
  write_block(stream);
  auto catalog = std::make_unique<archive::Catalog>();
  ASSERT_TRUE(archive::append_entry(*catalog, "A.TXT", 0x20, 990, engine::Text, 0));
  keyboard.type("\r");
  archive::flush_tail(io, *catalog);

  EXPECT_FALSE(exists("SAVE.VLX"));
  EXPECT_EQ(contents("SAVE.001"), stream);
  Bytes tail = {0x85, 'A', '.', 'T', 'X', 'T', 0xDE, 0x03, 0, 0, 0x83, 0x00, 10, 0x00, 'Q', 'K', 0x20};
  EXPECT_EQ(contents("SAVE.002"), tail);
  EXPECT_EQ(count_of(DisketteFull), 1);

  // It reads back: the stream comes from the first volume alone, and the
  // last volume is not asked for.
  archive::reset_volume_io();
  fresh_console();
  archive::ArchiveTrailer trailer;
  ASSERT_TRUE(archive::parse_trailer(tail.data() + tail.size() - 7, trailer));
  ASSERT_TRUE(archive::decode_flags(trailer.flags).spans_volumes);
  int64_t streams_end = archive::catalog_offset(trailer, static_cast<int64_t>(tail.size()));
  EXPECT_EQ(streams_end, 0);
  keyboard.type("\r");
  begin_reading("SAVE.002", archive::volume_number_in(dos("SAVE.002")), streams_end);
  begin_entry(990);
  EXPECT_EQ(request(2048), stream);
  EXPECT_EQ(request(2048).size(), 0u);
  EXPECT_EQ(count_of("Archivdiskette"), 0);
  EXPECT_FALSE(io.archive_overrun);
}

TEST_F(VolumeIoTest, TailLargerThanAnEmptyVolumeEndsTheRun) {
  files.file_limit = 20;
  begin_creation("SAVE.VLX");
  write_block(pattern(15));
  auto catalog = std::make_unique<archive::Catalog>();
  ASSERT_TRUE(archive::append_entry(*catalog, "LONGNAME.TXT", 0x20, 15, engine::Text, 0));  // tail 24 bytes
  keyboard.type("\r");
  EXPECT_EQ(support::run_status([&] { archive::flush_tail(io, *catalog); }), platform::ExitError);
  EXPECT_NE(console.screen().find("Fehler 101: Zieldiskette voll."), std::string::npos);
}

// ---- Reading stays inside the archive -----------------------------------------

TEST_F(VolumeIoTest, ReadingNeverPassesTheStreamsOfTheLastVolume) {
  // One volume: 100 stream bytes, then a tail of 7.
  Bytes single = pattern(107);
  put_file("ARC.VLX", single);
  begin_reading("ARC.VLX", 1, 100);
  begin_entry(150);
  EXPECT_EQ(request(2048), slice(single, 0, 100));
  EXPECT_TRUE(io.archive_overrun);
  EXPECT_EQ(request(2048).size(), 0u);
  EXPECT_EQ(count_of("Archivdiskette"), 0);

  // Two volumes, the entry claims more than both hold: one request for the
  // second volume, none for a third.
  archive::reset_volume_io();
  Bytes first = pattern(300, 1), last = pattern(57, 2);
  put_file("SAVE.001", first);
  put_file("SAVE.002", last);
  keyboard.type("\r\r\r");
  begin_reading("SAVE.002", 2, 50);
  EXPECT_FALSE(io.archive_overrun);
  begin_entry(1000);
  Bytes expected = first;
  expected.insert(expected.end(), last.begin(), last.begin() + 50);
  EXPECT_EQ(request(2048), expected);
  EXPECT_TRUE(io.archive_overrun);
  archive::pass_over_input(io);
  EXPECT_EQ(count_of("Archivdiskette"), 1);
  EXPECT_EQ(count_of("Bitte 3."), 0);
}

TEST_F(VolumeIoTest, LastVolumeShorterThanItsStreamEnd) {
  put_file("ARC.VLX", pattern(40));
  begin_reading("ARC.VLX", 1, 100);  // a catalog offset the file does not reach
  begin_entry(100);
  EXPECT_EQ(request(2048).size(), 40u);
  EXPECT_TRUE(io.archive_overrun);
}

TEST_F(VolumeIoTest, MissingNextVolumeIsReportedWithRetry) {
  put_file("SAVE.001", pattern(100));
  options.reading_mode = true;
  archive::open_archive_volume(io, dos("SAVE.001"));
  archive::begin_archive_streams(io, 2, 50);
  begin_entry(120);
  keyboard.type("\rjn");
  EXPECT_EQ(support::run_status([&] { request(2048); }), platform::ExitError);
  EXPECT_EQ(count_of("Fehler 2: Datei nicht gefunden. Wiederholen? (j/n)\a"), 2);
  EXPECT_EQ(io.input_name, dos("SAVE.002"));
}

// ---- Opening a volume for writing ---------------------------------------------

TEST_F(VolumeIoTest, FreeSpaceBelow4096IsRefusedWithRetry) {
  files.free_answers = {4095, 4096};
  keyboard.type("j");
  begin_creation("SAVE.VLX");
  EXPECT_FALSE(io.temporary_name.empty());
  EXPECT_EQ(count_of("Fehler 500: Mindestens 4 KByte pro Diskette erforderlich. Wiederholen? (j/n)\a"), 1);
  EXPECT_TRUE(options.error_text.empty());
}

TEST_F(VolumeIoTest, MissingDriveCountsAsTooLittleSpace) {

  keyboard.type("jn");
  EXPECT_EQ(support::run_status([] { archive::create_archive_volume(io, "Q:\\SAVE.VLX", 0); }), platform::ExitError);
  EXPECT_EQ(count_of("Fehler 500: Mindestens 4 KByte pro Diskette erforderlich. Wiederholen? (j/n)\a"), 2);
  EXPECT_EQ(io.output_file, platform::NoFile);
}

TEST_F(VolumeIoTest, OverwriteQuestionForAnExistingArchive) {
  struct Case {
    const char* keys;
    bool replaced;
  };
  // Keys from a script: one that is neither j nor n ("y" from `yes`, a line
  // end) is no answer, like an ended input.
  const Case cases[] = {{"j", true}, {"J", true}, {"n", false}, {"\r", false}, {"y", false}, {"", false}};
  const std::string question = "\r\n\nACHTUNG: Das Archiv existiert bereits! \x9A""berschreiben? (j/n)\a";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys: ") + c.keys);
    archive::reset_volume_io();
    fresh_console();
    options.abort_requested = false;
    put_file("SAVE.VLX", pattern(30));
    keyboard.type(c.keys);
    archive::create_archive_volume(io, dos("SAVE.VLX"), 0);
    EXPECT_EQ(options.abort_requested, !c.replaced);
    EXPECT_EQ(io.output_file != platform::NoFile, c.replaced);
    // Kept because nobody answered: the archive left unwritten is named.
    std::string kept = question + "\n\r\n";
    if (c.keys[0] != 'n') kept += "\r\n\x9A""bergangen (bereits vorhanden, Archiv nicht geschrieben): " + dos("SAVE.VLX");
    EXPECT_EQ(console.text(), c.replaced ? question : kept);
    EXPECT_TRUE(options.error_text.empty());
    // The old archive stays until the new one is complete.
    EXPECT_EQ(io.temporary_name.empty(), !c.replaced);
    archive::reset_volume_io();
    EXPECT_EQ(contents("SAVE.VLX"), pattern(30));
  }
}

// A second backup onto volumes that exist: the first volume's number is
// asked about like every later volume. Kept, the new archive is not written
// at all and the run ends with exit status 1; replaced, it goes on.
TEST_F(VolumeIoTest, ExistingFirstVolumeIsAskedAbout) {
  struct Case {
    const char* keys;
    bool replaced;
  };
  const Case cases[] = {{"j\r", true}, {"n", false}, {"", false}};
  const std::string question = "\r\n\nACHTUNG: Das Archiv existiert bereits! \x9A""berschreiben? (j/n)\a";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keys: ") + c.keys);
    archive::reset_volume_io();
    fresh_console();
    options.passed_over = false;
    files.renames.clear();
    put_file("SAVE.001", pattern(30));
    files.next_limits = {700};
    begin_creation("SAVE.VLX");
    std::string temporary = io.temporary_name;
    keyboard.type(c.keys);
    Bytes block = pattern(2048, 3);
    int status = support::run_status([&] { write_block(block); });
    EXPECT_EQ(count_of(question), 1);
    EXPECT_FALSE(platform::host_file_system().file_identity(temporary).known()) << "left behind";
    if (c.replaced) {
      EXPECT_EQ(status, -1);
      EXPECT_EQ(io.volume, 2);
      EXPECT_EQ(contents("SAVE.001"), slice(block, 0, 700));
    } else {
      EXPECT_EQ(status, platform::ExitPassedOver);
      EXPECT_EQ(contents("SAVE.001"), pattern(30));
      EXPECT_NE(console.text().find("\r\n\x9A""bergangen (bereits vorhanden, Archiv nicht geschrieben): " +
                                    dos("SAVE.001")),
                std::string::npos)
          << console.text();
    }
    EXPECT_FALSE(exists("SAVE.VLX"));
  }
}

}  // namespace
