// The compressor: a single-pass sliding-window coder with fixed codes.
//
// Input comes in blocks of 4,096 bytes into a window that keeps DictSize
// bytes of history and a 516-byte look-ahead reserve in front of the block.
// Every position joins a hash chain of its first three bytes as the coder
// passes it; every search is exact (the longest match among all indexed
// positions in reach, with fixed tie-breaks), and no comparison looks past
// the end of the input, so the output is a function of the input alone.
// All state lives in the caller's WorkBuffer.
#include <algorithm>
#include <cassert>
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
constexpr int HashBits = 12;
constexpr int HashCount = 1 << HashBits;  // buckets of the position index
constexpr int OutBlock = 2048;
constexpr int OutSlack = 8;             // a 4-byte store may run past a full block
constexpr int LongMatch = 8;            // from here on no look-ahead search
constexpr int FarLength2 = 256;         // a length-2 match reaches at most this far
constexpr int ChainSize = 4096;         // a candidate lies less than 4,096 back
constexpr int PairBits = 11;
constexpr int PairCount = 1 << PairBits;  // slots of the recent-pair table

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
  uint16_t hash_heads[HashCount];     // per hash, the latest position indexed (0: none)
  // Per position p, at p mod ChainSize, the one before it in its chain.
  uint16_t chain[ChainSize];
  uint8_t window[WindowSize + WindowSlack];
  uint8_t out_buffer[OutBlock + OutSlack];
  // Per hash of two bytes, the latest position indexed with that hash (0:
  // none).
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

