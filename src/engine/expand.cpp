// The decompressor.
//
// Format note: after the two header bytes the stream is a bit stream read
// from bit 0 of each byte. A token is a flag bit, then a literal (8 plain
// bits, or a text code of 4 to 13 bits) or a length code with extra bits and
// a distance (high-part code, then 2 or dict_bits low bits). Length value 517
// is the end marker.
//
// The reader keeps one byte of look-ahead: after every drop at least 8 stream
// bits stand in the bit buffer. When a drop would leave fewer and every
// delivered byte is already in the buffer, it asks the read callback for
// 2,048 more bytes; an answer of 0 ends the decoding. Since a stream has no
// byte after its end marker, every well-formed stream ends that way. The
// read calls, and so their order against the write calls, depend on that
// rule alone, however many bytes the buffer holds beyond it.
#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <new>

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/tables.h"

namespace engine {
namespace {

// ---------------------------------------------------------------- constants

constexpr int InBlock = 2048;
constexpr int OutBlock = 4096;
constexpr int HistoryEnd = 4096;         // the history before the first output
// A pass of the fast decoder takes at most five literals before its match.
constexpr int PassLiterals = 5;
// How far the output may run past the start of the block it is in: a pass
// that begins inside the block may run 522 bytes past it.
constexpr int BlockReach = OutBlock + PassLiterals + MaxStreamMatch - 1;
// Room for several output blocks, so that the window moves down only every
// few blocks.
constexpr int BlocksInWindow = 6;
constexpr int WindowSize = HistoryEnd + (BlocksInWindow - 1) * OutBlock + BlockReach;
constexpr int WindowSlack = 32;          // copies may run up to 31 bytes past a match
constexpr int LookaheadBits = 8;
// A token takes at most 1 + 7 + 8 + 8 + 6 bits. With this many bits in the
// buffer a whole token decodes without any read, as it would with a reader
// that takes one byte at a time.
constexpr int FastTokenBits = LookaheadBits + 30;
// The fast decoder runs while this many delivered bytes wait (see
// fast_tokens).
constexpr int FastInputBytes = 15;
constexpr int InputEnded = 774;          // from decode_lit_len
constexpr int Escape = 255;              // text_lookup: go on in a second table

// ---------------------------------------------------------- lookup tables
// All are indexed by the next stream bits (bit 0 first).

struct DecodeTables {
  uint8_t length_lookup[256];
  uint8_t distance_lookup[256];
  uint8_t text_lookup[256];     // byte value, or Escape
  uint8_t text_lookup_4[256];   // 8 bits after the first 4 of a long code
  uint8_t text_lookup_6[128];   // 7 bits after the first 6
  uint8_t text_lookup_8[256];   // 8 bits after the first 8
  uint8_t text_bits_left[256];  // bits still to drop after the last lookup
};

// Entry v names the code with which the 8 bits v begin.
template <std::size_t N>
constexpr void build_code_lookup(const std::array<uint8_t, N>& bits, const std::array<uint16_t, N>& codes,
                                 uint8_t* lookup) {
  for (int i = static_cast<int>(N) - 1; i >= 0; --i) {
    for (int v = codes[i]; v <= 255; v += 1 << bits[i]) lookup[v] = static_cast<uint8_t>(i);
  }
}

// Text codes of up to 8 bits resolve in text_lookup. Longer codes escape:
// those whose low 6 bits are not all 0 have their low 4 bits 0 and are told
// apart by the next 8 bits; those with low 6 (but not 8) bits 0 by the next
// 7; those with low 8 bits 0 by the next 5 (padded to 8).
constexpr DecodeTables make_decode_tables() {
  DecodeTables t{};
  build_code_lookup(LengthCodeBits, LengthCodes, t.length_lookup);
  build_code_lookup(DistanceCodeBits, DistanceCodes, t.distance_lookup);
  for (int s = 255; s >= 0; --s) {
    int code = TextLiteralCodes[s];
    int length = TextLiteralBits[s];
    uint8_t* target;
    int skipped;
    int highest;
    if (length <= 8) {
      target = t.text_lookup;
      skipped = 0;
      highest = 255;
    } else if ((code & 0xFF) != 0) {
      t.text_lookup[code & 0xFF] = Escape;
      if ((code & 0x3F) != 0) {
        target = t.text_lookup_4;
        skipped = 4;
        highest = 255;
      } else {
        target = t.text_lookup_6;
        skipped = 6;
        highest = 127;
      }
    } else {
      target = t.text_lookup_8;
      skipped = 8;
      highest = 255;
    }
    int rest = length - skipped;
    t.text_bits_left[s] = static_cast<uint8_t>(rest);
    for (int v = code >> skipped; v <= highest; v += 1 << rest) target[v] = static_cast<uint8_t>(s);
  }
  return t;
}

constexpr DecodeTables Tables = make_decode_tables();

constexpr int FastBits = 12;
// In both codings' length entries: a match of length 2, whose distance has
// fewer low bits. The bit's value is the offset in bytes of the distance
// table for such a match (see DistanceSteps), so that the entry gives the
// table with a single mask.
constexpr uint32_t ShortMatch = 1u << 10;

// Binary coding: one lookup on the next 12 bits, flag bit first, resolves a
// whole literal, or a match's flag, length code and extra bits when they fit
// (length codes 0 to 12), and then mostly its distance code too. Entry: the
// byte or the length value (or, with NeedsExtra, the length code index) in
// the low 10 bits, the kind, and the bits to consume from bit 16 on.
constexpr uint32_t ValueMask = 0x3FF;
constexpr uint32_t NeedsExtra = 1u << 11;   // extra bits still to take
constexpr uint32_t IsLength = 1u << 12;
constexpr uint32_t HasDistance = 1u << 14;  // a match's distance code too: h in bits 24 to 29
constexpr int UsedShift = 16;               // bits to consume, 5 bits from here

// The flag bits of six binary literals in a row; 54 bits, fewer than a
// refill leaves.
constexpr int BinaryRun = 6;
constexpr uint64_t BinaryLiteralFlags = [] {
  uint64_t flags = 0;
  for (int i = 0; i < BinaryRun; ++i) flags |= uint64_t{1} << (9 * i);
  return flags;
}();

using FastTable = std::array<uint32_t, 1 << FastBits>;

// Entries for a match's flag, length code and extra bits (in `layout`'s
// fields) at every index that begins with them.
struct LengthEntryLayout {
  uint32_t is_length;
  uint32_t needs_extra;
  int used_shift;
  int value_shift;
};

constexpr void add_length_entries(FastTable& t, LengthEntryLayout layout) {
  for (int i = 0; i < LengthCodeCount; ++i) {
    int code_bits = 1 + LengthCodeBits[i];
    int prefix = 1 | LengthCodes[i] << 1;
    if (code_bits + LengthExtraBits[i] > FastBits) {
      for (int index = prefix; index < (1 << FastBits); index += 1 << code_bits)
        t[index] = static_cast<uint32_t>(i) << layout.value_shift | layout.is_length | layout.needs_extra |
                   static_cast<uint32_t>(code_bits) << layout.used_shift;
      continue;
    }
    int used = code_bits + LengthExtraBits[i];
    for (int e = 0; e < (1 << LengthExtraBits[i]); ++e) {
      for (int index = prefix | e << code_bits; index < (1 << FastBits); index += 1 << used)
        t[index] = static_cast<uint32_t>(LengthBases[i] + e) << layout.value_shift | layout.is_length |
                   static_cast<uint32_t>(used) << layout.used_shift | (LengthBases[i] + e == 0 ? ShortMatch : 0);
    }
  }
}

constexpr FastTable make_binary_table() {
  FastTable t{};
  for (int index = 0; index < (1 << FastBits); index += 2)
    t[index] = static_cast<uint32_t>((index >> 1) & 0xFF) | 9u << UsedShift;
  add_length_entries(t, {IsLength, NeedsExtra, UsedShift, 0});
  // A short length code without extra bits leaves room for the distance
  // code that follows it.
  for (int index = 1; index < (1 << FastBits); index += 2) {
    uint32_t entry = t[index];
    if (entry & NeedsExtra) continue;
    int used = static_cast<int>(entry >> UsedShift);
    int rest = index >> used;
    int h = Tables.distance_lookup[rest & 0xFF];
    int code_bits = DistanceCodeBits[h];
    if (used + code_bits > FastBits) continue;
    t[index] = (entry & (ValueMask | IsLength | ShortMatch)) | HasDistance | static_cast<uint32_t>(h) << 24 |
               static_cast<uint32_t>(used + code_bits) << UsedShift;
  }
  return t;
}

constexpr FastTable BinaryTable = make_binary_table();

// Text coding: one table on the next 12 bits, flag bit first, serves both
// steps of a pass: taking the literals that stand first without a branch,
// then finding the match (or more literals) behind them. One table of 16 KB
// instead of two leaves the first-level cache to the window.
//   Literals (one, or two when both codes fit): the bytes in bits 0 to 15,
//     their count in bits 21 and 22, the bits they take from bit 24 on.
//   A match: the bits taken in bits 0 to 5 (a shift by the entry takes
//     them), ShortMatch, the length value (or, with TextNeedsExtra, the
//     length code index) in bits 11 to 17, TextMatch.
//   TextLongLiteral: a text code too long for the lookup.
// As a step, an entry that is no literal's writes nothing that stays and
// takes no bits: its count and its bits from 24 on are 0.
constexpr int TextCountShift = 21;
constexpr uint32_t TextCountMask = 3;
constexpr int TextStepUsedShift = 24;
constexpr uint32_t TextMatchUsedMask = 0x3F;
constexpr int TextMatchValueShift = 11;
constexpr uint32_t TextValueMask = 0x7F;  // values up to 69 and indexes go in the lookup
constexpr uint32_t TextMatch = 1u << 18;
constexpr uint32_t TextNeedsExtra = 1u << 19;
constexpr uint32_t TextLongLiteral = 1u << 20;

constexpr uint32_t text_literals(uint32_t bytes, uint32_t n, int used) {
  return bytes | n << TextCountShift | static_cast<uint32_t>(used) << TextStepUsedShift;
}

constexpr FastTable make_text_table() {
  FastTable t{};
  for (int index = 0; index < (1 << FastBits); index += 2) t[index] = TextLongLiteral;
  for (int s = 0; s < LiteralCount; ++s) {
    int used = 1 + TextLiteralBits[s];
    if (used > FastBits) continue;
    for (int index = TextLiteralCodes[s] << 1; index < (1 << FastBits); index += 1 << used)
      t[index] = text_literals(static_cast<uint32_t>(s), 1, used);
  }
  add_length_entries(t, {TextMatch, TextNeedsExtra, 0, TextMatchValueShift});
  // Short literals often come in pairs that fit the 12 bits together.
  const FastTable single = t;
  for (int index = 0; index < (1 << FastBits); index += 2) {
    uint32_t first = single[index];
    if (first & TextLongLiteral) continue;
    int used = static_cast<int>(first >> TextStepUsedShift);
    uint32_t second = single[index >> used];
    if ((second >> TextCountShift & TextCountMask) != 1) continue;
    int used2 = static_cast<int>(second >> TextStepUsedShift);
    if (used + used2 > FastBits) continue;
    t[index] = text_literals((first & 0xFF) | (second & 0xFF) << 8, 2, used + used2);
  }
  return t;
}

constexpr FastTable TextTable = make_text_table();

// A distance's code and its low bits by the bits they stand in: the bits
// to take, code and low bits, in bits 0 to 7 (a shift by the entry takes
// them), the code's length in bits 8 to 11, the mask of the low bits in
// bits 12 to 17, and from bit 20 on the distance the code gives with low
// bits 0: no step between the lookup and the shift by it, and none for a
// match of length 2 either. Per dictionary size two tables in a row: for
// dict_bits low bits, and for a match of length 2, with ShortMatchLowBits;
// the length entry's ShortMatch bit is the second one's offset.
constexpr int MinDictBits = 4;
constexpr int MaxDictBits = 6;
constexpr unsigned ShortMatchLowBits = 2;
constexpr int DistanceCodeBitsShift = 8;
constexpr int DistanceMaskShift = 12;
constexpr int DistanceBaseShift = 20;
using DistanceTable = std::array<uint32_t, 256>;
constexpr std::array<std::array<DistanceTable, 2>, MaxDictBits - MinDictBits + 1> DistanceSteps = [] {
  std::array<std::array<DistanceTable, 2>, MaxDictBits - MinDictBits + 1> t{};
  for (int dict_bits = MinDictBits; dict_bits <= MaxDictBits; ++dict_bits) {
    for (int short_match = 0; short_match < 2; ++short_match) {
      int low_bits = short_match ? static_cast<int>(ShortMatchLowBits) : dict_bits;
      for (int v = 0; v < 256; ++v) {
        int h = Tables.distance_lookup[v];
        t[dict_bits - MinDictBits][short_match][v] =
            static_cast<uint32_t>(DistanceCodeBits[h] + low_bits) |
            static_cast<uint32_t>(DistanceCodeBits[h]) << DistanceCodeBitsShift |
            static_cast<uint32_t>((1 << low_bits) - 1) << DistanceMaskShift |
            static_cast<uint32_t>((h << low_bits) + 1) << DistanceBaseShift;
      }
    }
  }
  return t;
}();
static_assert(sizeof(DistanceTable) == ShortMatch && sizeof(DistanceSteps[0]) == 2 * sizeof(DistanceTable));

// The escape value must never be a byte with a short code.
static_assert(TextLiteralBits[Escape] > 8);

// ------------------------------------------------------------- the state

struct ExpandState {
  uint8_t window[WindowSize + WindowSlack];
  uint8_t in_buffer[InBlock];
  StreamEnd end;  // how the call's stream ended, for stream_end
  // A StreamFacts, as bytes: the work buffer may lie at any address.
  uint8_t facts[sizeof(StreamFacts)];
};

void set_facts(ExpandState& state, const StreamFacts& facts) { std::memcpy(state.facts, &facts, sizeof facts); }

static_assert(sizeof(ExpandState) <= WorkBufferSize);

// The bit buffer is filled eight stream bytes at a time, first byte lowest.
static_assert(std::endian::native == std::endian::little);

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// A value the compiler cannot see through. It then computes the value on
// its own and in full, instead of folding its parts into a later sum that
// would wait for the slowest of them.
template <typename T>
inline T opaque(T value) {
  asm("" : "+r"(value));
  return value;
}

// ---------------------------------------------------------- the decoder

struct Expander {
  ExpandState& state;
  BoundRead read_callback;
  BoundWrite write_callback;
  int dict_bits;
  bool text;

