#include <gtest/gtest.h>

#include <algorithm>

#include "engine_io.h"
#include "reference.h"

namespace engine_test {
namespace {

using engine::Binary;
using engine::Text;

TEST(Expand, WorkedStreams) {
  struct Case {
    const char* stream;
    std::string output;
  };
  const Case cases[] = {
      {"00 06 82 08 05 FC 03", "AB"},
      {"00 06 C2 66 20 E0 1F", "aaaaa"},  // a match at distance 1 overlaps its source
      {"01 04 CE 0C 01 FF", "aaaaa"},
      {"01 06 62 D4 BD 80 7F", "ABAB"},
      {"00 06 C2 84 FD 20 E0 1F", "aaaaa"},
      {"01 04 8E F3 23 E0 1F", "aaaaa"},
      {"00 06 C2 84 E5 83 80 7F", std::string(10, 'a')},
      {"00 06 C2 84 05 F0 1F 04 95 83 80 7F", std::string(600, 'a')},
      {"00 06 C2 88 19 4B 17 02 FE 01", "abcabcabcabc"},
      {"01 04 0E 93 91 2E 01 FF", "abcabcabcabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Outcome out = expand(from_hex(c.stream));
    EXPECT_EQ(out.result, engine::Ok);
    EXPECT_EQ(text_of(out.output), c.output);
  }
}

// The header tests come in this order and leave the output untouched.
TEST(Expand, HeaderFailures) {
  struct Case {
    const char* stream;
    engine::EngineResult result;
  };
  const Case cases[] = {
      {"", engine::InputTooShort},
      {"00 06 01 FF", engine::InputTooShort},  // the stream of an empty input
      {"00 06 C2 66", engine::InputTooShort},
      {"02 07 00 00 00", engine::BadDictSize},
      {"02 06 00 00 00", engine::BadCodingMode},
      {"00 03 00 00 00", engine::BadDictSize},
      {"01 07 00 00 00", engine::BadDictSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Outcome out = expand(from_hex(c.stream));
    EXPECT_EQ(out.result, c.result);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0].kind, 'r');
    EXPECT_EQ(out.calls[0].count, 2048);
  }
  // Only four bytes in the first delivery, however long the stream.
  EXPECT_EQ(expand(from_hex("00 06 C2 66 20 E0 1F"), 2048, 4).result, engine::InputTooShort);
}

// A token counts once the byte after its last bit has arrived; the stream's
// own end is the end marker's case. An end inside a distance is reported.
TEST(Expand, CutOffStreams) {
  struct Case {
    const char* stream;
    engine::EngineResult result;
    std::string output;
  };
  const Case cases[] = {
      {"00 06 82 08 05", engine::Ok, "A"},              // inside the second literal's look-ahead
      {"00 06 82 08 05 FC", engine::Ok, "AB"},          // inside the end marker
      {"00 06 C2 66 20", engine::InputEndedInMatch, "a"},  // inside the distance
      {"00 06 C2 66 20 E0", engine::Ok, "aaaaa"},       // inside the end marker's length
      {"00 06 C2 66 20 E0 1F", engine::Ok, "aaaaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    Outcome out = expand(from_hex(c.stream));
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(text_of(out.output), c.output);
    EXPECT_EQ(out.calls.back().kind, 'w');
  }
}

// The result alone tells a whole stream from a cut one only inside a
// distance; how the stream ended tells every case apart.
TEST(Expand, StreamEndTellsWholeFromCutAndDamaged) {
  struct Case {
    const char* fault;
    const char* stream;
    engine::StreamEnd end;
  };
  const Case cases[] = {
      {"whole", "00 06 82 08 05 FC 03", engine::WholeStream},
      {"whole_text", "01 04 0E 93 91 2E 01 FF", engine::WholeStream},
      {"empty_input", "00 06 01 FF", engine::WholeStream},
      {"empty_input_text", "01 04 01 FF", engine::WholeStream},
      {"empty_input_bad_coding", "02 06 01 FF", engine::NoEndMarker},
      {"empty_input_bad_marker", "00 06 01 FE", engine::NoEndMarker},
      {"cut_inside_literal", "00 06 82 08 05", engine::NoEndMarker},
      {"cut_inside_end_marker", "00 06 82 08 05 FC", engine::NoEndMarker},
      {"cut_inside_distance", "00 06 C2 66 20", engine::NoEndMarker},
      {"byte_behind_end_marker", "00 06 82 08 05 FC 03 00", engine::EarlyEndMarker},
      {"bytes_behind_end_marker", "00 06 82 08 05 FC 03 11 22 33 44 55 66 77 88 99 AA BB", engine::EarlyEndMarker},
      {"bad_dictionary", "02 07 00 00 00", engine::NoEndMarker},
      {"too_short", "00 06 C2", engine::NoEndMarker},
  };
  alignas(16) static uint8_t work_buffer[engine::WorkBufferSize];
  for (const Case& c : cases) {
    for (int most : {1, 2048}) {
      SCOPED_TRACE(std::string(c.fault) + " deliveries up to " + std::to_string(most));
      expand_in(work_buffer, from_hex(c.stream), most, 2048);
      EXPECT_EQ(engine::stream_end(work_buffer), c.end);
    }
  }
  // A long stream cut anywhere has no end marker; with bytes behind it, an
  // early one.
  Bytes stream = compress(generate(Shape::Words, 30000, 3), Text, 4096).output;
  expand_in(work_buffer, stream);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::WholeStream);
  for (std::size_t cut = 5; cut < stream.size(); cut += 1 + cut / 7) {
    expand_in(work_buffer, Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
    ASSERT_EQ(engine::stream_end(work_buffer), engine::NoEndMarker) << cut;
  }
  Bytes longer = stream;
  longer.insert(longer.end(), 3000, 0x00);
  expand_in(work_buffer, longer);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::EarlyEndMarker);
}

// Reads of 2,048 bytes, the last answered 0, then the final write; output in
// 4,096-byte blocks and a last call with the rest, even when it is empty.
TEST(Expand, CallPatterns) {
  Outcome small = expand(from_hex("00 06 C2 84 E5 83 80 7F"));
  EXPECT_EQ(describe(small.calls), "read 2048->8; read 2048->0; write 10; ");

  Bytes block = StreamWriter(Binary, 6).literal('x').match(518, 1).match(518, 1).match(518, 1).match(518, 1)
                    .match(518, 1).match(518, 1).match(518, 1).match(469, 1).finish();
  Outcome exact = expand(block);
  EXPECT_EQ(exact.output, Bytes(4096, 'x'));
  EXPECT_EQ(describe(exact.calls), "read 2048->" + std::to_string(block.size()) + "; write 4096; read 2048->0; write 0; ");

  Bytes input = generate(Shape::Words, 20000, 5);
  Bytes stream = compress(input, Text, 4096).output;
  Outcome full = expand(stream);
  EXPECT_EQ(full.output, input);
  std::string writes;
  int reads = 0;
  for (const Call& call : full.calls) {
    if (call.kind == 'r') {
      EXPECT_EQ(call.count, 2048);
      ++reads;
    } else {
      writes += std::to_string(call.count) + " ";
    }
  }
  EXPECT_EQ(writes, "4096 4096 4096 4096 3616 ");
  EXPECT_EQ(reads, static_cast<int>(stream.size() / 2048) + 2);
  EXPECT_EQ(full.calls[full.calls.size() - 2], (Call{'r', 2048, 0}));

  // Deliveries of one byte after a first one of five give the same output
  // and the same writes.
  Outcome trickle = expand(stream, 1, 5);
  EXPECT_EQ(trickle.result, engine::Ok);
  EXPECT_EQ(trickle.output, input);
  std::string trickle_writes;
  for (const Call& call : trickle.calls)
    if (call.kind == 'w') trickle_writes += std::to_string(call.count) + " ";
  EXPECT_EQ(trickle_writes, writes);
  EXPECT_EQ(trickle.calls.size(), stream.size() - 5 + 2 + 5);
}

TEST(Expand, LongestMatches) {
  // 518 copies of the byte before.
  Outcome run = expand(StreamWriter(Binary, 6).literal('q').match(518, 1).finish());
  EXPECT_EQ(run.output, Bytes(519, 'q'));

  // A 518-byte match from the last position of a block runs 517 bytes past it.
  Bytes input(4095, 0);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 7 + i / 256);
  StreamWriter writer(Binary, 6);
  for (uint8_t b : input) writer.literal(b);
  Outcome out = expand(writer.match(518, 4000).literal('!').finish());
  Bytes expected = input;
  for (int k = 0; k < 518; ++k) expected.push_back(expected[expected.size() - 4000]);
  expected.push_back('!');
  EXPECT_EQ(out.output, expected);
  std::string writes;
  for (const Call& call : out.calls)
    if (call.kind == 'w') writes += std::to_string(call.count) + " ";
  EXPECT_EQ(writes, "4096 518 ");
}

TEST(Expand, DistancesOfEachDictionary) {
  for (int dict_bits : {4, 5, 6}) {
    int dict = 64 << dict_bits;
    SCOPED_TRACE(dict);
    Bytes input;
    for (int i = 0; i < dict; ++i) input.push_back(static_cast<uint8_t>(i ^ (i >> 8)));
    StreamWriter writer(Binary, dict_bits);
    for (uint8_t b : input) writer.literal(b);
    writer.match(3, dict).match(2, 256);  // the farthest of each kind
    Bytes expected = input;
    for (int k = 0; k < 3; ++k) expected.push_back(expected[expected.size() - static_cast<std::size_t>(dict)]);
    for (int k = 0; k < 2; ++k) expected.push_back(expected[expected.size() - 256]);
    EXPECT_EQ(expand(writer.finish()).output, expected);
  }
}

// All byte values once as text literals: every level of the text lookup.
TEST(Expand, EveryTextLiteral) {
  Bytes all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<uint8_t>(b));
  StreamWriter writer(Text, 6);
  for (uint8_t b : all) writer.literal(b);
  EXPECT_EQ(expand(writer.finish()).output, all);
}

