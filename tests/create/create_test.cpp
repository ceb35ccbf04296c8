// The creation driver inside the test process: catalog records, coding
// choice, console layout, abort, a full catalog, files too large.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "archive/format.h"
#include "archive/limited_files.h"
#include "archive/volume_io.h"
#include "create/archive_view.h"
#include "create/create.h"
#include "create/selection.h"
#include "engine/engine.h"
#include "platform/error_codes.h"
#include "platform/files.h"
#include "support/doubles.h"
#include "support/process_runner.h"
#include "support/samples.h"

namespace {

using support::noise;
using support::text_of;

using create_test::ArchiveView;
using create_test::view_archive;
using support::run_status;

uint8_t work_buffer[engine::WorkBufferSize];

class CreateTest : public support::DialogueTest {
 protected:
  void SetUp() override {
    DialogueTest::SetUp();
    app::work_buffer = work_buffer;
    create::reset_creation();
    archive::reset_volume_io();
    archive::catalog.length = 0;
    work.enter();
    here = platform::make_absolute(".");
    if (here.back() != '\\') here += '\\';
  }
  void TearDown() override {
    archive::reset_volume_io();
    archive::catalog.length = 0;
    create::reset_creation();
    DialogueTest::TearDown();
  }

  // Parses the parameters as the command line and runs the driver; returns
  // the exit status, or -1 when the driver returned.
  int create(std::vector<std::string> parameters) {
    return run_status([&] {
      app::parse_command_line(parameters);
      create::create_archive();
    });
  }

  ArchiveView archive_named(const std::string& name) { return view_archive(work.read(name)); }

  support::TempDir work;
  std::string here;  // the working directory in DOS form, ending in "\"

