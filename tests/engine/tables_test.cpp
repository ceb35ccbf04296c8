// The code tables follow from their bit counts; these are the published values.
#include <gtest/gtest.h>

#include <map>

#include "engine/tables.h"

namespace engine {
namespace {

// Each table is compared as a whole std::array, so a single wrong entry fails the test and prints
// both arrays.
TEST(CodeTables, LengthCodesAndBases) {
  const std::array<uint16_t, 16> codes = {0x05, 0x03, 0x01, 0x06, 0x0A, 0x02, 0x0C, 0x14,
                                          0x04, 0x18, 0x08, 0x30, 0x10, 0x20, 0x40, 0x00};
  const std::array<uint16_t, 16> bases = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 14, 22, 38, 70, 134, 262};
  EXPECT_EQ(LengthCodes, codes);
  EXPECT_EQ(LengthBases, bases);
}

TEST(CodeTables, DistanceCodes) {
  const std::array<uint16_t, 64> codes = {
      0x03, 0x0D, 0x05, 0x19, 0x09, 0x11, 0x01, 0x3E, 0x1E, 0x2E, 0x0E, 0x36, 0x16, 0x26, 0x06, 0x3A,
      0x1A, 0x2A, 0x0A, 0x32, 0x12, 0x22, 0x42, 0x02, 0x7C, 0x3C, 0x5C, 0x1C, 0x6C, 0x2C, 0x4C, 0x0C,
      0x74, 0x34, 0x54, 0x14, 0x64, 0x24, 0x44, 0x04, 0x78, 0x38, 0x58, 0x18, 0x68, 0x28, 0x48, 0x08,
      0xF0, 0x70, 0xB0, 0x30, 0xD0, 0x50, 0x90, 0x10, 0xE0, 0x60, 0xA0, 0x20, 0xC0, 0x40, 0x80, 0x00};
  EXPECT_EQ(DistanceCodes, codes);
}

// Each check ties one byte to both its bit count and its code, because a correct length with a
// wrong code, or the reverse, would go unnoticed if only one table were checked.
TEST(CodeTables, TextLiteralCheckValues) {
  struct Check {
    uint8_t byte, bits;
    uint16_t code;
  };
  const Check checks[] = {{0x20, 4, 0x000F},  {0x45, 5, 0x0017},  {0x61, 5, 0x0007},  {0x65, 5, 0x001B},
                          {0x41, 6, 0x0031},  {0x0D, 7, 0x0022},  {0x0A, 7, 0x0062},  {0x09, 8, 0x00B8},
                          {0x00, 11, 0x0490}, {0x7F, 12, 0x03A0}, {0x80, 13, 0x0240}, {0xFF, 13, 0x0000}};
  for (const Check& c : checks) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(TextLiteralBits[c.byte], c.bits);
    EXPECT_EQ(TextLiteralCodes[c.byte], c.code);
  }
  // The lengths 4 to 13 account for every byte: 1+11+20+21+16+7+5+10+91+74 = 256, so a byte
  // missing from the table or given an extra length shows up as a changed count.
  std::map<int, int> per_length;
  for (uint8_t bits : TextLiteralBits) ++per_length[bits];
  const std::map<int, int> expected = {{4, 1},  {5, 11}, {6, 20},  {7, 21},  {8, 16},
                                       {9, 7}, {10, 5}, {11, 10}, {12, 91}, {13, 74}};
  EXPECT_EQ(per_length, expected);
}

// Every code is a prefix of no other: reading any bit sequence finds exactly one.
TEST(CodeTables, TextCodeIsPrefixFree) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // Only b codes at least as long as a are checked, since a longer code cannot be a prefix of
      // a shorter one; a == b is skipped because every code matches itself.
      if (a == b || TextLiteralBits[a] > TextLiteralBits[b]) continue;
      // The mask keeps the low TextLiteralBits[a] bits of b, so codes are compared from their
      // lowest bit. For example, byte 0x20 has the 4-bit code 0x000F, so any other code whose low
      // four bits are 1111 would fail here.
      unsigned mask = (1u << TextLiteralBits[a]) - 1;
      ASSERT_NE(TextLiteralCodes[a], TextLiteralCodes[b] & mask) << a << " prefixes " << b;
    }
  }
}

}  // namespace
}  // namespace engine