  // Invariant: bit_buffer holds bit_count stream bits from bit 0, bit_count
  // >= 8 between drops; bytes in_buffer[in_pos..in_count) are not in it yet.
  // Bits above bit_count are 0 or already the right stream bits.
  uint64_t bit_buffer = 0;
  int bit_count = 0;
  int in_pos = 0;
  int in_count = 0;
  int out_pos = HistoryEnd;
  // Start of the output not yet handed on; the 4,096 bytes before it are
  // always in the window, as history for the longest distance.
  int write_pos = HistoryEnd;
  bool input_ended = false;  // a read delivered nothing
  bool end_marker = false;   // the loop ended at the end marker
  // Stream bytes delivered so far, header included.
  uint64_t delivered_total = 0;
  // Window position of the stream's first output byte; it moves down with
  // the window and goes below 0 once 4,096 bytes have been handed on.
  int start_pos = HistoryEnd;
  bool reaches_before_start = false;
  // A probe stops at the first match that reaches before the stream.
  bool strict = false;

  // Moves delivered bytes into the bit buffer; never calls back.
  void refill() {
    assert(bit_count >= 0 && bit_count <= 64 && in_pos <= in_count);
    if (in_count - in_pos >= 8) {
      bit_buffer |= load64(state.in_buffer + in_pos) << bit_count;
      in_pos += (63 - bit_count) >> 3;
      bit_count |= 56;
      return;
    }
    while (bit_count <= 56 && in_pos < in_count) {
      bit_buffer |= static_cast<uint64_t>(state.in_buffer[in_pos++]) << bit_count;
      bit_count += 8;
    }
  }

