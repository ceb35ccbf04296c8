// The compressor: a single-pass sliding-window coder with fixed codes.
//
// Input comes in blocks of 4,096 bytes into a window that keeps DictSize
// bytes of history and a 516-byte look-ahead reserve in front of the block.
// Per block a counting sort rebuilds a complete index of window positions by
// their first three bytes; every search is exact (the longest match among all
// indexed positions in reach, with fixed tie-breaks), and no comparison looks
// past the end of the input, so the output is a function of the input alone.
// All state lives in the caller's WorkBuffer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/callbacks.h"
#include "engine/engine.h"
#include "engine/tables.h"

namespace engine {
namespace {

// ---------------------------------------------------------------- constants

constexpr int BlockSize = 4096;
constexpr int MaxMatch = 516;           // longest match the compressor emits
constexpr int WindowSize = 4096 + MaxMatch + BlockSize;  // 8,708
constexpr int WindowSlack = 16;         // word-wide compares may read past the end
constexpr int HashBits = 11;
constexpr int HashCount = 1 << HashBits;  // buckets of the position index
constexpr int OutBlock = 2048;
constexpr int OutSlack = 8;             // a 4-byte store may run past a full block
constexpr int LongMatch = 8;            // from here on no look-ahead search
constexpr int FarLength2 = 256;         // a length-2 match reaches at most this far
constexpr int PairBits = 10;
constexpr int PairCount = 1 << PairBits;  // slots of the recent-pair table
constexpr uint16_t NoPosition = 0xFFFF;

// ----------------------------------------------------------- code tables
// One packed code per field: value in the low 16 bits, bit count above.

constexpr uint32_t pack(uint32_t value, uint32_t bits) { return value | (bits << 16); }
constexpr uint32_t code_value(uint32_t packed) { return packed & 0xFFFF; }
constexpr uint32_t code_bits(uint32_t packed) { return packed >> 16; }

// Literal symbols with their flag bit, per coding mode.
constexpr std::array<std::array<uint32_t, LiteralCount>, 2> LiteralSymbolCodes = [] {
  std::array<std::array<uint32_t, LiteralCount>, 2> codes{};
  for (int b = 0; b < LiteralCount; ++b) {
    codes[Binary][b] = pack(static_cast<uint32_t>(b) * 2, 9);
    codes[Text][b] = pack(TextLiteralCodes[b] * 2u, TextLiteralBits[b] + 1u);
  }
  return codes;
}();

// Length symbols 256 + v (v = 0..517, 517 being the end marker) with their
// flag bit, numbered in one running sequence over code index and extra bits.
constexpr std::array<uint32_t, SymbolCount - FirstLengthSymbol> LengthSymbolCodes = [] {
  std::array<uint32_t, SymbolCount - FirstLengthSymbol> codes{};
  int v = 0;
  for (int i = 0; i < LengthCodeCount; ++i) {
    for (uint32_t e = 0; e < (1u << LengthExtraBits[i]); ++e) {
      uint32_t value = ((e << LengthCodeBits[i]) | LengthCodes[i]) * 2 + 1;
      codes[v++] = pack(value, LengthCodeBits[i] + LengthExtraBits[i] + 1u);
    }
  }
  return codes;
}();

static_assert(LengthSymbolCodes[EndSymbol - FirstLengthSymbol] == pack(0xFF01, 16));

// ------------------------------------------------------------- the state

struct CompressState {
  uint16_t hash_heads[HashCount];     // per hash, where its bucket begins
  uint16_t position_list[WindowSize]; // positions grouped by hash, ascending
  uint8_t window[WindowSize + WindowSlack];
  uint8_t out_buffer[OutBlock + OutSlack];
  // Per hash of two bytes, the latest position seen with that hash: if its
  // two bytes are P's, no nearer position has them.
  uint16_t recent_pair[PairCount];
};

static_assert(sizeof(CompressState) + alignof(CompressState) <= WorkBufferSize);

// ------------------------------------------------------ memory helpers
// Word-wide compares find the first differing byte from the low end.
static_assert(std::endian::native == std::endian::little);

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

// Number of equal leading bytes of a and b, at most limit. May read up to 7
// bytes past a + limit and b + limit (the window has slack for that).
inline int common_length(const uint8_t* a, const uint8_t* b, int limit) {
  int n = 0;
  while (n < limit) {
    uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) {
      n += __builtin_ctzll(diff) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

// Number of leading bytes equal to c, at most limit; may read 7 bytes past.
inline int run_length(const uint8_t* a, uint8_t c, int limit) {
  const uint64_t pattern = 0x0101010101010101ull * c;
  int n = 0;
  while (n < limit) {
    uint64_t diff = load64(a + n) ^ pattern;
    if (diff != 0) {
      n += __builtin_ctzll(diff) >> 3;
      return n < limit ? n : limit;
    }
    n += 8;
  }
  return limit;
}

// The index groups positions by their first three bytes: every candidate of
// 3 bytes or more shares P's bucket. (Length-2 matches are found by a short
// scan of the window instead.) Different triples may share a bucket, so a
// candidate's first three bytes are always compared.
inline unsigned hash_at(const uint8_t* w, int p) { return ((load32(w + p) << 8) * 2654435761u) >> (32 - HashBits); }
inline unsigned pair_hash(const uint8_t* w, int p) { return (load16(w + p) * 2654435761u) >> (32 - PairBits); }
inline bool same_three(const uint8_t* a, const uint8_t* b) { return ((load32(a) ^ load32(b)) & 0xFFFFFF) == 0; }

// --------------------------------------------------------- the compressor

struct Compressor {
  CompressState& state;
  BoundRead read_callback;
  BoundWrite write_callback;
  const uint32_t* literal_codes;
  int dict_size;
  int dict_bits;
  int block_start;  // A: where each block is read into the window

  // Bits not yet stored in out_buffer, from bit 0 (at most 63).
  uint64_t bit_buffer = 0;
  int bit_count = 0;
  int out_bytes = 0;

  int match_offset = 0;  // distance - 1 of the last match found
  int index_start = 0;   // S: the lowest position the block's index holds
  int run = 0;           // length of the run P begins with (0: none to use)
  int skip_below = 0;    // the scan passes over entries below this position
  int pairs_recorded = 0;  // recent_pair holds the positions below this one

  // ---- bit output

  void flush_output() {
    uint16_t count = OutBlock;
    write_callback(state.out_buffer, count);
    out_bytes -= OutBlock;
    std::memmove(state.out_buffer, state.out_buffer + OutBlock, static_cast<size_t>(out_bytes));
  }

  // At most 32 bits per call; the buffer is drained after each token.
  void put_bits(uint32_t value, int bits) {
    bit_buffer |= static_cast<uint64_t>(value) << bit_count;
    bit_count += bits;
  }

  void drain_words() {
    if (bit_count >= 32) {
      store32(state.out_buffer + out_bytes, static_cast<uint32_t>(bit_buffer));
      out_bytes += 4;
      bit_buffer >>= 32;
      bit_count -= 32;
      if (out_bytes >= OutBlock) flush_output();
    }
  }

  // Stores every complete byte, handing on a full block at once, so that a
  // write never comes later than the reads that follow it.
  void drain_bytes() {
    while (bit_count >= 8) {
      state.out_buffer[out_bytes++] = static_cast<uint8_t>(bit_buffer);
      bit_buffer >>= 8;
      bit_count -= 8;
      if (out_bytes >= OutBlock) flush_output();
    }
  }

  void put_literal(uint8_t byte) {
    uint32_t code = literal_codes[byte];
    put_bits(code_value(code), static_cast<int>(code_bits(code)));
  }

  // Length symbol, distance high part and low bits: at most 16 + 8 + 6 bits.
  void put_match(int length, int offset) {
    uint32_t code = LengthSymbolCodes[length - MinMatch];
    int low_bits = length == 2 ? 2 : dict_bits;
    int high = offset >> low_bits;
    uint32_t value = code_value(code);
    int bits = static_cast<int>(code_bits(code));
    value |= static_cast<uint32_t>(DistanceCodes[high]) << bits;
    bits += DistanceCodeBits[high];
    value |= static_cast<uint32_t>(offset & ((1 << low_bits) - 1)) << bits;
    bits += low_bits;
    put_bits(value, bits);
  }

  // ---- position index

  // Counting sort of positions first..last by hash; afterwards each bucket
  // lists its positions in ascending order from hash_heads[h] on.
  void index_positions(int first, int last) {
    const uint8_t* w = state.window;
    uint16_t* heads = state.hash_heads;
    std::memset(heads, 0, sizeof state.hash_heads);
    for (int p = first; p <= last; ++p) ++heads[hash_at(w, p)];
    unsigned sum = 0;
    for (int h = 0; h < HashCount; ++h) {
      sum += heads[h];
      heads[h] = static_cast<uint16_t>(sum);
    }
    for (int p = last; p >= first; --p) state.position_list[--heads[hash_at(w, p)]] = static_cast<uint16_t>(p);
  }

  // ---- match search

  // Longest match at P among the indexed positions at distances 2 to
  // DictSize - 1, at most `limit` bytes (516, or less at the end of the
  // input). Equal lengths below 516 go to the nearest candidate; the first
  // candidate (the farthest) to reach 516 wins. Returns 0 or the length and
  // sets match_offset. Candidates shorter than `wanted` do not count: the
  // look-ahead search only needs to know about longer ones. A length-2
  // match is reported only within 256 bytes, the only ones that can be
  // coded; a farther one would be coded as a literal all the same.
  int find_match(int P, int limit, int wanted = MinMatch) {
    if (limit < wanted) return 0;
    if (limit >= 3) {
      int length = find_long_match(P, limit, std::max(wanted, 3));
      if (length != 0 || wanted > MinMatch) return length;
    }
    return find_near_pair(P);
  }

  // The nearest earlier position (distance 2 to 256, indexed) with the same
  // two bytes as P.
  int find_near_pair(int P) {
    const uint8_t* w = state.window;
    int lowest = std::max({P - FarLength2, index_start, P - dict_size + 1});
    // Record the positions up to P - 2, then ask the table first.
    uint16_t* recent = state.recent_pair;
    for (int p = std::max(pairs_recorded, lowest); p <= P - 2; ++p) recent[pair_hash(w, p)] = static_cast<uint16_t>(p);
    pairs_recorded = std::max(pairs_recorded, P - 1);
    unsigned latest = recent[pair_hash(w, P)];
    if (latest == NoPosition || static_cast<int>(latest) < lowest) return 0;
    if (load16(w + latest) == load16(w + P)) {
      match_offset = P - static_cast<int>(latest) - 1;
      return MinMatch;
    }
#if defined(__SSE2__)
    // Sixteen positions at a time, from the nearest down; the loads reach at
    // most 15 bytes past P - 1, into the window's slack.
    const __m128i first = _mm_set1_epi8(static_cast<char>(w[P]));
    const __m128i second = _mm_set1_epi8(static_cast<char>(w[P + 1]));
    for (int high = P - 2; high >= lowest;) {
      int base = std::max(high - 15, lowest);
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + base));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + base + 1));
      unsigned mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
      mask &= (2u << (high - base)) - 1;
      if (mask != 0) {
        int p = base + 31 - __builtin_clz(mask);
        match_offset = P - p - 1;
        return MinMatch;
      }
      high = base - 1;
    }
#else
    const uint16_t pair = load16(w + P);
    for (int p = P - 2; p >= lowest; --p) {
      if (load16(w + p) == pair) {
        match_offset = P - p - 1;
        return MinMatch;
      }
    }
#endif
    return 0;
  }