 private:
};

// ---- Pure rules --------------------------------------------------------------

TEST(CodingChoice, OnlyControlCharactersInTheFirst256BytesMakeAFileBinary) {
  struct Case {
    std::string bytes;
    engine::CodingMode coding;
  };
  std::string printable(300, 'a');
  std::string zero_at_280 = printable;
  zero_at_280[280] = '\0';
  std::string zero_at_10 = printable;
  zero_at_10[10] = '\0';
  std::string zero_at_255 = printable;
  zero_at_255[255] = '\0';
  const Case cases[] = {
      {"", engine::Text},
      {zero_at_280, engine::Text},   // beyond what is examined
      {zero_at_10, engine::Binary},
      {zero_at_255, engine::Binary}, // the last byte examined
      {"tab\there\r\nend\x1A", engine::Text},
      {"\x7F\x80\xFF\xE1 high bytes", engine::Text},
      {"bell\a", engine::Binary},
      {"\x1B[0m", engine::Binary},
      {std::string("x\x1F", 2), engine::Binary},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create::sniff_coding(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.coding)
        << c.bytes.substr(0, 20);
  }
}

TEST(Percentage, SavedShareTruncatesAndNeverOverflows) {
  struct Case {
    int64_t bytes_in, bytes_out;
    int percent;
  };
  const Case cases[] = {
      {1000, 400, 60},
      {1000, 1000, 0},
      {1000, 1200, 0},           // grew: counted as no saving
      {1000, 9, 100},
      {1000, 11, 99},            // 98.9 saved, truncated
      {0, 4, 0},                 // an empty file's 4-byte stream
      {0, 0, 0},
      {100'000'000, 25'000'000, 75},  // bytes_out * 100 would pass 32 bits
      {2'147'483'647, 1'073'741'824, 50},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(create::percent_saved(c.bytes_in, c.bytes_out), c.percent) << c.bytes_in << " -> " << c.bytes_out;
  }
}

// ---- Runs of the driver --------------------------------------------------------

std::string padded_to(std::string text, std::size_t column) {
  text.resize(std::max(text.size(), column), ' ');
  return text;
}

TEST_F(CreateTest, EmptyFileIsAFourByteTextStreamWithNoSaving) {
  work.write("EMPTY.DAT", "");
  EXPECT_EQ(create({"SAVE", "EMPTY.DAT"}), -1);

  std::string bytes = work.read("SAVE.VLX");
  // stream, entry (length byte, name, size 4), trailer
  std::string expected("\x01\x06\x01\xFF", 4);
  expected += static_cast<char>(9 | 0x80);  // the host gives new files the archive bit
  expected += "EMPTY.DAT";
  expected += std::string("\x04\x00\x00\x00", 4);
  expected += std::string("\x03\x00\x0E\x00QK ", 7);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(console.text(), "\r\n\nVerzeichnis " + here + "\r\nkomprimiere EMPTY.DAT{->28}.{->25} 0%");
}

TEST_F(CreateTest, OnlyTheFirst256BytesChooseTheCoding) {
  std::string late_zero(300, 'x'), early_zero(300, 'x');
  late_zero[280] = '\0';
  early_zero[10] = '\0';
  work.write("LATE.DAT", late_zero);
  work.write("EARLY.DAT", early_zero);
  ASSERT_EQ(create({"SAVE", "LATE.DAT", "EARLY.DAT"}), -1);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 2u);
  EXPECT_EQ(view.files[0].entry.name, "LATE.DAT");
  EXPECT_EQ(view.files[0].entry.coding, engine::Text);
  EXPECT_EQ(view.files[0].stream.substr(0, 2), "\x01\x06");
  EXPECT_EQ(view.files[1].entry.name, "EARLY.DAT");
  EXPECT_EQ(view.files[1].entry.coding, engine::Binary);
  EXPECT_EQ(view.files[1].stream.substr(0, 2), std::string("\x00\x06", 2));
  // The binary stream's length is stored negated.
  uint32_t length = view.files[1].entry.stream_length;
  std::string stored = view.catalog.substr(view.catalog.size() - 4);
  uint32_t raw = static_cast<uint8_t>(stored[0]) | static_cast<uint8_t>(stored[1]) << 8 |
                 static_cast<uint8_t>(stored[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(stored[3])) << 24;
  EXPECT_EQ(raw, 0u - length);
  EXPECT_EQ(view.streams_length, view.files[0].stream.size() + view.files[1].stream.size());
}

TEST_F(CreateTest, ProgressLineShowsNameDotsAndPercentageInTheirColumns) {
  work.write("AAAA.TXT", std::string(20000, 'a'));  // packs to almost nothing
  work.write("NOISE.BIN", noise(20000));           // packs to nothing saved
  ASSERT_EQ(create({"SAVE", "AAAA.TXT", "NOISE.BIN"}), -1);

  std::string screen = console.screen();
  // Rows: "", "", heading, compress line, "", heading, compress line.
  std::vector<std::string> rows;
  for (std::size_t at = 0, end; at <= screen.size(); at = end + 1) {
    end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    rows.push_back(screen.substr(at, end - at));
  }
  ASSERT_EQ(rows.size(), 7u) << screen;
  // Name from column 0, percentage at 25, dots from 28 on (a three-digit
  // percentage covers the first dot).
  auto check_row = [](const std::string& row, const std::string& name, const std::string& percent) {
    EXPECT_EQ(row.substr(0, 25), padded_to("komprimiere " + name, 25)) << row;
    EXPECT_EQ(row.substr(25, percent.size()), percent) << row;
    std::string dots = row.substr(25 + percent.size());
    EXPECT_EQ(dots, std::string(dots.size(), '.')) << row;
    EXPECT_GE(row.size(), 29u) << row;
  };
  check_row(rows[3], "AAAA.TXT", "100%");
  check_row(rows[6], "NOISE.BIN", " 0%");
}

TEST_F(CreateTest, DirectoryRecordsFrontCodeThePathsOfOneSpecification) {
  // Taken in the search's order: DATA\A.TXT, DATA\SUB\B.TXT, DATA\SUB\C.TXT,
  // DATA\Z.TXT.
  work.write("DATA/A.TXT", "a");
  work.write("DATA/SUB/B.TXT", "b");
  work.write("DATA/SUB/C.TXT", "c");
  work.write("DATA/Z.TXT", "z");
  ASSERT_EQ(create({"SAVE", "DATA", "-r", "-v"}), -1);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_TRUE(view.flags.directories_stored);
  std::string data = here + "DATA\\";
  uint8_t l = static_cast<uint8_t>(data.size());
  struct Expected {
    const char* name;
    std::string directory;
    uint8_t prefix, suffix;
  };
  const Expected expected[] = {
      {"A.TXT", data, 0, l},
      {"B.TXT", data + "SUB\\", l, 4},
      {"C.TXT", data + "SUB\\", static_cast<uint8_t>(l + 4), 0},
      {"Z.TXT", data, l, 0},
  };
  ASSERT_EQ(view.files.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(view.files[i].entry.name, expected[i].name);
    EXPECT_EQ(view.files[i].directory, expected[i].directory) << expected[i].name;
    EXPECT_EQ(view.files[i].prefix_length, expected[i].prefix) << expected[i].name;
    EXPECT_EQ(view.files[i].suffix_length, expected[i].suffix) << expected[i].name;
  }
  // The records' bytes themselves, as the catalog holds them.
  std::string first_record = std::string(1, '\0') + static_cast<char>(l) + data;
  EXPECT_EQ(view.catalog.substr(0, first_record.size()), first_record);
}

TEST_F(CreateTest, EverySpecificationBeginsWithTheWholePath) {
  work.write("A.TXT", "a");
  work.write("B.TXT", "b");
  work.write("C.TXT", "c");
  ASSERT_EQ(create({"SAVE", "A.TXT", "*.TXT", "-v"}), -1);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 4u);  // A.TXT, then A, B and C again
  uint8_t l = static_cast<uint8_t>(here.size());
  EXPECT_EQ(view.files[0].prefix_length, 0);
  EXPECT_EQ(view.files[0].suffix_length, l);
  EXPECT_EQ(view.files[1].prefix_length, 0);  // a new specification
  EXPECT_EQ(view.files[1].suffix_length, l);
  for (std::size_t i = 2; i < 4; ++i) {
    EXPECT_EQ(view.files[i].prefix_length, l);
    EXPECT_EQ(view.files[i].suffix_length, 0);
  }
}