  // Consumes n (1 to 8) bits and restores the look-ahead, reading when every
  // delivered byte is used. False: the input has ended.
  bool drop_checked(int n) {
    assert(n >= 1 && n <= LookaheadBits && bit_count >= LookaheadBits);
    bit_buffer >>= n;
    bit_count -= n;
    if (bit_count >= LookaheadBits) return true;
    refill();
    if (bit_count >= LookaheadBits) return true;
    uint16_t count = InBlock;
    uint16_t delivered = read_callback(state.in_buffer, count);
    if (delivered == 0) {
      input_ended = true;
      return false;
    }
    in_count = std::min<int>(delivered, InBlock);
    delivered_total += static_cast<uint64_t>(in_count);
    in_pos = 0;
    refill();
    assert(bit_count >= LookaheadBits);
    return true;
  }

  template <bool Checked>
  bool drop(int n) {
    if constexpr (Checked) {
      return drop_checked(n);
    } else {
      bit_buffer >>= n;
      bit_count -= n;
      return true;
    }
  }

  unsigned low8() const { return static_cast<unsigned>(bit_buffer) & 0xFF; }

  // A literal/length symbol, or InputEnded.
  template <bool Checked>
  int decode_lit_len() {
    if (bit_buffer & 1) {
      if (!drop<Checked>(1)) return InputEnded;
      int i = Tables.length_lookup[low8()];
      if (!drop<Checked>(LengthCodeBits[i])) return InputEnded;
      int extra = LengthExtraBits[i];
      int v = i;
      if (extra != 0) {
        v = LengthBases[i] + static_cast<int>(bit_buffer & ((1u << extra) - 1));
        // The end marker's last bits are whole even when no byte follows
        // them, as none does in a whole stream.
        if (!drop<Checked>(extra)) return v == EndSymbol - FirstLengthSymbol ? EndSymbol : InputEnded;
      }
      return FirstLengthSymbol + v;
    }
    if (!drop<Checked>(1)) return InputEnded;
    if (!text) {
      int b = static_cast<int>(low8());
      if (!drop<Checked>(8)) return InputEnded;
      return b;
    }
    unsigned b = low8();
    int s;
    if (b != 0) {
      s = Tables.text_lookup[b];
      if (s == Escape) {
        if ((bit_buffer & 0x3F) != 0) {
          if (!drop<Checked>(4)) return InputEnded;
          s = Tables.text_lookup_4[low8()];
        } else {
          if (!drop<Checked>(6)) return InputEnded;
          s = Tables.text_lookup_6[low8() & 0x7F];
        }
      }
    } else {
      if (!drop<Checked>(8)) return InputEnded;
      s = Tables.text_lookup_8[low8()];
    }
    if (!drop<Checked>(Tables.text_bits_left[s])) return InputEnded;
    return s;
  }