  int find_long_match(int P, int limit, int wanted) {
    const uint8_t* w = state.window;
    const uint16_t* list = state.position_list;
    unsigned h = hash_at(w, P);
    // Entries too far back stay behind for the rest of the block: P only grows.
    int lowest = P - dict_size + 1;
    unsigned idx = state.hash_heads[h];
    while (static_cast<int>(list[idx]) < lowest) ++idx;
    state.hash_heads[h] = static_cast<uint16_t>(idx);

    const uint8_t* cur = w + P;
    run = cur[1] == cur[0] && cur[2] == cur[0] ? run_length(cur, cur[0], limit) : 0;
    if (run == limit) run = 0;  // no byte after the run to tell candidates apart
    skip_below = 0;
    return run != 0 ? scan_bucket<true>(P, idx, limit, wanted) : scan_bucket<false>(P, idx, limit, wanted);
  }

  template <bool RunPattern>
  int scan_bucket(int P, unsigned idx, int limit, int wanted) {
    const uint8_t* w = state.window;
    const uint16_t* list = state.position_list;
    // P itself is in the bucket, so the scan always meets an entry >= P - 1.
    const int end = P - 1;
    const uint8_t* cur = w + P;
    const uint32_t three = load32(cur) & 0xFFFFFF;
    int best = wanted;
    bool found = false;
    // A candidate that can reach best agrees with P in its first best bytes:
    // tested on the first ones while best < 8, else on the last 8.
    int offset = 0;
    uint64_t mask = 0;
    uint64_t expected = 0;
    auto set_filter = [&] {
      offset = best >= 8 ? best - 8 : 0;
      mask = best >= 8 ? ~0ull : ~0ull >> (64 - 8 * best);
      expected = load64(cur + offset) & mask;
    };
    set_filter();
    for (;; ++idx) {
      int p = list[idx];
      if (p >= end) break;
      const uint8_t* cand = w + p;
      if (RunPattern && pass_over_run(P, p, idx)) continue;
      if ((load64(cand + offset) & mask) != expected) continue;
      int length;
      if (offset == 0) {
        length = best + common_length(cand + best, cur + best, limit - best);
      } else {
        if ((load32(cand) & 0xFFFFFF) != three) continue;
        length = 3 + common_length(cand + 3, cur + 3, limit - 3);
        if (length < best) continue;
      }
      found = true;
      match_offset = P - p - 1;
      if (length == MaxMatch) return length;
      if (length > best) {
        best = length;
        set_filter();
      }
    }
    return found ? best : 0;
  }

