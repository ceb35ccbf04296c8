#include <gtest/gtest.h>

#include "engine_io.h"
#include "reference.h"

namespace engine_test {
namespace {

using engine::Binary;
using engine::Text;

struct WorkedStream {
  const char* name;
  Bytes input;
  engine::CodingMode mode;
  engine::DictSize dict;
  const char* stream;
};

TEST(Compress, WorkedStreams) {
  const WorkedStream cases[] = {
      {"empty, binary", {}, Binary, 4096, "00 06 01 FF"},
      {"empty, text", {}, Text, 4096, "01 06 01 FF"},
      {"two literals", repeat("AB", 1), Binary, 4096, "00 06 82 08 05 FC 03"},
      {"length 2 at distance 2, text", repeat("AB", 2), Text, 4096, "01 06 62 D4 BD 80 7F"},
      {"five a, binary", repeat("a", 5), Binary, 4096, "00 06 C2 84 FD 20 E0 1F"},
      {"five a, text, 1024", repeat("a", 5), Text, 1024, "01 04 8E F3 23 E0 1F"},
      {"ten a", repeat("a", 10), Binary, 4096, "00 06 C2 84 E5 83 80 7F"},
      {"600 a: no match beyond 516", repeat("a", 600), Binary, 4096, "00 06 C2 84 05 F0 1F 04 95 83 80 7F"},
      {"abc four times", repeat("abc", 4), Binary, 4096, "00 06 C2 88 19 4B 17 02 FE 01"},
      {"abc four times, text, 1024", repeat("abc", 4), Text, 1024, "01 04 0E 93 91 2E 01 FF"},
  };
  for (const WorkedStream& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = compress(c.input, c.mode, c.dict);
    EXPECT_EQ(out.result, engine::Ok);
    EXPECT_EQ(to_hex(out.output), c.stream);
  }
}

TEST(Compress, RejectsBadParametersBeforeAnyCall) {
  Outcome dict = compress(repeat("x", 10), static_cast<engine::CodingMode>(5), 8192);
  EXPECT_EQ(dict.result, engine::BadDictSize);
  EXPECT_TRUE(dict.calls.empty());
  Outcome mode = compress(repeat("x", 10), static_cast<engine::CodingMode>(2), 2048);
  EXPECT_EQ(mode.result, engine::BadCodingMode);
  EXPECT_TRUE(mode.calls.empty());
}

// Reads ask for the rest of the 4,096-byte block until it is full or the
// callback answers 0, which happens exactly once. Short streams go out in
// one write.
TEST(Compress, CallPatterns) {
  Bytes one_block = repeat("abc", 1366);
  one_block.resize(4096);
  struct Case {
    const char* name;
    Bytes input;
    int max_delivery;
    const char* reads;
  };
  const Case cases[] = {
      {"empty input", {}, 4096, "read 4096->0; "},
      {"ten bytes", repeat("a", 10), 4096, "read 4096->10; read 4086->0; "},
      // The look-ahead the first block left is coded in a last block without new bytes.
      {"exactly one block", one_block, 4096, "read 4096->4096; read 4096->0; "},
      {"deliveries of at most 1,000 bytes", generate(Shape::Words, 5000, 1), 1000,
       "read 4096->1000; read 3096->1000; read 2096->1000; read 1096->1000; read 96->96; "
       "read 4096->904; read 3192->0; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome out = compress(c.input, Binary, 4096, c.max_delivery);
    Bytes expected = reference_compress(c.input, Binary, 4096);
    EXPECT_EQ(describe(out.calls), c.reads + ("write " + std::to_string(expected.size()) + "; "));
    EXPECT_EQ(out.output, expected);
  }
}

TEST(Compress, ShortDeliveriesGiveTheSameStream) {
  Bytes input = generate(Shape::Words, 13000, 7);
  Outcome full = compress(input, Text, 4096);
  for (int most : {1, 999, 1000, 4095}) {
    SCOPED_TRACE(most);
    EXPECT_EQ(compress(input, Text, 4096, most).output, full.output);
  }
}

// Output goes out in blocks of 2,048 bytes and one last call with the rest.
// The rest is 0 when the end marker completes the last byte of a full block;
// when it leaves a partial byte that completes the block, the last call
// carries the whole block. The two inputs are beginnings of random bytes
// whose streams are exactly one block long, one of each kind (found once by
// trying seeds and lengths; the checks below say they still are).
TEST(Compress, OutputBlocks) {
  struct Case {
    uint32_t seed;
    std::size_t size;
    bool ends_on_byte;  // the end marker's eight 1 bits fill the last byte (0xFF)
    const char* writes;
  };
  const Case cases[] = {
      {2, 1408, false, "write 2048; "},
      {30, 1395, true, "write 2048; write 0; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " + std::to_string(c.size) + " bytes");
    Bytes input = generate(Shape::Random, 1600, c.seed);
    input.resize(c.size);
    Outcome out = compress(input, Text, 4096);
    ASSERT_EQ(out.output.size(), 2048u);
    ASSERT_EQ(out.output.back() == 0xFF, c.ends_on_byte);
    std::string calls = describe(out.calls);
    EXPECT_EQ(calls.substr(calls.find("write")), c.writes);
  }

  Outcome big = compress(generate(Shape::Random, 9000, 4), Binary, 4096);
  EXPECT_EQ(describe(big.calls).substr(0, 28), "read 4096->4096; write 2048;");
  for (std::size_t i = 0; i + 1 < big.calls.size(); ++i)
    if (big.calls[i].kind == 'w') {
      EXPECT_EQ(big.calls[i].count, 2048);
    }
  EXPECT_EQ(big.calls.back().kind, 'w');
}

std::vector<Token> tail(const Bytes& stream, std::size_t count) {
  std::vector<Token> tokens = read_tokens(stream);
  return {tokens.end() - static_cast<long>(std::min(count, tokens.size())), tokens.end()};
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `count` bytes counting up from `first`: no two-byte sequence repeats.
Bytes ramp(int first, int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

TEST(Compress, DistanceLimits) {
  // A length-2 match reaches 256 bytes back, no further.
  Bytes others;
  for (int b = 0; b < 256; ++b)
    if (b != 'a' && b != 'b') others.push_back(static_cast<uint8_t>(b));
  Bytes near = concat({repeat("ab", 1), others, repeat("ab", 1)});
  EXPECT_EQ(tail(compress(near, Binary, 4096).output, 1), (std::vector<Token>{match(2, 256)}));
  Bytes far = concat({repeat("ab", 1), others, Bytes{0}, repeat("ab", 1)});
  EXPECT_EQ(tail(compress(far, Binary, 4096).output, 2), (std::vector<Token>{lit('a'), lit('b')}));

  // A longer match reaches DictSize - 1 back.
  Bytes reach = concat({repeat("xyz", 1), ramp(0x80, 100), ramp(0x80, 100), ramp(0x80, 100), ramp(0x80, 100),
                        ramp(0x80, 100), ramp(0x80, 100), ramp(0x80, 100), ramp(0x80, 100), ramp(0x80, 100),
                        ramp(0x80, 100), ramp(0x80, 20), repeat("xyz", 1)});
  ASSERT_EQ(reach.size(), 1026u);
  EXPECT_EQ(tail(compress(reach, Binary, 1024).output, 1), (std::vector<Token>{match(3, 1023)}));
  reach.insert(reach.begin() + 3, 0x01);
  EXPECT_EQ(tail(compress(reach, Binary, 1024).output, 3), (std::vector<Token>{lit('x'), lit('y'), lit('z')}));
}

// A short match gives way to a match one byte later that is two bytes longer,
// or one byte longer when the short one reaches back more than 129 bytes.
TEST(Compress, LookAheadRule) {
  for (int gap : {125, 131}) {
    SCOPED_TRACE(gap);
    Bytes input = concat({repeat("bcdeR", 1), ramp(1, 10), repeat("abcS", 1), ramp(0x70, gap), repeat("abcdeT", 1)});
    std::vector<Token> expected = gap == 125 ? std::vector<Token>{match(3, 129), match(2, 145), lit('T')}
                                             : std::vector<Token>{lit('a'), match(4, 151), lit('T')};
    EXPECT_EQ(tail(compress(input, Binary, 4096).output, 3), expected);
  }
  // Eight bytes or more go out without a second search, even when a longer
  // match begins one byte later.
  Bytes input = concat({repeat("bcdefghijklQ", 1), ramp(1, 10), repeat("abcdefghiS", 1), ramp(0x70, 20),
                        repeat("abcdefghijklT", 1)});
  EXPECT_EQ(tail(compress(input, Binary, 4096).output, 3), (std::vector<Token>{match(9, 30), match(3, 53), lit('T')}));
}

// The first block's last match can run past its end; in the second block of
// a 4096-byte dictionary as many first input bytes are no longer indexed.
TEST(Compress, SecondBlockIndexStartsBehindTheOverrun) {
  Bytes input = concat({repeat("0123456789", 1), repeat("a", 3690), repeat("0123456789", 1), repeat("b", 1000)});
  std::vector<Token> tokens = read_tokens(compress(input, Binary, 4096).output);
  int position = 0;
  int overrun = 0;
  for (const Token& token : tokens) {
    int end = position + (token.literal >= 0 ? 1 : token.length);
    if (position < 3580 && end > 3580) overrun = end - 3580;
    position = end;
  }
  ASSERT_GT(overrun, 10);
  std::vector<Token> digits;
  position = 0;
  for (const Token& token : tokens) {
    if (position >= 3700 && position < 3710) digits.push_back(token);
    position += token.literal >= 0 ? 1 : token.length;
  }
  EXPECT_EQ(digits,
            (std::vector<Token>{lit('0'), lit('1'), lit('2'), lit('3'), lit('4'), lit('5'), lit('6'), lit('7'),
                                lit('8'), lit('9')}));
  EXPECT_EQ(compress(input, Binary, 4096).output, reference_compress(input, Binary, 4096));
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// The engine's index, border skipping and word compares choose exactly the
// matches a plain comparison with every candidate chooses.
TEST(Compress, ChoosesWhatThePlainSearchChooses) {
  const Shape shapes[] = {Shape::Random, Shape::TwoLetters, Shape::FourLetters,
                          Shape::Words,  Shape::Runs,       Shape::Periodic};
  const std::size_t sizes[] = {3581, 4095, 4096, 4097, 8191, 8192, 8193, 8708, 9300};
  uint32_t seed = 0;
  for (Shape shape : shapes) {
    for (engine::DictSize dict : {1024, 2048, 4096}) {
      ++seed;
      std::size_t size = sizes[seed % std::size(sizes)];
      engine::CodingMode mode = seed % 2 ? Text : Binary;
      SCOPED_TRACE(shape_name(shape) + ", dict " + std::to_string(dict) + ", size " + std::to_string(size));
      Bytes input = generate(shape, size, seed);
      ASSERT_EQ(compress(input, mode, dict).output, reference_compress(input, mode, dict));
    }
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Runs of one byte value are searched run by run rather than position by
// position, and a match of 516 bytes goes to the farthest candidate, found
// by a scan of its own. Inputs made of runs and long repeats, against the
// plain search.
Bytes runs_of(uint32_t seed, std::size_t size, int shortest, int longest, const std::string& after) {
  Bytes bytes;
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  while (bytes.size() < size) {
    bytes.insert(bytes.end(), static_cast<std::size_t>(shortest + static_cast<int>(next() % (longest - shortest + 1))), 0);
    bytes.push_back(static_cast<uint8_t>(after[next() % after.size()]));
  }
  bytes.resize(size);
  return bytes;
}

TEST(Compress, RunsAndLongRepeatsChooseWhatThePlainSearchChooses) {
  struct Case {
    const char* name;
    Bytes input;
  };
  Bytes period_with_run;
  while (period_with_run.size() < 9000) {
    const std::string part = period_with_run.size() < 3000 ? "aaaaaaab" : "aaaaaaaaaaaaabc";
    period_with_run.insert(period_with_run.end(), part.begin(), part.end());
  }
  Bytes long_runs = runs_of(5, 12000, 300, 1400, "xy");
  long_runs.insert(long_runs.begin() + 5000, 4, 'x');
  const Case cases[] = {
      // Many runs end in the same byte: ties between equally long runs.
      {"short runs, two bytes after them", runs_of(1, 12000, 1, 12, "\x01\x02")},
      {"short runs, one byte after them", runs_of(2, 12000, 2, 6, "\x01")},
      {"runs around the look-ahead threshold", runs_of(3, 12000, 5, 20, "\x01\x02\x03")},
      // Runs longer than any match, and runs that reach past the dictionary.
      {"long runs", long_runs},
      {"runs of 500 to 530", runs_of(6, 12000, 500, 530, "\x01\x01\x02")},
      // Repeats of 516 bytes and more: the farthest candidate wins.
      {"a period with a run in it", period_with_run},
      {"one long repeat", concat({generate(Shape::Random, 3000, 4), generate(Shape::Random, 3000, 4),
                                  repeat("q", 2000), generate(Shape::Random, 3000, 4)})},
  };
  for (const Case& c : cases) {
    for (engine::DictSize dict : {1024, 2048, 4096}) {
      SCOPED_TRACE(std::string(c.name) + ", dict " + std::to_string(dict));
      ASSERT_EQ(compress(c.input, Binary, dict).output, reference_compress(c.input, Binary, dict));
    }
  }
}

// The window before the first input byte holds what an earlier call left
// there, or whatever the work buffer held. An input that begins with a run
// of the byte left there must not take that byte for part of its run.
TEST(Compress, RunAtTheStartAfterAnEarlierCallWithTheSameByte) {
  std::vector<uint8_t> work(engine::WorkBufferSize);
  for (const std::string& c : {std::string("a"), std::string("\xff")}) {
    Bytes input = concat({repeat(c, 40), repeat("b", 1), repeat(c, 3), repeat("d", 1), repeat(c, 41),
                          repeat("b", 1), generate(Shape::Runs, 5000, 9)});
    // The same with the first block's input ending in a run that the second
    // block's first positions continue.
    Bytes across = concat({repeat(c, 5), generate(Shape::Words, 3565, 3), repeat(c, 700),
                           generate(Shape::Words, 2000, 4)});
    for (engine::DictSize dict : {1024, 2048, 4096}) {
      for (const Bytes* in : {&input, &across}) {
        SCOPED_TRACE("byte " + std::to_string(static_cast<uint8_t>(c[0])) + ", dict " + std::to_string(dict) +
                     (in == &input ? ", run at the start" : ", run across the first block"));
        if (c == "a") {
          compress_in(work.data(), repeat(c, 20000), Binary, dict);
        } else {
          std::fill(work.begin(), work.end(), 0xFF);
        }
        EXPECT_EQ(compress_in(work.data(), *in, Binary, dict).output, reference_compress(*in, Binary, dict));
      }
    }
  }
}

}  // namespace
}  // namespace engine_test