  // A distance of 1 to 4,096, or 0 when the input has ended.
  template <bool Checked>
  int decode_distance(int length) {
    int h = Tables.distance_lookup[low8()];
    if (!drop<Checked>(DistanceCodeBits[h])) return 0;
    int low_bits = length == 2 ? 2 : dict_bits;
    int d = (h << low_bits) | static_cast<int>(bit_buffer & ((1u << low_bits) - 1));
    if (!drop<Checked>(low_bits)) return 0;
    return d + 1;
  }

  void copy_match(int length, int distance) {
    assert_copy_fits(out_pos, length, distance);
    copy_bytes(state.window + out_pos, length, distance);
    out_pos += length;
  }

  // The output never lies less than the longest distance into the window,
  // so a copy's source is inside it; a copy runs at most 31 bytes past its
  // match, into the slack.
  static void assert_copy_fits([[maybe_unused]] int out, [[maybe_unused]] int length,
                               [[maybe_unused]] int distance) {
    assert(out >= HistoryEnd && distance >= 1 && distance <= HistoryEnd);
    assert(length >= MinMatch && length <= MaxStreamMatch && out + length + 31 <= WindowSize + WindowSlack);
  }

  static void copy_bytes(uint8_t* dst, int length, int distance) {
    if (distance >= 16) [[likely]] {
      // Each chunk reads bytes written before it; the last may run up to 15
      // bytes past the match into the slack.
      const uint8_t* src = dst - distance;
      std::memcpy(dst, src, 16);  // most matches are this short
      std::memcpy(dst + 16, src + 16, 16);
      for (int k = 32; k < length; k += 16) std::memcpy(dst + k, src + k, 16);
      return;
    }
    if (distance < 8) {
      // The copy repeats with period `distance`, so it may as well read from
      // a multiple of it that is 8 or more back, once that many bytes of the
      // period stand before the destination.
      int period = distance * ((8 + distance - 1) / distance);
      int head = std::min(length, period - distance);
      for (int k = 0; k < head; ++k) dst[k] = dst[k - distance];
      dst += head;
      length -= head;
      distance = period;
    }
    // 8 to 15 back, in chunks of 8; the last may run up to 7 bytes past.
    const uint8_t* src = dst - distance;
    for (int k = 0; k < length; k += 8) store64(dst + k, load64(src + k));
  }

