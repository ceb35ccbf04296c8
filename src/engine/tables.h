// The stream format's constant code tables, shared by both directions.
//
// Every code is stored as the value whose bits, read from bit 0 upward, are
// the code's bits in the order they are sent. The codes are not typed in:
// they follow from the bit counts by the canonical rule below, at compile
// time, and the tests hold them against the published values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace engine {

constexpr int LengthCodeCount = 16;
constexpr int DistanceCodeCount = 64;
constexpr int LiteralCount = 256;

// Literal/length symbols: 0-255 literals, 256 + v a match of length v + 2,
// EndSymbol the end marker (length value 517).
constexpr int FirstLengthSymbol = 256;
constexpr int EndSymbol = 773;
constexpr int SymbolCount = 774;
constexpr int MinMatch = 2;
constexpr int MaxStreamMatch = 518;  // longest match the format can carry

inline constexpr std::array<uint8_t, LengthCodeCount> LengthCodeBits = {
    3, 2, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 7, 7};
inline constexpr std::array<uint8_t, LengthCodeCount> LengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

inline constexpr std::array<uint8_t, DistanceCodeCount> DistanceCodeBits = {
    2, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};

inline constexpr std::array<uint8_t, LiteralCount> TextLiteralBits = {
    11, 12, 12, 12, 12, 12, 12, 12, 12, 8,  7,  12, 12, 7,  12, 12,  // 0_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 13, 12, 12, 12, 12, 12,  // 1_
    4,  10, 8,  12, 10, 12, 10, 8,  7,  7,  8,  9,  7,  6,  7,  8,   // 2_
    7,  6,  7,  7,  7,  7,  8,  7,  7,  8,  8,  12, 11, 7,  9,  11,  // 3_
    12, 6,  7,  6,  6,  5,  7,  8,  8,  6,  11, 9,  6,  7,  6,  6,   // 4_
    7,  11, 6,  6,  6,  7,  9,  8,  9,  9,  11, 8,  11, 9,  12, 8,   // 5_
    12, 5,  6,  6,  6,  5,  6,  6,  6,  5,  11, 7,  5,  6,  5,  5,   // 6_
    6,  10, 5,  5,  5,  5,  8,  7,  8,  8,  10, 11, 11, 12, 12, 12,  // 7_
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 8_
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // 9_
    13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // A_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // B_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // C_
    12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // D_
    13, 12, 13, 13, 13, 12, 13, 13, 13, 12, 13, 13, 13, 13, 12, 13,  // E_
    13, 13, 12, 12, 12, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,  // F_
};

// Canonical codes from bit counts: entries ordered by bit count, then by
// index; the first gets number 0, each next one (previous + 1) shifted left
// by the growth in bit count; the code is the number inverted within its
// bit count, sent from its top bit, so the stored value is it bit-reversed.
template <std::size_t N>
constexpr std::array<uint16_t, N> codes_from_bits(const std::array<uint8_t, N>& bits) {
  std::array<uint16_t, N> codes{};
  uint32_t number = 0;
  int previous_bits = 0;
  bool first = true;
  for (int length = 1; length <= 16; ++length) {
    for (std::size_t i = 0; i < N; ++i) {
      if (bits[i] != length) continue;
      number = first ? 0 : (number + 1) << (length - previous_bits);
      first = false;
      previous_bits = length;
      uint32_t inverted = ((1u << length) - 1) - number;
      uint32_t reversed = 0;
      for (int b = 0; b < length; ++b) {
        if ((inverted >> b) & 1) reversed |= 1u << (length - 1 - b);
      }
      codes[i] = static_cast<uint16_t>(reversed);
    }
  }
  return codes;
}

// Sum of 2^-bits over all entries, scaled by 2^16: 65536 for a complete code.
template <std::size_t N>
constexpr uint32_t kraft_sum(const std::array<uint8_t, N>& bits) {
  uint32_t sum = 0;
  for (uint8_t b : bits) sum += 1u << (16 - b);
  return sum;
}

static_assert(kraft_sum(LengthCodeBits) == 65536);
static_assert(kraft_sum(DistanceCodeBits) == 65536);
static_assert(kraft_sum(TextLiteralBits) == 65536);

inline constexpr std::array<uint16_t, LengthCodeCount> LengthCodes = codes_from_bits(LengthCodeBits);
inline constexpr std::array<uint16_t, DistanceCodeCount> DistanceCodes = codes_from_bits(DistanceCodeBits);
inline constexpr std::array<uint16_t, LiteralCount> TextLiteralCodes = codes_from_bits(TextLiteralBits);

// Each base is the sum of 2^extra over the lower indices.
inline constexpr std::array<uint16_t, LengthCodeCount> LengthBases = [] {
  std::array<uint16_t, LengthCodeCount> bases{};
  uint16_t sum = 0;
  for (int i = 0; i < LengthCodeCount; ++i) {
    bases[i] = sum;
    sum = static_cast<uint16_t>(sum + (1u << LengthExtraBits[i]));
  }
  return bases;
}();

// Dictionary size <-> the header's dict_bits (DictSize = 64 << dict_bits).
constexpr int dict_bits_of(uint16_t dict_size) {
  switch (dict_size) {
    case 1024: return 4;
    case 2048: return 5;
    case 4096: return 6;
    default: return 0;
  }
}

}  // namespace engine
