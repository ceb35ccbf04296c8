// Whatever the compressor writes expands back to its input.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_io.h"
#include "reference.h"

namespace engine_test {
namespace {

using engine::Binary;
using engine::Text;

TEST(RoundTrip, GeneratedInputs) {
  const Shape shapes[] = {Shape::Random, Shape::TwoLetters, Shape::FourLetters,
                          Shape::Words,  Shape::Runs,       Shape::Periodic};
  // Around the block and output sizes, and long enough for several slides.
  const std::size_t sizes[] = {1, 2, 3, 515, 516, 517, 3579, 3580, 3581, 4095, 4096, 4097,
                               8191, 8192, 8193, 12288, 12289, 20000};
  uint32_t seed = 100;
  for (Shape shape : shapes) {
    for (std::size_t size : sizes) {
      for (engine::DictSize dict : {1024, 2048, 4096}) {
        for (engine::CodingMode mode : {Binary, Text}) {
          ++seed;
          if (size > 8193 && seed % 3 != 0) continue;  // the long ones in a sample
          SCOPED_TRACE(shape_name(shape) + ", size " + std::to_string(size) + ", dict " + std::to_string(dict) +
                       ", mode " + std::to_string(mode));
          Bytes input = generate(shape, size, seed);
          Outcome packed = compress(input, mode, dict, 1 + static_cast<int>(seed * 131 % 4096));
          ASSERT_EQ(packed.result, engine::Ok);
          Outcome unpacked = expand(packed.output, 1 + static_cast<int>(seed * 71 % 2048), 2048);
          ASSERT_EQ(unpacked.result, engine::Ok);
          ASSERT_EQ(unpacked.output, input);
        }
      }
    }
  }
}

// Long enough for the decoder's window to move down several times, also
// when the stream arrives a byte at a time.
TEST(RoundTrip, LongStreams) {
  struct Case {
    Shape shape;
    engine::CodingMode mode;
    std::size_t size;
  };
  const Case cases[] = {{Shape::Words, Text, 150000}, {Shape::Runs, Binary, 120000},
                        {Shape::FourLetters, Binary, 70001}, {Shape::Random, Text, 60000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(shape_name(c.shape));
    Bytes input = generate(c.shape, c.size, 77);
    Bytes stream = compress(input, c.mode, 4096).output;
    Outcome out = expand(stream);
    ASSERT_EQ(out.output, input);
    std::size_t writes = 0;
    for (const Call& call : out.calls) {
      if (call.kind != 'w') continue;
      ++writes;
      if (writes <= c.size / 4096) {
        EXPECT_EQ(call.count, 4096);
      }
    }
    EXPECT_EQ(writes, c.size / 4096 + 1);
    EXPECT_EQ(expand(stream, 1, 5).output, input);
  }
}

// Matches that reach from one block into the blocks before it, and runs
// longer than any match.
TEST(RoundTrip, MatchesAcrossBlockBorders) {
  Bytes input;
  Bytes phrase = generate(Shape::Random, 700, 1);
  for (int i = 0; i < 40; ++i) {
    input.insert(input.end(), phrase.begin(), phrase.end());
    input.insert(input.end(), 3 + i * 37 % 900, static_cast<uint8_t>(i));
    phrase[static_cast<std::size_t>(i * 13)] ^= 0x55;
  }
  for (engine::DictSize dict : {1024, 2048, 4096}) {
    SCOPED_TRACE(dict);
    Bytes stream = compress(input, Binary, dict).output;
    EXPECT_LT(stream.size(), input.size() / 2);
    EXPECT_EQ(expand(stream).output, input);
    EXPECT_EQ(stream, reference_compress(input, Binary, dict));
  }
}

// The work buffer's earlier contents and its alignment change nothing.
TEST(RoundTrip, AnyWorkBuffer) {
  Bytes input = generate(Shape::Words, 9000, 2);
  Bytes expected = compress(input, Text, 4096).output;
  std::vector<uint8_t> work(engine::WorkBufferSize + 1, 0xEE);
  Bytes other = generate(Shape::Random, 9000, 3);
  for (int offset : {0, 1}) {
    compress_in(work.data() + offset, other, Binary, 1024);
    EXPECT_EQ(compress_in(work.data() + offset, input, Text, 4096).output, expected);
    EXPECT_EQ(expand_in(work.data() + offset, expected).output, input);
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// A read callback that claims more bytes than it was asked for is held to
// the count it was asked for, in both directions; nothing outside the
// engine's buffers is touched (the sanitizer build checks that).
struct Boastful {
  int calls = 0;
  Bytes source;
  Bytes output;
};

uint16_t boastful_read(void* context, uint8_t* buffer, uint16_t& count) {
  Boastful& boastful = *static_cast<Boastful*>(context);
  if (boastful.calls++ == 3) return 0;
  std::size_t n = std::min<std::size_t>(count, boastful.source.size());
  std::copy(boastful.source.begin(), boastful.source.begin() + static_cast<long>(n), buffer);
  return 0xFFFF;
}

void collect(void* context, const uint8_t* buffer, uint16_t& count) {
  Bytes& output = static_cast<Boastful*>(context)->output;
  output.insert(output.end(), buffer, buffer + count);
}

TEST(Callbacks, ReadClaimingMoreThanAskedIsHeldToTheCount) {
  std::vector<uint8_t> work(engine::WorkBufferSize);
  Boastful boastful;
  boastful.source = generate(Shape::Words, 5000, 8);
  engine::CodingMode mode = Text;
  engine::DictSize dict = 4096;
  ASSERT_EQ(engine::compress_stream(boastful_read, collect, &boastful, work.data(), mode, dict), engine::Ok);
  // Three blocks of 4,096 bytes, each the first 4,096 source bytes.
  Bytes block(boastful.source.begin(), boastful.source.begin() + 4096);
  Bytes expected = block;
  expected.insert(expected.end(), block.begin(), block.end());
  expected.insert(expected.end(), block.begin(), block.end());
  EXPECT_EQ(expand(boastful.output).output, expected);

  // A stream without its end marker, so that decoding runs on to the end of
  // whatever the callback claims to have delivered.
  Bytes input = generate(Shape::Words, 3000, 9);
  boastful = Boastful();
  boastful.source = compress(input, engine::Binary, 4096).output;
  boastful.source.erase(boastful.source.end() - 3, boastful.source.end());
  std::fill(work.begin(), work.end(), 0);  // zeros beyond: literal after literal
  engine::EngineResult result = engine::expand_stream(boastful_read, collect, &boastful, work.data());
  EXPECT_TRUE(result == engine::Ok || result == engine::InputEndedInMatch);
  ASSERT_GE(boastful.output.size(), 2900u);
  EXPECT_TRUE(std::equal(input.begin(), input.begin() + 2900, boastful.output.begin()));
}

}  // namespace
}  // namespace engine_test