  // Called once 4,096 or more bytes wait since the last block.
  void hand_on_block() {
    assert(write_pos >= HistoryEnd && out_pos - write_pos >= OutBlock);
    assert(out_pos - write_pos <= BlockReach);
    uint16_t count = OutBlock;
    write_callback(state.window + write_pos, count);
    write_pos += OutBlock;
    if (write_pos + BlockReach > WindowSize) {
      int keep_from = write_pos - HistoryEnd;
      std::memmove(state.window, state.window + keep_from, static_cast<size_t>(out_pos - keep_from));
      out_pos -= keep_from;
      start_pos -= keep_from;
      write_pos = HistoryEnd;
    }
  }

  // One token. Returns false when the loop ends; sets ended_in_match when the
  // input ended inside a distance.
  template <bool Checked>
  bool token(bool& ended_in_match) {
    int symbol = decode_lit_len<Checked>();
    if (symbol < FirstLengthSymbol) {
      state.window[out_pos++] = static_cast<uint8_t>(symbol);
    } else {
      if (symbol >= EndSymbol) {
        end_marker = symbol == EndSymbol;
        return false;
      }
      int length = symbol - (FirstLengthSymbol - MinMatch);
      int distance = decode_distance<Checked>(length);
      if (distance == 0) {
        ended_in_match = true;
        return false;
      }
      if (out_pos - distance < start_pos) {
        reaches_before_start = true;
        if (strict) return false;
      }
      copy_match(length, distance);
    }
    return true;
  }