// A damaged stream that points before its first byte finds zeros, whatever
// the work buffer held.
TEST(Expand, HistoryIsClearedForEveryCall) {
  std::vector<uint8_t> work(engine::WorkBufferSize, 0xAB);
  Bytes earlier = generate(Shape::Random, 6000, 9);
  EXPECT_EQ(expand_in(work.data(), compress_in(work.data(), earlier, Binary, 4096).output).output, earlier);
  Outcome out = expand_in(work.data(), StreamWriter(Binary, 6).match(5, 100).literal('z').match(4, 4096).finish());
  EXPECT_EQ(out.output, (Bytes{0, 0, 0, 0, 0, 'z', 0, 0, 0, 0}));
}

// Arbitrary bytes after a valid header: the decoder ends with a result code
// and stays inside its buffers (the sanitizer build checks that).
TEST(Expand, SurvivesArbitraryBytes) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Bytes stream = generate(Shape::Random, 5 + (seed * 97) % 6000, seed);
    stream[0] = static_cast<uint8_t>(seed % 2);
    stream[1] = static_cast<uint8_t>(4 + seed % 3);
    Outcome out = expand(stream, 1 + static_cast<int>(seed * 31) % 2048, 2048);
    ASSERT_TRUE(out.result == engine::Ok || out.result == engine::InputEndedInMatch) << seed;
    ASSERT_EQ(out.calls.back().kind, 'w');
  }
}

