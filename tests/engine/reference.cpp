/*
 * Plain models of the engine's stream format for tests: a bit writer, a compressor, a decoder that
 * uses the engine's callbacks, a token parser and a test-data generator. A stream is two header
 * bytes, the coding mode and the dictionary bits, followed by bits packed lowest first. Each token
 * starts with a flag bit, 0 for a literal and 1 for a match, and a match whose length field reads
 * 517 ends the stream. StreamWriter emits the bits and reference_compress drives it, while
 * reference_expand and read_tokens read them back with the same tables and field order.
 */
#include "reference.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "engine/tables.h"

namespace engine_test {
namespace {

using namespace engine;

// Reads bits lowest first from a stream held in memory; pos counts bits, and at() throws once it
// runs past the last byte.
struct BitReader {
  const Bytes& bytes;
  std::size_t pos = 16;  // past the header
  unsigned take(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i, ++pos) value |= ((bytes.at(pos / 8) >> (pos % 8)) & 1u) << i;
    return value;
  }
  // Index of the table code the next bits begin with.
  template <std::size_t N>
  int code(const std::array<uint8_t, N>& bits, const std::array<uint16_t, N>& codes) {
    // The code grows one bit at a time, each new bit above the earlier ones, and the first entry
    // matching both length and bits wins.
    unsigned seen = 0;
    for (int length = 1; length <= 16; ++length) {
      seen |= take(1) << (length - 1);
      for (std::size_t i = 0; i < N; ++i)
        if (bits[i] == length && codes[i] == seen) return static_cast<int>(i);
    }
    throw std::runtime_error("no code");
  }
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const Token& token) {
  if (token.literal >= 0) return out << "lit(" << token.literal << ")";
  return out << "match(" << token.length << ", " << token.distance << ")";
}

Bytes generate(Shape shape, std::size_t size, uint32_t seed) {
  // A xorshift generator, so the same shape, size and seed always give the same bytes.
  uint32_t state = seed * 2654435761u + 12345u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  static const char* const words[] = {"the", "engine", "window", "match", "of", "a", "block", "stream",
                                      "int", "return", "static", "const", "{", "}", ";", "(void)"};
  Bytes bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    switch (shape) {
      case Shape::Random: bytes.push_back(static_cast<uint8_t>(next() >> 24)); break;
      // The top bit, or the top two bits, pick the letter.
      case Shape::TwoLetters: bytes.push_back("ab"[next() >> 31]); break;
      case Shape::FourLetters: bytes.push_back("acgt"[next() >> 30]); break;
      case Shape::Words: {
        const char* word = words[next() % 16];
        bytes.insert(bytes.end(), word, word + std::string_view(word).size());
        bytes.push_back(next() % 9 == 0 ? '\n' : ' ');
        break;
      }
      case Shape::Runs: bytes.insert(bytes.end(), 1 + next() % 700, static_cast<uint8_t>("\0a\xff"[next() % 3])); break;
      case Shape::Periodic: {
        std::string pattern = "0123456789abcdefghijklmnopqrstuvwxyz_";
        // One position of the 37-character pattern becomes an arbitrary byte, then a prefix of 1
        // to 37 characters is appended.
        pattern[next() % pattern.size()] = static_cast<char>(next());
        bytes.insert(bytes.end(), pattern.begin(), pattern.begin() + 1 + next() % pattern.size());
        break;
      }
    }
  }
  // The last word, run or pattern may overshoot, so the result is cut to exactly size.
  bytes.resize(size);
  return bytes;
}

std::string shape_name(Shape shape) {
  const char* names[] = {"random", "two letters", "four letters", "words", "runs", "periodic"};
  return names[static_cast<int>(shape)];
}

Token lit(int byte) { return Token{byte, 0, 0}; }

StreamWriter::StreamWriter(CodingMode mode, int dict_bits) : mode_(mode), dict_bits_(dict_bits) {
  bytes_ = {static_cast<uint8_t>(mode), static_cast<uint8_t>(dict_bits)};
}

void StreamWriter::put(unsigned value, int count) {
  for (int i = 0; i < count; ++i) {
    // Each bit lands at position bit_ of the last byte, and a new zero byte starts whenever bit_
    // is 0, so unused high bits of the final byte stay 0; e.g. put(5, 3) into a fresh byte leaves
    // 0x05 and bit_ = 3.
    if (bit_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | ((value >> i) & 1) << bit_);
    bit_ = (bit_ + 1) % 8;
  }
}

StreamWriter& StreamWriter::literal(int byte) {
  put(0, 1);
  if (mode_ == Binary) {
    put(static_cast<unsigned>(byte), 8);
  } else {
    put(TextLiteralCodes[byte], TextLiteralBits[byte]);
  }
  return *this;
}