TEST_F(CreateTest, EscAnsweredJLeavesTheFileOutAndWritesTheTail) {
  work.write("A.TXT", text_of(1000));
  work.write("B.BIN", noise(64 * 1024));
  work.write("C.TXT", text_of(1000));
  // A.TXT takes the first few polls; the key comes while B.BIN is read.
  keyboard.press_at_poll(8, platform::KeyEsc);
  keyboard.type("j");
  EXPECT_EQ(create({"SAVE", "A.TXT", "B.BIN", "C.TXT", "-v"}), -1);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
  // B.BIN's stream stays behind A's, without an entry; its directory record
  // closes the catalog.
  EXPECT_GT(view.streams_length, view.files[0].stream.size());
  EXPECT_TRUE(view.ends_with_directory_record);

  const std::string& text = console.text();
  std::size_t b_line = text.find("\r\nkomprimiere B.BIN");
  ASSERT_NE(b_line, std::string::npos);
  std::size_t question = text.find("\r\nAbbrechen? (j/n)", b_line);
  ASSERT_NE(question, std::string::npos);
  EXPECT_EQ(text.find('%', b_line), std::string::npos);  // no percentage for B.BIN
  // The last specification is still announced, but nothing of it is stored.
  EXPECT_NE(text.find("\r\n\nVerzeichnis " + here, question), std::string::npos);
  EXPECT_EQ(text.find("komprimiere C.TXT"), std::string::npos);
  EXPECT_FALSE(app::options.passed_over);
}