  // Decodes while at least 15 delivered bytes wait in in_buffer: enough for
  // the two refills of a pass (the first moves on by at most 7 bytes, the
  // second loads 8), each of which leaves 56 or more bits, enough for a
  // whole token; no read can fall inside such a token. A pass takes the
  // literals that stand before the next match (binary: up to six, text: one
  // or two, up to four in a pass without a match) without a branch per
  // literal, then the match. The state is held
  // in locals here, as stores into the window could otherwise alias it.
  // Returns 0 when the input buffer runs low, 1 at the end marker, 2 when a
  // probe meets a match that reaches before the stream.
  //
  // NearStart: the output is less than the longest distance past the
  // stream's first byte, so that a match may reach before it; the pass
  // loop ends once it is not.
  template <int Mode, bool NearStart>
  int fast_tokens() {
    const uint32_t* fast = (Mode == Text ? TextTable : BinaryTable).data();
    const uint8_t* in = state.in_buffer + in_pos;
    const uint8_t* const last_pass = state.in_buffer + in_count - FastInputBytes;
    uint8_t* const window = state.window;
    uint8_t* out = window + out_pos;
    uint8_t* block_end = window + write_pos + OutBlock;
    const uint8_t* start = window + start_pos;
    uint64_t bits = bit_buffer;
    unsigned count = static_cast<unsigned>(bit_count);
    const unsigned dict = static_cast<unsigned>(dict_bits);
    const uint8_t* const distance_steps = opaque(reinterpret_cast<const uint8_t*>(DistanceSteps[dict - MinDictBits].data()));
    auto refill = [&] {
      bits |= load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      // A whole token lies in the buffer, and the output before the token
      // has room behind it for the longest match.
      assert(count >= FastTokenBits && count <= 64 && in <= state.in_buffer + in_count);
      assert(out - block_end < PassLiterals + 1 && write_pos + BlockReach <= WindowSize);
    };
    // Hands on a full block before the next pass, so that the pass has room.
    auto hand_on_if_full = [&] {
      if (out >= block_end) {
        out_pos = static_cast<int>(out - window);
        hand_on_block();
        out = window + out_pos;
        block_end = window + write_pos + OutBlock;
        start = window + start_pos;
      }
    };
    auto save = [&] {
      hand_on_if_full();
      bit_buffer = bits;
      bit_count = static_cast<int>(count);
      in_pos = static_cast<int>(in - state.in_buffer);
      out_pos = static_cast<int>(out - window);
    };
    // Text: writes the literals of a table entry (one or two, or none for
    // any other entry) and takes their bits, without a branch; the bytes
    // written past them are overwritten by what follows.
    auto take_literals = [&](uint32_t step) {
      uint16_t bytes = static_cast<uint16_t>(step);
      std::memcpy(out, &bytes, 2);
      out += (step >> TextCountShift) & TextCountMask;
      bits >>= step >> TextStepUsedShift;
      count -= step >> TextStepUsedShift;
    };
    // A text pass takes at most 42 bits (two literals' 12 and a match's 30),
    // so that the bits before a pass's refill hold the 12 of its first
    // lookup and the flag bit behind them, which then need not wait for the
    // load.
    constexpr unsigned TextPassBits = FastBits + 30;
    static_assert(56 - TextPassBits >= FastBits + 1);  // a refill leaves 56 or more
    if (in <= last_pass) refill();  // for the first pass's early lookup
    while (in <= last_pass && (!NearStart || out - start < HistoryEnd)) {
      hand_on_if_full();
      assert(Mode == Binary || count >= FastBits + 1);
      [[maybe_unused]] const uint64_t ahead = bits;
      refill();
      uint32_t entry;
      if constexpr (Mode == Binary) {
        // Up to six literals (flag 0 and 8 plain bits each): as many as
        // stand before the first flag 1, all written at once; those past
        // the run are overwritten by what follows.
        uint64_t flags = (bits & BinaryLiteralFlags) | uint64_t{1} << (9 * BinaryRun);
        unsigned run_bits = static_cast<unsigned>(std::countr_zero(flags));
        // The bytes stand 9 bits apart: pairs close up first, then the pairs.
        uint64_t x = bits >> 1;
        constexpr uint64_t Even = 0xFFull | 0xFFull << 18 | 0xFFull << 36;  // bytes 0, 2, 4
        constexpr uint64_t Odd = Even << 8;                                 // 1, 3, 5, moved up 1
        uint64_t pairs = (x & Even) | (x >> 1 & Odd);
        store64(out, (pairs & 0xFFFF) | (pairs >> 2 & 0xFFFF0000ull) | (pairs >> 4 & 0xFFFF00000000ull));
        out += run_bits >> 3;  // run_bits / 9, as run_bits <= 54
        bits >>= run_bits;
        count -= run_bits;
        if (run_bits == 9 * BinaryRun) continue;
        refill();
        entry = fast[bits & ((1u << FastBits) - 1)];
      } else {
        // The literals that stand first (one or two), or nothing when a
        // match or a long code does, without a branch; at most 12 bits.
        const uint32_t step = fast[ahead & ((1u << FastBits) - 1)];
        take_literals(step);
        entry = fast[bits & ((1u << FastBits) - 1)];
        // Whether a match follows is the flag bit behind the step's bits,
        // which the bits before the refill hold: the branch on it, which
        // goes either way about a fifth of the time, is decided without
        // waiting for the second lookup.
        const bool match_follows = (ahead >> (step >> TextStepUsedShift)) & 1;
        assert(match_follows == ((entry & TextMatch) != 0));
        if (!match_follows) {
          if (!(entry & TextLongLiteral)) {
            // More literals: take them now, so that the next pass need not
            // look them up again.
            take_literals(entry);
            continue;
          }
          // A text code of 12 or 13 bits, through the staged tables.
          bits >>= 1;
          count -= 1;
          unsigned b = static_cast<unsigned>(bits) & 0xFF;
          int skip;
          int s;
          if (b == 0) {
            skip = 8;
            s = Tables.text_lookup_8[(bits >> 8) & 0xFF];
          } else if ((bits & 0x3F) != 0) {
            skip = 4;
            s = Tables.text_lookup_4[(bits >> 4) & 0xFF];
          } else {
            skip = 6;
            s = Tables.text_lookup_6[(bits >> 6) & 0x7F];
          }
          unsigned used = static_cast<unsigned>(skip + Tables.text_bits_left[s]);
          bits >>= used;
          count -= used;
          *out++ = static_cast<uint8_t>(s);
          continue;
        }
      }
      // A match, or the end marker.
      constexpr uint32_t MatchNeedsExtra = Mode == Text ? TextNeedsExtra : NeedsExtra;
      unsigned used = Mode == Text ? entry & TextMatchUsedMask : (entry >> UsedShift) & 0x1F;
      bits >>= used;
      count -= used;
      unsigned v = Mode == Text ? entry >> TextMatchValueShift & TextValueMask : entry & ValueMask;
      if (entry & MatchNeedsExtra) {
        unsigned extra = LengthExtraBits[v];
        v = LengthBases[v] + static_cast<unsigned>(bits & ((1u << extra) - 1));
        bits >>= extra;
        count -= extra;
        if (v >= EndSymbol - FirstLengthSymbol) {
          save();
          return 1;
        }
      }
      int length = static_cast<int>(v) + MinMatch;
      int distance;
      if (Mode == Binary && (entry & HasDistance)) {
        // Its code went with the length: only the low bits are left.
        unsigned low_bits = length == 2 ? ShortMatchLowBits : dict;
        distance = static_cast<int>(((entry >> 24) << low_bits | (bits & ((1u << low_bits) - 1))) + 1);
        bits >>= low_bits;
        count -= low_bits;
      } else {
        // The table comes from the length entry alone, ready by the time
        // the bits are.
        const uint8_t* steps = opaque(distance_steps + (entry & ShortMatch));
        uint32_t code;
        std::memcpy(&code, steps + (bits & 0xFF) * sizeof code, sizeof code);
        unsigned code_bits = (code >> DistanceCodeBitsShift) & 0xF;
        distance = static_cast<int>((code >> DistanceBaseShift) + ((bits >> code_bits) & (code >> DistanceMaskShift & 0x3F)));
        bits >>= code & 63;  // the shift takes the low 6 bits of the entry as they are
        count -= code & 0xFF;
      }
      if (NearStart && out - distance < start) [[unlikely]] {
        reaches_before_start = true;
        if (strict) {
          save();
          return 2;
        }
      }
      assert_copy_fits(static_cast<int>(out - window), length, distance);
      copy_bytes(out, length, distance);
      out += length;
    }
    save();
    return 0;
  }