// Every cut of a valid stream decodes to a beginning of the input.
TEST(Expand, TruncatedStreamsGiveAPrefix) {
  for (engine::CodingMode mode : {Binary, Text}) {
    Bytes input = generate(mode == Text ? Shape::Words : Shape::FourLetters, 7000, 11);
    Bytes stream = compress(input, mode, 2048).output;
    for (std::size_t cut = 5; cut < stream.size(); cut += 1 + cut / 40) {
      Outcome out = expand(Bytes(stream.begin(), stream.begin() + static_cast<long>(cut)));
      ASSERT_TRUE(out.result == engine::Ok || out.result == engine::InputEndedInMatch);
      ASSERT_LE(out.output.size(), input.size());
      ASSERT_TRUE(std::equal(out.output.begin(), out.output.end(), input.begin())) << cut;
    }
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// Every read and write, in number, size and order, is what the plain
// decoder makes: for valid, cut and damaged streams, with deliveries of any
// size.
TEST(Expand, CallsAreThoseOfThePlainDecoder) {
  for (uint32_t seed = 0; seed < 120; ++seed) {
    Bytes stream;
    const Shape shape = seed % 3 == 0 ? Shape::Words : seed % 3 == 1 ? Shape::Runs : Shape::FourLetters;
    Bytes input = generate(shape, 3000 + seed * 211 % 30000, seed);
    stream = compress(input, seed % 2 ? engine::Text : engine::Binary, static_cast<engine::DictSize>(1024 << (seed % 3)))
                 .output;
    if (seed % 4 == 1) stream.resize(5 + seed * 37 % (stream.size() - 5));   // cut anywhere
    if (seed % 4 == 2) stream[5 + seed * 53 % (stream.size() - 5)] ^= 0x24;  // damaged
    if (seed % 4 == 3) {                                                    // arbitrary bytes
      Bytes noise = generate(Shape::Random, stream.size(), seed + 1000);
      std::copy(noise.begin() + 2, noise.end(), stream.begin() + 2);
    }
    int most = seed % 5 == 0 ? 1 : 1 + static_cast<int>(seed * 389 % 2048);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", deliveries up to " + std::to_string(most));
    Outcome engine_run = expand(stream, most, seed % 2 ? 2048 : 5);
    Outcome plain = run_coder(reference_expand, stream, most, seed % 2 ? 2048 : 5);
    ASSERT_EQ(engine_run.result, plain.result);
    ASSERT_EQ(engine_run.output, plain.output);
    ASSERT_EQ(describe(engine_run.calls), describe(plain.calls));
  }
}

}  // namespace
}  // namespace engine_test

