// A plain, slow statement of what the compressor chooses, and a token
// reader for streams, both written straight from the format rules without
// the engine's indexes, tables or bit tricks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine_io.h"

namespace engine_test {

struct Token {
  int literal = -1;  // 0-255, or -1 for a match
  int length = 0;
  int distance = 0;
  bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Token& token);
Token lit(int byte);
Token match(int length, int distance);

// Writes any token sequence as a stream, also ones the compressor never
// chooses (distance 1, length 517 and 518) and damaged ones.
class StreamWriter {
 public:
  StreamWriter(engine::CodingMode mode, int dict_bits);
  StreamWriter& literal(int byte);
  StreamWriter& literals(const std::string& text);
  StreamWriter& match(int length, int distance);
  // Appends the end marker and completes the last byte.
  Bytes finish();
  Bytes bytes_so_far() const { return bytes_; }

 private:
  void put(unsigned value, int count);
  engine::CodingMode mode_;
  int dict_bits_;
  Bytes bytes_;
  int bit_ = 0;
};

// The stream the compressor must write for `input`: every candidate within
// reach compared byte by byte, in input positions rather than window ones.
Bytes reference_compress(const Bytes& input, engine::CodingMode mode, engine::DictSize dict);

// The decoder as plainly as it can be put: a 16-bit bit buffer that keeps
// one byte of look-ahead, every field taken one bit at a time, a read of
// 2,048 bytes whenever a byte is needed that has not been delivered, and
// output handed on in blocks of 4,096 bytes.
engine::EngineResult reference_expand(engine::ReadCallback read, engine::WriteCallback write, void* context);

// Splits a well-formed stream into its tokens (without the end marker).
std::vector<Token> read_tokens(const Bytes& stream);

// Inputs that stress the match search, made from a seed.
enum class Shape {
  Random,        // no structure at all
  TwoLetters,    // long matches with many borders
  FourLetters,   // many short matches
  Words,         // text-like: words, spaces, line ends
  Runs,          // long runs of a few byte values
  Periodic,      // a repeated pattern with rare changes
};
Bytes generate(Shape shape, std::size_t size, uint32_t seed);
std::string shape_name(Shape shape);

}  // namespace engine_test