StreamWriter& StreamWriter::literals(const std::string& text) {
  for (char c : text) literal(static_cast<uint8_t>(c));
  return *this;
}

StreamWriter& StreamWriter::match(int length, int distance) {
  put(1, 1);
  int v = length - 2;
  // Scans down to the last length code whose base is at most v; the remainder goes in that code's
  // extra bits.
  int i = LengthCodeCount - 1;
  while (LengthBases[i] > v) --i;
  put(LengthCodes[i], LengthCodeBits[i]);
  put(static_cast<unsigned>(v - LengthBases[i]), LengthExtraBits[i]);
  if (v == 517) return *this;  // the end marker has no distance
  // Distances are stored minus 1, with a low part of 2 bits for length-2 matches and dict_bits
  // otherwise; the high part picks the distance code. E.g. length 2, distance 256 gives d = 255:
  // high part 63, low bits 3.
  int d = distance - 1;
  int low = length == 2 ? 2 : dict_bits_;
  put(DistanceCodes[d >> low], DistanceCodeBits[d >> low]);
  put(static_cast<unsigned>(d & ((1 << low) - 1)), low);
  return *this;
}

Bytes StreamWriter::finish() {
  // Length 519 gives v = 517, the end marker, so this distance is never written.
  match(519, 0);
  return bytes_;
}
Token match(int length, int distance) { return Token{-1, length, distance}; }

Bytes reference_compress(const Bytes& in, CodingMode mode, DictSize dict) {
  const int n = static_cast<int>(in.size());
  const int dict_bits = dict_bits_of(dict);
  StreamWriter out(mode, dict_bits);
  auto put_literal = [&](int b) { out.literal(b); };
  auto put_match = [&](int length, int distance) { out.match(length, distance); };

  // Blocks of 4,096 input bytes; all but the last leave their final 516
  // positions as look-ahead. In the second block of a 4096-byte dictionary
  // nothing before 3,580 positions ahead of the block's first position is
  // indexed.
  int P = 0;
  for (int block = 0; n > 0; ++block) {
    // A 4096-byte input is coded up to 3580 in block 0 and finished in block 1, the first block
    // that reaches past the end.
    const bool last = 4096 * (block + 1) > n;
    // Every position compared stays below E + 516, which is the block end and lies inside the
    // input for any block that is not last.
    const int E = last ? n : 4096 * block + 3580;
    int lowest_indexed = block == 1 && dict == 4096 ? P - 3580 : 0;
    // Set by find as a side effect; callers copy it into kept at once, because the next find
    // overwrites it.
    int offset = 0;
    auto find = [&](int at) {
      int limit = last ? std::min(516, E - at) : 516;
      int best = 0;
      // Candidates lie at least 2 and at most dict - 1 positions back, so distance 1 is never
      // chosen; with >= a tie goes to the later, nearer candidate.
      for (int p = std::max({0, lowest_indexed, at - dict + 1}); p <= at - 2; ++p) {
        int length = 0;
        while (length < limit && in[p + length] == in[at + length]) ++length;
        if (length >= 2 && length >= best) {
          best = length;
          offset = at - p - 1;
          if (best == 516) break;
        }
      }
      return best;
    };
    while (P < E) {
      int length = find(P);
      int kept = offset;
      for (;;) {
        // A 2-byte match farther back than 256 bytes goes out as a literal instead.
        if (length == 0 || (length == 2 && kept >= 256)) {
          put_literal(in[P++]);
          break;
        }
        // Matches of 8 or more, and any match at the last position before E, are taken without
        // looking one position ahead.
        if (length >= 8 || P + 1 >= E) {
          put_match(length, kept + 1);
          P += length;
          break;
        }
        int next = find(P + 1);
        // The current match is kept unless the next position's is longer by 2 or more, or longer
        // by 1 while the current distance exceeds 129. E.g. length 3 at distance 200 followed by
        // length 4 emits a literal, then weighs the length-4 match.
        if (next <= length || (next == length + 1 && kept <= 128)) {
          put_match(length, kept + 1);
          P += length;
          break;
        }
        put_literal(in[P++]);
        length = next;
        kept = offset;
      }
    }
    if (last) break;
  }
  return out.finish();
}