namespace engine_test {
namespace {

// How long the stream was, read back from the decoder, for whole streams of
// every coding and dictionary, also with other bytes behind them: a reader
// without a catalog finds the next stream's first byte by it.
TEST(StreamFacts, LengthOfWholeStreamsWithAndWithoutBytesBehind) {
  alignas(16) static uint8_t work_buffer[engine::WorkBufferSize];
  for (engine::CodingMode mode : {Binary, Text}) {
    for (engine::DictSize dict : {1024, 2048, 4096}) {
      for (std::size_t size : {0u, 1u, 700u, 9000u}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(dict) + " " + std::to_string(size));
        Bytes stream = compress(generate(mode == Text ? Shape::Words : Shape::Random, size, 5), mode, dict).output;
        for (std::size_t behind : {0u, 1u, 5000u}) {
          Bytes bytes = stream;
          bytes.insert(bytes.end(), behind, 0x5A);
          expand_in(work_buffer, bytes);
          engine::StreamFacts facts = engine::stream_facts(work_buffer);
          EXPECT_EQ(facts.length, stream.size()) << behind;
          EXPECT_TRUE(facts.padding_clean);
          EXPECT_FALSE(facts.reaches_before_start);
        }
      }
    }
  }
}

// The faults a stream without a catalog is checked for: no end marker, 1
// bits behind it, a match before the first byte. A probe stops at such a
// match and hands on nothing.
TEST(StreamFacts, FaultsOfBytesThatAreNoSoundStream) {
  alignas(16) static uint8_t work_buffer[engine::WorkBufferSize];
  Bytes sound = StreamWriter(Binary, 6).literal('a').match(5, 1).finish();  // ends 3 bits into a byte
  expand_in(work_buffer, sound);
  EXPECT_TRUE(engine::stream_facts(work_buffer).padding_clean);
  Bytes dirty = sound;
  dirty.back() = static_cast<uint8_t>(dirty.back() | 0x80);
  expand_in(work_buffer, dirty);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::WholeStream);
  EXPECT_FALSE(engine::stream_facts(work_buffer).padding_clean);

  Bytes before = StreamWriter(Binary, 6).literal('z').match(4, 100).literal('y').finish();
  expand_in(work_buffer, before);
  EXPECT_TRUE(engine::stream_facts(work_buffer).reaches_before_start);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::WholeStream);

  struct Feed {
    const Bytes* bytes;
    std::size_t at = 0;
    int writes = 0;
  } feed{&before};
  auto read = [](void* context, uint8_t* buffer, uint16_t& count) -> uint16_t {
    auto* f = static_cast<Feed*>(context);
    std::size_t n = std::min<std::size_t>(count, f->bytes->size() - f->at);
    std::copy_n(f->bytes->begin() + static_cast<long>(f->at), n, buffer);
    f->at += n;
    return static_cast<uint16_t>(n);
  };
  engine::probe_stream(read, &feed, work_buffer);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::NoEndMarker);
  EXPECT_TRUE(engine::stream_facts(work_buffer).reaches_before_start);
  feed = Feed{&sound};
  engine::probe_stream(read, &feed, work_buffer);
  EXPECT_EQ(engine::stream_end(work_buffer), engine::WholeStream);
  EXPECT_EQ(engine::stream_facts(work_buffer).length, sound.size());

  Bytes cut(sound.begin(), sound.end() - 1);
  expand_in(work_buffer, cut);
  EXPECT_EQ(engine::stream_facts(work_buffer).length, 0u);
}

}  // namespace
}  // namespace engine_test