  // When P begins with a run of `run` equal bytes c (and a different byte
  // after it), the candidates inside one run of c in the window are settled
  // by the run's length alone. A candidate p whose run of c is longer than
  // `run` matches exactly `run` bytes, as does every later position of the
  // run until the one whose run is exactly `run` long: that one matches at
  // least as far and, being nearer, wins every tie (when the run goes on into
  // P's own, that is P - 2). A candidate whose run is `run` long or shorter
  // matches further than every later position of its run, whose runs are
  // shorter. Either way the positions passed over could never be chosen.
  // Returns true when idx has been moved so that the scan goes on at the
  // first entry at or after skip_below; p is then not to be examined.
  [[gnu::always_inline]] bool pass_over_run(int P, int p, unsigned& idx) {
    const uint8_t* w = state.window;
    if (p < skip_below) {
      idx = last_entry_before(idx, p, skip_below);
      return true;
    }
    const uint8_t c = w[P];
    if (w[p] != c || w[p + 1] != c || w[p + 2] != c) return false;
    int bound = P - 1 - p + run;  // a run this long reaches P - 1
    int rp = run_length(w + p, c, bound);
    if (rp <= run) {
      skip_below = p + rp - 2;  // examine p, then go past the rest of its run
      return false;
    }
    int target = rp < bound ? p + rp - run : P - 2;
    if (target <= p) return false;
    skip_below = target;
    idx = last_entry_before(idx, p, target);
    return true;
  }