// The index chains positions by their first three bytes: every candidate of
// 3 bytes or more shares P's chain. (Length-2 matches are found by a short
// scan of the window instead.) Different triples may share a chain, so a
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

  int match_offset = 0;    // distance - 1 of the last match found
  int input_start = 0;     // window position of the first input byte (below 0 once slid out)
  int index_floor = 0;     // no match begins below this position in this block
  int next_insert = 0;     // the chains hold the positions from input_start below this one

  // ---- bit output

  void flush_output() {
    uint16_t count = OutBlock;
    write_callback(state.out_buffer, count);
    out_bytes -= OutBlock;
    std::memmove(state.out_buffer, state.out_buffer + OutBlock, static_cast<size_t>(out_bytes));
  }

  // At most 32 bits per call; the buffer is drained after each token.
  void put_bits(uint32_t value, int bits) {
    assert(bits <= 32 && bit_count + bits <= 64);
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
    assert(length >= MinMatch && length <= MaxMatch);
    assert(offset >= 1 && offset < (length == 2 ? FarLength2 : dict_size - 1));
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

  // A position's link is overwritten only once the position is 4,096 or
  // more behind the one being inserted, out of every search's reach.
  uint16_t& link(int p) { return state.chain[p & (ChainSize - 1)]; }

  // Chains every position up to `last` to the one before it with the same
  // hash. Inside a run of one byte value c (a position whose four bytes from
  // the one before it are all c) the link goes to the run's first position
  // instead: the positions of a run all have the triple ccc, so a search
  // passes over a run in two steps, and learns where it begins.
  void insert_positions(int last) {
    const uint8_t* w = state.window;
    uint16_t* heads = state.hash_heads;
    uint16_t* recent = state.recent_pair;
    int p = next_insert;
    if (p == input_start && p <= last) {
      // The first input byte has nothing before it.
      unsigned h = hash_at(w, p);
      link(p) = heads[h];
      heads[h] = static_cast<uint16_t>(p);
      recent[pair_hash(w, p)] = static_cast<uint16_t>(p);
      ++p;
    }
    for (; p <= last; ++p) {
      // The byte before p and the three from p on, in one word.
      const uint32_t four = load32(w + p - 1);
      const unsigned h = ((four & 0xFFFFFF00u) * 2654435761u) >> (32 - HashBits);
      assert(h == hash_at(w, p));
      const unsigned pair = (((four >> 8) & 0xFFFF) * 2654435761u) >> (32 - PairBits);
      assert(pair == pair_hash(w, p));
      recent[pair] = static_cast<uint16_t>(p);
      uint16_t before = heads[h];
      if (((four ^ (four >> 8)) & 0xFFFFFF) == 0) [[unlikely]] {
        // p - 1 has the triple ccc too, so it heads this chain.
        assert(before == p - 1);
        if (p - 1 > input_start && w[p - 2] == w[p]) before = link(p - 1);
      }
      assert(before < p);
      link(p) = before;
      heads[h] = static_cast<uint16_t>(p);
    }
    next_insert = std::max(next_insert, last + 1);
  }

  // The index moves with the window: positions below the slide fall out.
  void slide_index() {
    auto rebase = [](uint16_t* values, int count) {
      int i = 0;
#if defined(__SSE2__)
      const __m128i block = _mm_set1_epi16(static_cast<short>(BlockSize));
      for (; i + 8 <= count; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + i), _mm_subs_epu16(v, block));
      }
#endif
      for (; i < count; ++i) values[i] = static_cast<uint16_t>(values[i] > BlockSize ? values[i] - BlockSize : 0);
    };
    // A link's slot stays the same, as the slide is a multiple of ChainSize.
    static_assert(BlockSize % ChainSize == 0);
    rebase(state.chain, ChainSize);
    rebase(state.hash_heads, HashCount);
    rebase(state.recent_pair, PairCount);
    next_insert -= BlockSize;
    input_start -= BlockSize;
  }

  // ---- match search

  // Longest match at P among the indexed positions at distances 2 to
  // DictSize - 1, at most `limit` bytes (516, or less at the end of the
  // input). Equal lengths below 516 go to the nearest candidate; among
  // candidates of 516 the farthest wins. Returns 0 or the length and sets
  // match_offset. Candidates shorter than `wanted` do not count: the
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
    int lowest = std::max({P - FarLength2, index_floor, P - dict_size + 1});
    // The table knows the latest position with P's pair hash; if it has P's
    // two bytes, no nearer one has them.
    insert_positions(P - 2);
    unsigned latest = state.recent_pair[pair_hash(w, P)];
    if (static_cast<int>(latest) < lowest) return 0;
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

  // The chain of P's hash lists the candidates from the nearest down, so a
  // candidate takes the lead only with a greater length; ties below 516 stay
  // with the nearer one.
  int find_long_match(int P, int limit, int wanted) {
    insert_positions(P - 2);
    const uint8_t* w = state.window;
    const int lowest = std::max(P - dict_size + 1, index_floor);
    const uint8_t* cur = w + P;
    if (cur[1] == cur[0] && cur[2] == cur[0]) return find_run_match(P, limit, wanted, lowest);
    int best = wanted - 1;
    int found = scan_chain<false>(P, limit, best, lowest, state.hash_heads[hash_at(w, P)], 0);
    if (found < 0) return 0;
    match_offset = P - found - 1;
    return best;
  }

  // Walks a chain from `head`; entry p stands for the candidate p - shift.
  // Returns the nearest candidate longer than `best`, or -1, and raises
  // best to its length; a length of 516 goes to the farthest candidate.
  template <bool Shifted>
  int scan_chain(int P, int limit, int& best, int lowest, int head, int shift) {
    if (!Shifted) shift = 0;
    const uint8_t* w = state.window;
    const uint8_t* cur = w + P;
    int found = -1;
    // A candidate that beats best agrees with P in its first best + 1 bytes:
    // tested on the first ones while that is 8 or fewer, else on the last 8.
    int offset = 0;
    uint64_t mask = 0;
    uint64_t expected = 0;
    auto set_filter = [&] {
      int need = best + 1;
      offset = need >= 8 ? need - 8 : 0;
      mask = need >= 8 ? ~0ull : ~0ull >> (64 - 8 * need);
      expected = load64(cur + offset) & mask;
    };
    set_filter();
    for (int p = head - shift; p >= lowest; p = link(p + shift) - shift) {
      assert(p <= P - 2);
      const uint8_t* cand = w + p;
      if ((load64(cand + offset) & mask) != expected) continue;
      int length;
      if (offset == 0) {
        length = best + 1 + common_length(cand + best + 1, cur + best + 1, limit - best - 1);
      } else {
        if (!same_three(cand, cur)) continue;
        length = 3 + common_length(cand + 3, cur + 3, limit - 3);
        if (length <= best) continue;
      }
      best = length;
      found = p;
      if (best == limit) {
        if (limit == MaxMatch) found = farthest_full_match(P, lowest, p);
        break;
      }
      set_filter();
    }
    return found;
  }

  // P begins with a run of `run` bytes c. A candidate matches more than
  // `run` bytes only where a run of c at least as long ends in the byte that
  // ends P's, so that `run` - 2 positions on it has the triple c, c, that
  // byte: the chain of that triple holds all of them. Failing those, what
  // is left is settled by the runs of c in the window: one whose run is
  // longer than P's matches exactly `run` bytes, as does one that is as long;
  // one whose run is shorter matches just its run. So each run offers one
  // candidate: the position `run` before its end, which is the nearest of
  // those matching `run` bytes, or, in a run shorter than P's, its first
  // position. A run that goes on into P's own offers P - 2.
  int find_run_match(int P, int limit, int wanted, int lowest) {
    const uint8_t* w = state.window;
    const uint8_t* cur = w + P;
    const uint8_t c = cur[0];
    const int run = run_length(cur, c, limit);
    if (run < limit) {
      int best = std::max(wanted - 1, run);
      int found = scan_chain<true>(P, limit, best, lowest, state.hash_heads[hash_at(w, P + run - 2)], run - 2);
      if (found < 0) {
        if (wanted > run) return 0;
        best = run;
        found = nearest_run_candidate(P, run, wanted, lowest, best);
        if (found < 0) return 0;
      }
      match_offset = P - found - 1;
      return best;
    }
    // P's run reaches the limit: every candidate whose run does too matches
    // `limit` bytes.
    int best = wanted - 1;
    int found = -1;
    for (int p = state.hash_heads[hash_at(w, P)]; p >= lowest;) {
      assert(p <= P - 2);
      if (w[p] != c || w[p + 1] != c || w[p + 2] != c) {
        p = link(p);  // another triple with the same hash
        continue;
      }
      // p is the last position of its run that has three bytes c ahead.
      const int start = p > input_start && w[p - 1] == c ? link(p) : p;
      assert(start <= p);
      const int first = std::max(start, lowest);
      int candidate;
      int length;
      if (p == P - 2) {
        // P's own run: every candidate in it matches `limit` bytes.
        length = limit;
        candidate = limit == MaxMatch ? first : P - 2;
      } else {
        const int end = p + 3;
        assert(w[end] != c);
        const int run_here = end - first;
        if (run_here < limit) {
          length = run_here;
          candidate = first;
        } else {
          length = limit;
          candidate = limit == MaxMatch ? first : end - limit;
        }
      }
      if (length > best || (length == MaxMatch && best == MaxMatch)) {
        best = length;
        found = candidate;
        if (best == limit && limit < MaxMatch) break;
      }
      if (start < lowest) break;
      p = link(start);
    }
    if (found < 0) return 0;
    match_offset = P - found - 1;
    return best;
  }

  // No candidate matches more than `run` bytes. The nearest one that
  // matches `run` lies in P's own run or in the nearest run of c as long as
  // P's; without such a run the longest shorter run wins (the nearest of
  // equals), if it reaches `wanted`. Sets best to the length found.
  int nearest_run_candidate(int P, int run, int wanted, int lowest, int& best) {
    const uint8_t* w = state.window;
    const uint8_t c = w[P];
    if (P - 2 >= lowest && w[P - 1] == c && w[P - 2] == c) return P - 2;
    best = wanted - 1;
    int found = -1;
    for (int p = state.hash_heads[hash_at(w, P)]; p >= lowest;) {
      assert(p < P - 2);
      if (w[p] != c || w[p + 1] != c || w[p + 2] != c) {
        p = link(p);  // another triple with the same hash
        continue;
      }
      // p is the last position of its run that has three bytes c ahead.
      const int start = p > input_start && w[p - 1] == c ? link(p) : p;
      const int first = std::max(start, lowest);
      const int end = p + 3;
      assert(w[end] != c);
      if (end - first >= run) {
        best = run;
        return end - run;
      }
      if (end - first > best) {
        best = end - first;
        found = first;
      }
      if (start < lowest) break;
      p = link(start);
    }
    return found;
  }

  // The first position from `lowest` on whose 516 bytes equal P's; `known`
  // is one such. Sixteen positions at a time are tested on three bytes (the
  // first, the first that differs from it, the last) before a full compare.
  int farthest_full_match(int P, int lowest, int known) {
    const uint8_t* w = state.window;
    const uint8_t* cur = w + P;
    int k = 1;
    while (k < MaxMatch - 1 && cur[k] == cur[0]) ++k;
    int p = lowest;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(static_cast<char>(cur[0]));
    const __m128i middle = _mm_set1_epi8(static_cast<char>(cur[k]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(cur[MaxMatch - 1]));
    for (; p + 15 <= known; p += 16) {
      __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p)), first);
      __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p + k)), middle);
      __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + p + MaxMatch - 1)), last);
      unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), c)));
      for (; mask != 0; mask &= mask - 1) {
        int q = p + __builtin_ctz(mask);
        if (common_length(w + q, cur, MaxMatch) == MaxMatch) return q;
      }
    }
#endif
    for (; p < known; ++p) {
      if (w[p] == cur[0] && w[p + k] == cur[k] && common_length(w + p, cur, MaxMatch) == MaxMatch) return p;
    }
    return known;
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
    std::memset(state.hash_heads, 0, sizeof state.hash_heads);
    std::memset(state.recent_pair, 0, sizeof state.recent_pair);
    input_start = block_start;
    next_insert = block_start;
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

      // S: no match begins below it in this block.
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
      index_floor = S;

      code_positions(P, E, last_block);
      drain_bytes();
      if (last_block) break;

      std::memmove(state.window, state.window + BlockSize, static_cast<size_t>(dict_size + MaxMatch));
      slide_index();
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