// After an abort the later specifications are split but not searched: the
// failed attribute query of a name that does not exist must not end the run
// as an error, or the archive would lose its tail.
TEST_F(CreateTest, AbortFollowedBySpecificationOfAMissingNameStillWritesTheTail) {
  work.write("A.TXT", text_of(1000));
  work.write("B.BIN", noise(64 * 1024));
  keyboard.press_at_poll(8, platform::KeyEsc);
  keyboard.type("j");
  EXPECT_EQ(create({"SAVE", "A.TXT", "B.BIN", "NOFILE.TXT", "NODIR\\X.TXT"}), -1);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
  EXPECT_EQ(console.text().find("Fehler"), std::string::npos) << console.text();
}

TEST_F(CreateTest, FullCatalogStopsTheRunAndKeepsWhatWasStored) {
  work.write("A.TXT", "a");
  work.write("B.TXT", "b");
  work.write("C.TXT", "c");
  // Room for A.TXT's record and entry, then for B.TXT's record but not for
  // its entry.
  std::size_t a_records = 2 + here.size() + 5 + 5;
  std::size_t b_record = 2;
  std::size_t room = a_records + b_record + 9;
  archive::catalog.length = static_cast<uint16_t>(archive::CatalogWriteLimit - room);
  uint16_t prefilled = archive::catalog.length;

  EXPECT_EQ(create({"SAVE", "A.TXT", "B.TXT", "C.TXT", "-v"}), -1);

  std::string bytes = work.read("SAVE.VLX");
  archive::ArchiveTrailer trailer;
  ASSERT_TRUE(archive::parse_trailer(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 7, trailer));
  // B.TXT's record was taken back with its entry.
  EXPECT_EQ(trailer.catalog_length, prefilled + a_records);
  std::string catalog_end = bytes.substr(bytes.size() - 7 - 10, 10);
  EXPECT_EQ(catalog_end.substr(1, 5), "A.TXT");

  const std::string& text = console.text();
  EXPECT_NE(text.find("\r\n\x9A""bergangen (Katalog voll): " + here + "B.TXT und alle weiteren Dateien"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("komprimiere B.TXT"), std::string::npos);
  // Nothing after it: C.TXT's specification is not even announced.
  EXPECT_EQ(text.find("Verzeichnis", text.find("Katalog voll")), std::string::npos);
  EXPECT_TRUE(app::options.passed_over);
}

TEST_F(CreateTest, FileOf2GiBIsNamedAndPassedOver) {
  std::string big = work.write("BIG.DAT", "");
  ASSERT_EQ(truncate(big.c_str(), int64_t{1} << 31), 0);  // sparse
  work.write("SMALL.TXT", "small");
  ASSERT_EQ(create({"SAVE", "BIG.DAT", "SMALL.TXT"}), -1);

  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (Datei zu gro\xE1): " + here + "BIG.DAT"), std::string::npos)
      << console.text();
  EXPECT_EQ(console.text().find("komprimiere BIG.DAT"), std::string::npos);
  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_EQ(view.files[0].entry.name, "SMALL.TXT");
  EXPECT_TRUE(app::options.passed_over);
}

TEST_F(CreateTest, SpecificationBeyondEightDotThreeIsNamedAndTheRunGoesOn) {
  work.write("A.TXT", "a");
  // Also as the last specification, where nothing follows that would
  // clear what the failed attribute query of the name left behind.
  ASSERT_EQ(create({"SAVE", "README.TEXT", "A.TXT", "VERYLONG*.TXT"}), -1);
  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (nicht gefunden): README.TEXT"), std::string::npos)
      << console.text();
  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (Name zu lang): " + here + "VERYLONG*.TXT"),
            std::string::npos);
  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 1u);
  EXPECT_TRUE(app::options.passed_over);
}