  // Entries are distinct and ascending from list[idx] = p < target, so the
  // first one at or after target lies within target - p places, all of them
  // still in the bucket (it holds P, which lies beyond target).
  [[gnu::always_inline]] unsigned last_entry_before(unsigned idx, int p, int target) const {
    const uint16_t* list = state.position_list;
    // Usually the positions of the run follow one another in the bucket, so
    // the place target - p - 1 on holds target - 1.
    unsigned guess = idx + static_cast<unsigned>(target - p) - 1;
    if (list[guess] < target) return guess;
    unsigned low = idx;
    unsigned high = guess;
    while (high - low > 1) {
      unsigned mid = (low + high) / 2;
      if (list[mid] < target) {
        low = mid;
      } else {
        high = mid;
      }
    }
    return low;
  }

  // ---- token choice

  void emit_match(int& P, int length, int offset) {
    put_match(length, offset);
    P += length;
  }

  void code_positions(int& P, int E, bool last_block) {
    const uint8_t* w = state.window;
    auto limit_at = [&](int pos) { return last_block ? std::min(MaxMatch, E - pos) : MaxMatch; };
    while (P < E) {
      int length = find_match(P, limit_at(P));
      int offset = match_offset;
      for (;;) {
        if (length == 0 || (length == 2 && offset >= FarLength2)) {
          put_literal(w[P]);
          ++P;
          break;
        }
        if (length >= LongMatch || P + 1 >= E) {
          emit_match(P, length, offset);
          break;
        }
        // A short match competes with a longer match one byte later.
        int next = find_match(P + 1, limit_at(P + 1), length + 1);
        if (next <= length || (next == length + 1 && offset <= 128)) {
          emit_match(P, length, offset);
          break;
        }
        put_literal(w[P]);
        ++P;
        drain_words();
        length = next;
        offset = match_offset;
      }
      drain_words();
    }
  }