EngineResult reference_expand(ReadCallback read, WriteCallback write, void* context) {
  uint8_t in[2048];
  uint16_t count = 2048;
  int in_count = read(context, in, count);
  if (in_count <= 4) return InputTooShort;
  // The dictionary byte is checked before the mode, so a stream bad in both reports BadDictSize.
  if (in[1] < 4 || in[1] > 6) return BadDictSize;
  if (in[0] > 1) return BadCodingMode;
  const bool text = in[0] == 1;
  const int dict_bits = in[1];
  unsigned bit_buffer = in[2];
  int bit_count = 0;
  int in_pos = 3;

  // Low 8 bits of bit_buffer: the next stream bits; bit_count more above.
  auto drop1 = [&]() -> bool {
    if (bit_count >= 1) {
      bit_buffer >>= 1;
      --bit_count;
      return true;
    }
    // With only the low 8 bits left, the next byte must arrive before any bit can be dropped, so a
    // token ending on a byte boundary needs the byte after it. count is reset because the callback
    // may change it.
    if (in_pos >= in_count) {
      count = 2048;
      in_count = read(context, in, count);
      if (in_count == 0) return false;
      in_pos = 0;
    }
    bit_buffer |= static_cast<unsigned>(in[in_pos++]) << 8;
    bit_buffer >>= 1;
    bit_count = 7;
    return true;
  };
  // A field of n bits, bit 0 first; false when the input ends inside it.
  auto take = [&](int n, unsigned& value) {
    value = 0;
    for (int i = 0; i < n; ++i) {
      value |= (bit_buffer & 1u) << i;
      if (!drop1()) return false;
    }
    return true;
  };
  // Same search as BitReader::code, but returns false both when input ends and when no code of up
  // to 16 bits matches.
  auto take_code = [&](auto& bits, auto& codes, int& index) {
    unsigned seen = 0;
    for (int length = 1; length <= 16; ++length) {
      seen |= (bit_buffer & 1u) << (length - 1);
      if (!drop1()) return false;
      for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == length && codes[i] == seen) {
          index = static_cast<int>(i);
          return true;
        }
      }
    }
    return false;
  };

  Bytes output;
  std::size_t written = 0;
  // Output is kept whole so matches can reach back, and written marks how much has been handed on.
  auto hand_on = [&](std::size_t n) {
    uint16_t c = static_cast<uint16_t>(n);
    write(context, output.data() + written, c);
    written += n;
  };
  EngineResult result = Ok;
  for (;;) {
    unsigned flag;
    if (!take(1, flag)) break;
    if (flag == 0) {
      unsigned byte;
      int index;
      if (text) {
        if (!take_code(TextLiteralBits, TextLiteralCodes, index)) break;
        byte = static_cast<unsigned>(index);
      } else if (!take(8, byte)) {
        break;
      }
      output.push_back(static_cast<uint8_t>(byte));
    } else {
      int i;
      unsigned extra;
      // An end or unknown code inside a literal or a length stops with Ok; only the distance part
      // reports InputEndedInMatch.
      if (!take_code(LengthCodeBits, LengthCodes, i) || !take(LengthExtraBits[i], extra)) break;
      int v = LengthBases[i] + static_cast<int>(extra);
      if (v == 517) break;
      int length = v + 2;
      int h;
      unsigned low;
      int low_bits = length == 2 ? 2 : dict_bits;
      if (!take_code(DistanceCodeBits, DistanceCodes, h) || !take(low_bits, low)) {
        result = InputEndedInMatch;
        break;
      }
      // Copying byte by byte lets a match overlap its own output, e.g. distance 1, length 4 after
      // 'a' adds "aaaa"; positions before the start give 0.
      long from = static_cast<long>(output.size()) - ((h << low_bits) | static_cast<int>(low)) - 1;
      for (int k = 0; k < length; ++k, ++from) output.push_back(from < 0 ? 0 : output[static_cast<std::size_t>(from)]);
    }
    // A token adds at most 518 bytes, so one 4096-byte write per token keeps the pending bytes
    // below 4096.
    if (output.size() - written >= 4096) hand_on(4096);
  }
  // The final write always happens, with 0 bytes if nothing is pending.
  hand_on(output.size() - written);
  return result;
}

std::vector<Token> read_tokens(const Bytes& stream) {
  // Uses the same field order as reference_expand, but reading past the end or meeting an unknown
  // code throws instead of stopping.
  BitReader in{stream};
  const bool text = stream.at(0) == 1;
  const int dict_bits = stream.at(1);
  std::vector<Token> tokens;
  for (;;) {
    if (in.take(1) == 0) {
      tokens.push_back(lit(text ? in.code(TextLiteralBits, TextLiteralCodes) : static_cast<int>(in.take(8))));
      continue;
    }
    int i = in.code(LengthCodeBits, LengthCodes);
    int v = LengthBases[i] + static_cast<int>(in.take(LengthExtraBits[i]));
    if (v == 517) break;
    int length = v + 2;
    int h = in.code(DistanceCodeBits, DistanceCodes);
    int low = length == 2 ? 2 : dict_bits;
    tokens.push_back(match(length, ((h << low) | static_cast<int>(in.take(low))) + 1));
  }
  return tokens;
}

}  // namespace engine_test
