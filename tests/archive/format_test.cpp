// The archive layout: catalog records, tail and trailer, volume names.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"

namespace {

using archive::Catalog;
using Bytes = std::vector<uint8_t>;

// The encoded password bytes in order: character k (from 1) raised by k + 2.
Bytes encode_password(std::string_view characters) {
  Bytes password;
  for (std::size_t k = 1; k <= characters.size(); ++k) {
    // Worked example: "ab" encodes as 'a' + 3 and 'b' + 4, since k runs from 1. The sum is cast
    // back to a byte, so it wraps past 255.
    password.push_back(static_cast<uint8_t>(static_cast<uint8_t>(characters[k - 1]) + k + 2));
  }
  return password;
}

Bytes tail_of(const Catalog& catalog, const Bytes& password, uint16_t flags) {
  // Sized for the largest catalog plus the trailer. build_tail returns how many bytes it wrote, so
  // the resize trims the buffer to the real tail.
  Bytes tail(archive::CatalogWriteLimit + archive::TrailerSize);
  tail.resize(archive::build_tail(catalog, password.data(), flags, tail.data(), tail.size()));
  return tail;
}

constexpr std::size_t PathCapacity = 128;

// Copies only the used part of the catalog, bytes[0, length), so a comparison ignores whatever
// lies beyond length.
Bytes catalog_bytes(const Catalog& catalog) { return Bytes(catalog.bytes, catalog.bytes + catalog.length); }

// A catalog is 64 KiB: keep it off the stack.
struct FormatTest : ::testing::Test {
  // A fresh fixture is built for each TEST_F, so every test starts with its own empty catalog;
  // catalog is just a shorter name for the owned object.
  std::unique_ptr<Catalog> owned = std::make_unique<Catalog>();
  Catalog& catalog = *owned;
};

// Two files, no -v, no password, DictSize 4096: 2,127 bytes in all.
TEST_F(FormatTest, WorkedExampleComesOutByteForByte) {
  ASSERT_TRUE(archive::append_entry(catalog, "A.TXT", 0x20, 100, engine::Text, 0));
  ASSERT_TRUE(archive::append_entry(catalog, "B.EXE", 0x21, 2000, engine::Binary, 0));
  Bytes file(2100, 0xAA);  // the two streams
  Bytes tail = tail_of(catalog, {}, archive::make_flags(4096, false, 0));
  file.insert(file.end(), tail.begin(), tail.end());
  // The total is 2,100 stream bytes, then 20 catalog bytes (two records of 1 + 5 + 4), then the
  // 7-byte trailer.
  ASSERT_EQ(file.size(), 2127u);

  // Head 0x85 is attribute nibble 8 (for 0x20) times 16 plus name length 5. Text size 100 is
  // stored as 0x64. Binary size 2000 is stored negated, as -2000 = 0xFFFFF830, little-endian. The
  // trailer holds flags 3, catalog length 20, the two signature bytes and the filler.
  Bytes expected = {0x85, 'A', '.', 'T', 'X', 'T', 0x64, 0x00, 0x00, 0x00,
                    0x95, 'B', '.', 'E', 'X', 'E', 0x30, 0xF8, 0xFF, 0xFF,
                    0x03, 0x00, 0x14, 0x00, 'Q', 'K', 0x20};
  EXPECT_EQ(Bytes(file.begin() + 2100, file.end()), expected);

  // And read back from the end of the file.
  archive::ArchiveTrailer trailer;
  // The trailer is the last 7 bytes. The catalog offset is the file size minus the trailer, the
  // password bytes (none here) and the catalog length: 2127 - 7 - 0 - 20 = 2100.
  ASSERT_TRUE(archive::parse_trailer(file.data() + file.size() - 7, trailer));
  EXPECT_EQ(trailer.flags, 3);
  EXPECT_EQ(trailer.catalog_length, 20);
  EXPECT_EQ(trailer.filler, 0x20);
  ASSERT_EQ(archive::catalog_offset(trailer, static_cast<int64_t>(file.size())), 2100);

  auto loaded = std::make_unique<Catalog>();
  loaded->length = trailer.catalog_length;
  std::copy(file.begin() + 2100, file.begin() + 2120, loaded->bytes);
  std::size_t position = 0;
  archive::CatalogEntry a, b;
  ASSERT_TRUE(archive::read_entry(*loaded, position, a));
  ASSERT_TRUE(archive::read_entry(*loaded, position, b));
  // Each read_entry advances position past its record, so after two records it reaches the catalog
  // length.
  EXPECT_EQ(position, 20u);
  EXPECT_EQ(a.name, "A.TXT");
  EXPECT_EQ(a.attributes, 0x20);
  EXPECT_EQ(a.stream_length, 100u);
  EXPECT_EQ(a.coding, engine::Text);
  EXPECT_EQ(b.name, "B.EXE");
  EXPECT_EQ(b.attributes, 0x21);
  EXPECT_EQ(b.stream_length, 2000u);
  EXPECT_EQ(b.coding, engine::Binary);
}

// C:\DATA\, C:\DATA\SUB\, C:\DATA\SUB\, C:\DATA\ within one specification.
TEST_F(FormatTest, DirectoryRecordsAreFrontCoded) {
  std::string last_directory;
  for (const char* path : {"C:\\DATA\\", "C:\\DATA\\SUB\\", "C:\\DATA\\SUB\\", "C:\\DATA\\"}) {
    ASSERT_TRUE(archive::append_directory_record(catalog, last_directory, path, 0));
    EXPECT_EQ(last_directory, path);
  }
  // Each record is a count of characters taken over from the previous path, a suffix length, then
  // the suffix. "C:\DATA\SUB\" shares 8 characters and adds 4, the repeat shares all 12 and adds
  // none, and the step back keeps 8.
  Bytes expected = {0, 8, 'C', ':', '\\', 'D', 'A', 'T', 'A', '\\',
                    8, 4, 'S', 'U', 'B', '\\',
                    12, 0,
                    8, 0};
  EXPECT_EQ(catalog_bytes(catalog), expected);

  std::string path;
  std::size_t position = 0;
  uint8_t suffix_length = 0;
  std::vector<std::pair<std::string, int>> read_back;
  while (position < catalog.length) {
    // path carries the previous path from call to call, so records must be read in order from the
    // start. suffix_length reports how many bytes this record added.
    ASSERT_TRUE(archive::read_directory_record(catalog, position, path, suffix_length, PathCapacity));
    read_back.emplace_back(path, suffix_length);
  }
  std::vector<std::pair<std::string, int>> want = {
      {"C:\\DATA\\", 8}, {"C:\\DATA\\SUB\\", 4}, {"C:\\DATA\\SUB\\", 0}, {"C:\\DATA\\", 0}};
  EXPECT_EQ(read_back, want);
}

TEST_F(FormatTest, DirectoryRecordSharesOnlyTheCommonPrefix) {
  std::string last_directory = "C:\\DATA\\SUB\\";
  ASSERT_TRUE(archive::append_directory_record(catalog, last_directory, "C:\\DATB\\", 0));
  // "C:\DATB\" shares only "C:\DAT" (6 characters) with the previous path, so it adds the 2 bytes
  // "B\".
  EXPECT_EQ(catalog_bytes(catalog), (Bytes{6, 2, 'B', '\\'}));
  // A new specification forgets the previous path: the full path again.
  last_directory.clear();
  ASSERT_TRUE(archive::append_directory_record(catalog, last_directory, "C:\\", 0));
  EXPECT_EQ(Bytes(catalog.bytes + 4, catalog.bytes + catalog.length), (Bytes{0, 3, 'C', ':', '\\'}));
}

struct FlagsCase {
  engine::DictSize dict_size;
  bool directories;
  uint8_t password_length;
  uint16_t flags;
};

TEST_F(FormatTest, FlagsWordBothWays) {
  // The table shows the layout: the low two bits give the size in KiB minus one (0 to 3), 0x04
  // marks stored directories, and the password length sits at bit 3 and up. Example: 2048, true, 5
  // gives 1 + 4 + 5*8 = 0x2D.
  const FlagsCase cases[] = {
      {4096, false, 0, 0x0003}, {2048, false, 0, 0x0001}, {1024, false, 0, 0x0000},
      {4096, true, 0, 0x0007},  {1024, false, 15, 0x0078}, {2048, true, 5, 0x002D},
  };
  for (const FlagsCase& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(archive::make_flags(c.dict_size, c.directories, c.password_length), c.flags);
    archive::DecodedFlags decoded = archive::decode_flags(c.flags);
    EXPECT_EQ(decoded.dict_size, c.dict_size);
    EXPECT_EQ(decoded.directories_stored, c.directories);
    EXPECT_EQ(decoded.password_length, c.password_length);
    EXPECT_FALSE(decoded.spans_volumes);
  }
  // Written by no one, read all the same.
  EXPECT_EQ(archive::decode_flags(0x0002).dict_size, 3072);
  // 0x80 marks a set spread over volumes, and it does not disturb the size bits.
  EXPECT_TRUE(archive::decode_flags(0x0083).spans_volumes);
  EXPECT_EQ(archive::decode_flags(0x0083).dict_size, 4096);
}

TEST_F(FormatTest, AttributeNibble) {
  struct Case {
    uint8_t attributes;  // as the directory search reports them
    uint8_t head;        // first byte of an entry for a 5-character name
    uint8_t read_back;
  };
  // Read-only, hidden and system bits keep their values 1, 2 and 4 in the head's high nibble, and
  // archive (0x20) becomes 8. For 0x27 the nibble is 1 + 2 + 4 + 8 = 15, which gives 0xF5.
  const Case cases[] = {
      {0x00, 0x05, 0x00},  // no attribute: high nibble 0
      {0x20, 0x85, 0x20},  // archive alone: high nibble 8
      {0x01, 0x15, 0x01}, {0x02, 0x25, 0x02}, {0x04, 0x45, 0x04},
      {0x23, 0xB5, 0x23},  // read-only, hidden, archive: 16 * 11 added
      {0x27, 0xF5, 0x27},
      {0x38, 0x85, 0x20},  // directory and volume label are never stored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.attributes));
    // Resetting the length empties the catalog, so each case writes its entry at byte 0.
    catalog.length = 0;
    ASSERT_TRUE(archive::append_entry(catalog, "X.DAT", c.attributes, 4, engine::Text, 0));
    EXPECT_EQ(catalog.bytes[0], c.head);
    std::size_t position = 0;
    archive::CatalogEntry entry;
    ASSERT_TRUE(archive::read_entry(catalog, position, entry));
    EXPECT_EQ(entry.attributes, c.read_back);
  }
}

TEST_F(FormatTest, SizeCarriesTheCoding) {
  struct Case {
    int32_t length;
    engine::CodingMode coding;
    Bytes stored;
  };
  // A binary stream is stored as the negated length in two's complement, little-endian. Binary 4
  // becomes -4 = FC FF FF FF, and binary 0x7FFFFFFF becomes 0x80000001.
  const Case cases[] = {
      {4, engine::Text, {0x04, 0x00, 0x00, 0x00}},
      {4, engine::Binary, {0xFC, 0xFF, 0xFF, 0xFF}},
      {1, engine::Binary, {0xFF, 0xFF, 0xFF, 0xFF}},
      {0x7FFFFFFF, engine::Text, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0x7FFFFFFF, engine::Binary, {0x01, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    catalog.length = 0;
    ASSERT_TRUE(archive::append_entry(catalog, "", 0, c.length, c.coding, 0));
    // Byte 0 is the head: an empty name and no attributes make it 0. The size occupies bytes 1 to
    // 4.
    EXPECT_EQ(Bytes(catalog.bytes + 1, catalog.bytes + 5), c.stored);
    std::size_t position = 0;
    archive::CatalogEntry entry;
    ASSERT_TRUE(archive::read_entry(catalog, position, entry));
    EXPECT_EQ(entry.stream_length, static_cast<uint32_t>(c.length));
    EXPECT_EQ(entry.coding, c.coding);
  }
  // The most negative size reads as 2^31 bytes of binary stream.
  Bytes lowest = {0x00, 0x00, 0x00, 0x00, 0x80};
  std::copy(lowest.begin(), lowest.end(), catalog.bytes);
  catalog.length = 5;
  std::size_t position = 0;
  archive::CatalogEntry entry;
  ASSERT_TRUE(archive::read_entry(catalog, position, entry));
  EXPECT_EQ(entry.stream_length, 0x80000000u);
  EXPECT_EQ(entry.coding, engine::Binary);
}

TEST_F(FormatTest, ArchiveWithoutFilesIsTheTrailerAlone) {
  EXPECT_EQ(tail_of(catalog, {}, archive::make_flags(4096, false, 0)),
            (Bytes{0x03, 0x00, 0x00, 0x00, 'Q', 'K', 0x20}));
  // An empty -p adds no bytes.
  Bytes empty = encode_password("");
  EXPECT_EQ(tail_of(catalog, empty, archive::make_flags(1024, true, 0)),
            (Bytes{0x04, 0x00, 0x00, 0x00, 'Q', 'K', 0x20}));
}

TEST_F(FormatTest, FifteenCharacterPasswordLiesBetweenCatalogAndTrailer) {
  const std::string characters = "GeheimesPasswor";
  Bytes password = encode_password(characters);
  ASSERT_TRUE(archive::append_entry(catalog, "A", 0x20, 4, engine::Text, 0));
  uint16_t flags = archive::make_flags(4096, false, static_cast<uint8_t>(password.size()));
  // 15 password bytes shifted to bit 3 give 0x78, plus 3 for 4096, which is 0x7B.
  EXPECT_EQ(flags, 0x007B);
  Bytes tail = tail_of(catalog, password, flags);
  // The tail is a 6-byte entry for "A" (1 + 1 + 4), then the 15 password bytes, then the 7-byte
  // trailer.
  ASSERT_EQ(tail.size(), 6u + 15 + 7);
  for (std::size_t k = 1; k <= 15; ++k) {
    EXPECT_EQ(tail[6 + k - 1], static_cast<uint8_t>(characters[k - 1] + k + 2)) << k;
  }
  archive::ArchiveTrailer trailer;
  ASSERT_TRUE(archive::parse_trailer(tail.data() + tail.size() - 7, trailer));
  EXPECT_EQ(trailer.catalog_length, 6);
  EXPECT_EQ(archive::decode_flags(trailer.flags).password_length, 15);
  // The catalog offset ignores everything before the tail: 1000 + 28 - 7 - 15 - 6 = 1000.
  EXPECT_EQ(archive::catalog_offset(trailer, 1000 + static_cast<int64_t>(tail.size())), 1000);
}

TEST_F(FormatTest, TrailerWithoutSignature) {
  const uint8_t text[7] = {'H', 'a', 'l', 'l', 'o', '!', '\n'};
  archive::ArchiveTrailer trailer;
  EXPECT_FALSE(archive::parse_trailer(text, trailer));
  const uint8_t lower[7] = {3, 0, 0, 0, 'q', 'k', 0x20};
  // The signature is compared case-sensitively, so a lower-case "qk" is refused even with
  // plausible flag bytes.
  EXPECT_FALSE(archive::parse_trailer(lower, trailer));
}

// The writer keeps catalog and password bytes within 22,002 bytes, which
// every reader can load; a record that does not fit is not appended.
TEST_F(FormatTest, CatalogStopsBeforeItsLimit) {
  for (uint8_t password_length : {uint8_t(0), uint8_t(15)}) {
    SCOPED_TRACE(int(password_length));
    catalog.length = 0;
    int appended = 0;
    while (archive::append_entry(catalog, "NAME.EXT", 0x20, 1000, engine::Text, password_length)) ++appended;
    std::size_t room = archive::CatalogWriteLimit - password_length;
    EXPECT_EQ(appended, static_cast<int>(room / 13));
    EXPECT_EQ(catalog.length, appended * 13);
    EXPECT_GT(catalog.length + 13, room);

    // A directory record one byte too long leaves catalog and memory alone.
    uint16_t before = catalog.length;
    std::size_t left = room - catalog.length;
    std::string last_directory = "C:\\";
    // The record shares "C:\" (3 characters) and adds left - 1 bytes, which needs left + 1 bytes
    // with its two header bytes: one too many.
    std::string path = "C:\\" + std::string(left - 2, 'D') + "\\";  // 2 + (left - 1) bytes
    // On refusal, neither the catalog length nor last_directory may change, so the caller can
    // still continue with the previous path.
    EXPECT_FALSE(archive::append_directory_record(catalog, last_directory, path, password_length));
    EXPECT_EQ(catalog.length, before);
    EXPECT_EQ(last_directory, "C:\\");
    // Records that fit are taken up to the last byte.
    path = "C:\\" + std::string(left - 3, 'D') + "\\";
    // One D fewer makes the record exactly left bytes, so the catalog plus the password reach the
    // write limit.
    EXPECT_TRUE(archive::append_directory_record(catalog, last_directory, path, password_length));
    EXPECT_EQ(catalog.length + password_length, archive::CatalogWriteLimit);
    // A repeat of the current path still needs 2 bytes, and an empty entry needs 5; neither fits
    // once the limit is reached.
    EXPECT_FALSE(archive::append_directory_record(catalog, last_directory, last_directory, password_length));
    EXPECT_FALSE(archive::append_entry(catalog, "", 0, 4, engine::Text, password_length));
  }
}

// A reader trusts no length: records that run past the catalog's end, or
// that would take over more of the path than there is, are refused.
TEST_F(FormatTest, DamagedRecordsAreRefused) {
  archive::CatalogEntry entry;
  std::string path = "C:\\";
  uint8_t suffix_length = 0;
  struct Case {
    const char* fault;
    Bytes bytes;
    bool as_directory;
  };
  // Each fault is a length that points past the bytes present: name length 15 with 2 bytes, a size
  // with 3 of its 4 bytes, a missing suffix-length byte, a suffix of 9 with 2 bytes, and 9
  // characters taken over from a 3-character path.
  const Case cases[] = {
      {"entry name runs past the end", {0x8F, 'A', 'B'}, false},
      {"entry size cut short", {0x81, 'A', 0x04, 0x00, 0x00}, false},
      {"directory record of one byte", {0x00}, true},
      {"suffix runs past the end", {0x00, 0x09, 'C', ':'}, true},
      {"prefix longer than the path", {0x09, 0x00}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    std::copy(c.bytes.begin(), c.bytes.end(), catalog.bytes);
    catalog.length = static_cast<uint16_t>(c.bytes.size());
    std::size_t position = 0;
    if (c.as_directory) {
      EXPECT_FALSE(archive::read_directory_record(catalog, position, path, suffix_length, PathCapacity));
      EXPECT_EQ(path, "C:\\");
    } else {
      EXPECT_FALSE(archive::read_entry(catalog, position, entry));
    }
    // A refused record leaves position where it was, and a refused directory record also leaves
    // path unchanged.
    EXPECT_EQ(position, 0u);
  }
  // 3 characters taken over and 126 added make a path beyond 128 characters.
  catalog.bytes[0] = 3;
  catalog.bytes[1] = 126;
  std::fill(catalog.bytes + 2, catalog.bytes + 128, 'X');
  catalog.length = 128;
  std::size_t at = 0;
  EXPECT_FALSE(archive::read_directory_record(catalog, at, path, suffix_length, PathCapacity));
  catalog.bytes[1] = 125;
  // 3 + 125 = 128 characters fits the capacity exactly. position is still 0 because the refused
  // read did not advance it.
  EXPECT_TRUE(archive::read_directory_record(catalog, at, path, suffix_length, PathCapacity));
  EXPECT_EQ(path.size(), 128u);

  // A catalog left by an aborted run ends with a directory record: nothing
  // follows it.
  catalog.length = 0;
  std::string last_directory;
  ASSERT_TRUE(archive::append_directory_record(catalog, last_directory, "C:\\A\\", 0));
  std::size_t position = 0;
  path.clear();
  ASSERT_TRUE(archive::read_directory_record(catalog, position, path, suffix_length, PathCapacity));
  EXPECT_EQ(position, catalog.length);
  // position equals the catalog length, so read_entry finds no bytes and fails.
  EXPECT_FALSE(archive::read_entry(catalog, position, entry));
}

TEST_F(FormatTest, CatalogOffsetMustLieInsideTheFile) {
  archive::ArchiveTrailer trailer;
  trailer.flags = 0x78;  // 15 password bytes
  trailer.catalog_length = 65535;
  // 65535 + 15 + 7 = 65557 bytes is the smallest file that holds such a tail, so its offset is 0.
  // One byte fewer gives -1.
  EXPECT_EQ(archive::catalog_offset(trailer, 65535 + 15 + 7), 0);
  EXPECT_EQ(archive::catalog_offset(trailer, 65535 + 15 + 7 - 1), -1);
  EXPECT_EQ(archive::catalog_offset(trailer, 100000), 100000 - 65557);
  // The largest catalog a trailer describes fits the reading buffer.
  EXPECT_GE(archive::CatalogReadCapacity, 65535u + 15u);
  trailer = {};
  // An all-zero trailer describes no catalog and no password, so a 7-byte file has its catalog
  // offset at 0.
  EXPECT_EQ(archive::catalog_offset(trailer, 7), 0);
}

TEST_F(FormatTest, VolumeNames) {
  // The volume number is always three digits, zero-padded.
  EXPECT_EQ(archive::volume_number(1).text(), "001");
  EXPECT_EQ(archive::volume_number(12).text(), "012");
  EXPECT_EQ(archive::volume_number(255).text(), "255");

  struct Case {
    const char* path;
    uint8_t volume;
    const char* name;
  };
  // The volume number replaces the extension, or is appended when there is none. The dot in "V.1"
  // belongs to a directory and does not count as an extension.
  const Case writing[] = {
      {"A:\\SAVE.VLX", 1, "A:\\SAVE.001"},
      {"A:\\SAVE.VLX", 3, "A:\\SAVE.003"},
      {"C:\\DATA\\ARCH.X", 12, "C:\\DATA\\ARCH.012"},
      {"C:\\DATA\\ARCH.", 2, "C:\\DATA\\ARCH.002"},
      {"C:\\V.1\\ARCH", 2, "C:\\V.1\\ARCH.002"},  // no extension: one is added
  };
  for (const Case& c : writing) {
    EXPECT_EQ(archive::writing_volume_name(c.path, archive::volume_number(c.volume)), c.name) << c.path;
  }
  // Reading also replaces the extension, so any volume of a set, or the .VLX name, leads to its
  // siblings.
  const Case reading[] = {
      {"A:\\SAVE.003", 1, "A:\\SAVE.001"},
      {"A:\\SAVE.001", 2, "A:\\SAVE.002"},
      {"C:\\X\\ARCH.VLX", 1, "C:\\X\\ARCH.001"},
  };
  for (const Case& c : reading) {
    EXPECT_EQ(archive::reading_volume_name(c.path, archive::volume_number(c.volume)), c.name) << c.path;
  }
  EXPECT_EQ(archive::volume_number_in("A:\\SAVE.003"), 3);
  EXPECT_EQ(archive::volume_number_in("A:\\SAVE.255"), 255);
  // Only 001 to 255 are volume numbers: 256, letters and a name without a dot all give 0.
  EXPECT_EQ(archive::volume_number_in("A:\\SAVE.256"), 0);
  EXPECT_EQ(archive::volume_number_in("A:\\SAVE.VLX"), 0);
  EXPECT_EQ(archive::volume_number_in("A:\\SAVE003"), 0);
}

}  // namespace