  // ---- blocks

  // Fills the block at A through the read callback; returns the byte count
  // and whether the callback answered 0.
  int read_block(bool& input_ended) {
    int received = 0;
    input_ended = false;
    while (received < BlockSize) {
      uint16_t asked = static_cast<uint16_t>(BlockSize - received);
      uint16_t count = asked;
      uint16_t delivered = read_callback(state.window + block_start + received, count);
      if (delivered == 0) {
        input_ended = true;
        break;
      }
      // A callback that claims more than it was asked for is held to the count.
      received += std::min(delivered, asked);
    }
    return received;
  }

  void compress_blocks(int coding_mode) {
    std::memset(state.out_buffer, 0, sizeof state.out_buffer);
    state.out_buffer[0] = static_cast<uint8_t>(coding_mode);
    state.out_buffer[1] = static_cast<uint8_t>(dict_bits);
    out_bytes = 2;

    enum { FirstBlock, SecondBlock, LaterBlock } block = FirstBlock;
    int P = block_start;
    for (;;) {
      bool last_block = false;
      int received = read_block(last_block);
      if (last_block && received == 0 && block == FirstBlock) break;

      int E;
      if (last_block) {
        E = block_start + received;
        // The hash of the last positions reads up to two bytes past the input;
        // keep them defined. No comparison counts them.
        std::memset(state.window + E, 0, WindowSize + WindowSlack - E);
      } else {
        E = dict_size + BlockSize;
      }

      int S;
      if (block == FirstBlock) {
        S = P;
        block = dict_size == 4096 ? SecondBlock : LaterBlock;
      } else if (block == SecondBlock) {
        S = P + MaxMatch - BlockSize;
        block = LaterBlock;
      } else {
        S = P - dict_size;
      }
      index_start = S;
      index_positions(S, E);
      std::fill(std::begin(state.recent_pair), std::end(state.recent_pair), NoPosition);
      pairs_recorded = 0;

      code_positions(P, E, last_block);
      drain_bytes();
      if (last_block) break;

      std::memmove(state.window, state.window + BlockSize, static_cast<size_t>(dict_size + MaxMatch));
      P -= BlockSize;
    }

    uint32_t end = LengthSymbolCodes[EndSymbol - FirstLengthSymbol];
    put_bits(code_value(end), static_cast<int>(code_bits(end)));
    drain_bytes();
    if (bit_count > 0) state.out_buffer[out_bytes++] = static_cast<uint8_t>(bit_buffer);
    uint16_t count = static_cast<uint16_t>(out_bytes);
    write_callback(state.out_buffer, count);
  }
};

}  // namespace

EngineResult compress_stream(ReadCallback read_callback, WriteCallback write_callback, void* context,
                             uint8_t* work_buffer, const CodingMode& coding_mode,
                             const DictSize& dict_size) {
  const uint16_t dict = dict_size;
  const uint16_t mode = coding_mode;
  const int dict_bits = dict_bits_of(dict);
  if (dict_bits == 0) return BadDictSize;
  if (mode != Binary && mode != Text) return BadCodingMode;

  // The caller's block need not be aligned for the 16-bit tables.
  void* area = work_buffer;
  std::size_t space = WorkBufferSize;
  area = std::align(alignof(CompressState), sizeof(CompressState), area, space);
  CompressState* state = new (area) CompressState;

  Compressor compressor{*state,
                        {read_callback, context},
                        {write_callback, context},
                        LiteralSymbolCodes[mode].data(),
                        dict,
                        dict_bits,
                        MaxMatch + dict};
  compressor.compress_blocks(mode);
  return Ok;
}

}  // namespace engine