TEST_F(CreateTest, MissingDirectoryIsNamedAndTheRunGoesOn) {
  work.write("A.TXT", "a");
  work.write("B.TXT", "b");
  EXPECT_EQ(create({"SAVE", "A.TXT", "NOPE\\*.*", "B.TXT"}), -1);
  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (nicht gefunden): NOPE\\*.*"), std::string::npos) << console.text();
  EXPECT_EQ(console.text().find("Fehler"), std::string::npos) << console.text();
  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 2u);
  EXPECT_TRUE(app::options.passed_over);
}

}  // namespace

namespace {

// The host's files, but those whose name holds "GEHEIM" may not be read.
class DeniedFiles : public archive_test::LimitedFileSystem {
 public:
  platform::FileHandle open_file(const std::string& path) override {
    if (path.find("GEHEIM") != std::string::npos) {
      platform::set_io_result(platform::AccessDenied);
      return platform::NoFile;
    }
    return LimitedFileSystem::open_file(path);
  }
};

// Retrying cannot make such a file readable, and ending the run there would
// leave the archive without its tail: it is named and passed over.
TEST_F(CreateTest, UnreadableFileIsNamedAndPassedOverNotEndingTheRun) {
  work.write("A.TXT", text_of(500));
  work.write("GEHEIM.TXT", text_of(500));
  work.write("C.TXT", text_of(700));
  DeniedFiles files;
  platform::install_file_system(&files);
  EXPECT_EQ(create({"SAVE", "-v"}), -1);
  platform::install_file_system(nullptr);

  ArchiveView view = archive_named("SAVE.VLX");
  ASSERT_TRUE(view.valid);
  ASSERT_EQ(view.files.size(), 2u);
  EXPECT_EQ(view.files[0].entry.name, "A.TXT");
  EXPECT_EQ(view.files[1].entry.name, "C.TXT");
  EXPECT_FALSE(view.ends_with_directory_record);
  EXPECT_NE(console.text().find("\r\n\x9A""bergangen (nicht lesbar): " + here + "GEHEIM.TXT"),
            std::string::npos)
      << console.text();
  EXPECT_EQ(console.text().find("Fehler"), std::string::npos);
  EXPECT_TRUE(app::options.passed_over);
}


// The host's files, but a search of a folder whose path holds "UNTER"
// finds the run out of file handles.
class NoHandleForSearches : public archive_test::LimitedFileSystem {
 public:
  void find_first(const std::string& pattern_path, uint8_t mask, platform::SearchRecord& search) override {
    if (pattern_path.find("UNTER") != std::string::npos) {
      platform::last_error = platform::TooManyOpenFiles;
      return;
    }
    LimitedFileSystem::find_first(pattern_path, mask, search);
  }
};

// Such a folder is not unreadable: the run ends with Fehler 4 rather than
// write an archive without the folder's files, whether the folder is met
// by the walk or named.
TEST_F(CreateTest, FolderSearchOutOfHandlesEndsTheRun) {
  work.write("A.TXT", text_of(500));
  work.write("UNTER/B.TXT", text_of(500));
  for (std::vector<std::string> parameters : {std::vector<std::string>{"SAVE", "-r"}, {"SAVE", "UNTER\\*.*"}}) {
    SCOPED_TRACE(parameters[1]);
    console.clear();
    NoHandleForSearches files;
    platform::install_file_system(&files);
    EXPECT_EQ(create(parameters), 2);
    platform::install_file_system(nullptr);
    EXPECT_NE(console.text().find("Fehler 4: Zuviele Dateien ge\x94""ffnet."), std::string::npos) << console.text();
    EXPECT_EQ(console.text().find("nicht lesbar"), std::string::npos) << console.text();
    EXPECT_FALSE(std::filesystem::exists(work / "SAVE.VLX"));
    create::reset_creation();
    archive::reset_volume_io();
    archive::catalog.length = 0;
  }
}

}  // namespace