  // Stream bits taken so far, the header's 16 included.
  uint64_t used_bits() const {
    return delivered_total * 8 - static_cast<uint64_t>(in_count - in_pos) * 8 - static_cast<uint64_t>(bit_count);
  }

  // Decodes token by token up to `bit`: whether a token begins exactly
  // there.
  bool token_begins_at(uint64_t bit) {
    bool ended_in_match = false;
    for (;;) {
      uint64_t used = used_bits();
      if (used >= bit) return used == bit;
      refill();
      if (!token<true>(ended_in_match)) return false;
      if (out_pos - write_pos >= OutBlock) hand_on_block();
    }
  }

  // Returns whether the input ended inside a distance.
  bool expand_tokens() {
    bool ended_in_match = false;
    for (;;) {
      // Near the end of the delivered bytes the fast decoder would return
      // at once; a small stream's last tokens all come this way.
      if (in_count - in_pos >= FastInputBytes) {
        // Past the first 4,096 bytes no match can reach before the stream.
        bool near_start = out_pos - start_pos < HistoryEnd;
        int fast = text ? (near_start ? fast_tokens<Text, true>() : fast_tokens<Text, false>())
                        : (near_start ? fast_tokens<Binary, true>() : fast_tokens<Binary, false>());
        if (fast == 1) end_marker = true;
        if (fast != 0) break;
      }
      // Near the end of the delivered bytes: one token at a time, reading
      // exactly when a drop needs a byte that has not been delivered.
      refill();
      bool more = bit_count >= FastTokenBits ? token<false>(ended_in_match) : token<true>(ended_in_match);
      if (!more) break;
      if (out_pos - write_pos >= OutBlock) hand_on_block();
    }
    uint16_t count = static_cast<uint16_t>(out_pos - write_pos);
    write_callback(state.window + write_pos, count);
    state.end = !end_marker ? NoEndMarker : input_ended ? WholeStream : EarlyEndMarker;
    StreamFacts facts;
    facts.reaches_before_start = reaches_before_start;
    if (end_marker) {
      // The bits taken so far; the end marker's byte is completed with 0 bits.
      facts.length = static_cast<uint32_t>(std::min<uint64_t>((used_bits() + 7) / 8, UINT32_MAX));
      int padding = bit_count & 7;
      facts.padding_clean = (bit_buffer & ((uint64_t{1} << padding) - 1)) == 0;
    }
    set_facts(state, facts);
    return ended_in_match;
  }
};

}  // namespace

namespace {

void write_nothing(void*, const uint8_t*, uint16_t&) {}

// With `boundary_hit`, decodes only up to bit `boundary` and tells there
// whether a token begins at it.
EngineResult expand(ReadCallback read_callback, WriteCallback write_callback, void* context, uint8_t* work_buffer,
                    bool strict, uint64_t boundary = 0, bool* boundary_hit = nullptr) {
  ExpandState* state = new (work_buffer) ExpandState;
  state->end = NoEndMarker;
  set_facts(*state, StreamFacts{});

  uint16_t count = InBlock;
  uint16_t delivered = read_callback(context, state->in_buffer, count);
  int in_count = std::min<int>(delivered, InBlock);
  if (in_count <= 4) {
    // Too short to decode; the 4 bytes of an empty input's stream are whole
    // all the same: a header and the end marker alone.
    const uint8_t* b = state->in_buffer;
    if (in_count == 4 && b[0] <= Text && b[1] >= 4 && b[1] <= 6 && b[2] == 0x01 && b[3] == 0xFF) {
      state->end = WholeStream;
      StreamFacts facts;
      facts.length = 4;
      facts.padding_clean = true;
      set_facts(*state, facts);
    }
    return InputTooShort;
  }

  const uint8_t coding_mode = state->in_buffer[0];
  const uint8_t dict_bits = state->in_buffer[1];
  if (dict_bits < MinDictBits || dict_bits > MaxDictBits) return BadDictSize;
  if (coding_mode != Binary && coding_mode != Text) return BadCodingMode;

  // A damaged stream may point before its first byte; it finds zeros there,
  // never bytes of an earlier call.
  std::memset(state->window, 0, HistoryEnd);

  Expander expander{*state, {read_callback, context}, {write_callback, context}, dict_bits, coding_mode == Text};
  expander.in_count = in_count;
  expander.in_pos = 2;
  expander.delivered_total = static_cast<uint64_t>(in_count);
  expander.strict = strict;
  expander.refill();
  if (boundary_hit) {
    *boundary_hit = expander.token_begins_at(boundary);
    return Ok;
  }
  return expander.expand_tokens() ? InputEndedInMatch : Ok;
}

}  // namespace

EngineResult expand_stream(ReadCallback read_callback, WriteCallback write_callback, void* context,
                           uint8_t* work_buffer) {
  return expand(read_callback, write_callback, context, work_buffer, false);
}

EngineResult probe_stream(ReadCallback read_callback, void* context, uint8_t* work_buffer) {
  return expand(read_callback, write_nothing, context, work_buffer, true);
}

bool token_begins_at(ReadCallback read_callback, void* context, uint8_t* work_buffer, uint64_t bit) {
  if (bit <= 16) return bit == 16;
  bool hit = false;
  expand(read_callback, write_nothing, context, work_buffer, false, bit, &hit);
  return hit;
}

StreamFacts stream_facts(const uint8_t* work_buffer) {
  StreamFacts facts;
  std::memcpy(&facts, reinterpret_cast<const ExpandState*>(work_buffer)->facts, sizeof facts);
  return facts;
}

StreamEnd stream_end(const uint8_t* work_buffer) {
  return reinterpret_cast<const ExpandState*>(work_buffer)->end;
}

}  // namespace engine
