// vorlux-stream on real files.
#include <gtest/gtest.h>

#include "engine_io.h"
#include "reference.h"
#include "support/process_runner.h"

namespace engine_test {
namespace {

using support::RunResult;
using support::TempDir;

// Runs the built stream tool with the given arguments and returns its exit status together with
// what it wrote to its output and error streams.
RunResult tool(const std::vector<std::string>& arguments) {
  return support::run_program(VORLUX_STREAM_BINARY, {arguments, "", "", -1});
}

TEST(StreamTool, CompressesAndExpands) {
  TempDir dir;
  Bytes input = generate(Shape::Words, 30000, 4);
  std::string in = dir.write("in.txt", text_of(input));
  struct Case {
    std::vector<std::string> options;
    engine::CodingMode mode;
    engine::DictSize dict;
  };
  const Case cases[] = {
      {{}, engine::Binary, 4096},
      {{"-t"}, engine::Text, 4096},
      {{"-b", "-d", "1024"}, engine::Binary, 1024},
      {{"-t", "-d", "2048"}, engine::Text, 2048},
  };
  // Each case must write exactly the bytes that the library's compress gives for the same mode and
  // dictionary size. The first case, with no options, therefore fixes the defaults as Binary and
  // 4096.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-c"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in, dir / "packed"});
    RunResult packed = tool(args);
    ASSERT_EQ(packed.status, 0) << packed.errors;
    EXPECT_EQ(dir.read("packed"), text_of(compress(input, c.mode, c.dict).output));
    // Expansion is given no mode or size, so it must take both from the stream's leading bytes;
    // BadUsage shows that -x together with -t is rejected.
    RunResult unpacked = tool({"-x", dir / "packed", dir / "out"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.errors;
    EXPECT_EQ(dir.read("out"), text_of(input));
  }
}

TEST(StreamTool, EmptyInput) {
  TempDir dir;
  std::string in = dir.write("empty", "");
  ASSERT_EQ(tool({"-c", "-t", in, dir / "packed"}).status, 0);
  // Even with no tokens, the stream is four bytes long. It begins with the coding byte 01 for -t
  // and a dictionary byte from the allowed 4, 5 or 6.
  EXPECT_EQ(dir.read("packed"), text_of(from_hex("01 06 01 FF")));
  RunResult out = tool({"-x", dir / "packed", dir / "out"});
  EXPECT_EQ(out.status, 0) << out.errors;
  EXPECT_EQ(dir.read("out"), "");
}

// A failed expansion names the result, exits with 1 and keeps what was decoded.
TEST(StreamTool, Failures) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string stream;
    std::string errors;
    std::string output;
  };
  // The expected output is what was decoded before the failure: one byte when the stream is cut
  // inside a distance, and nothing when the header itself is rejected.
  const Case cases[] = {
      {"cut inside a distance", text_of(from_hex("00 06 C2 66 20")),
       "vorlux-stream: InputEndedInMatch: the stream ends inside a match\n", "a"},
      {"bad dictionary byte", text_of(from_hex("00 07 00 00 00")),
       "vorlux-stream: BadDictSize: the stream's dictionary size byte is not 4, 5 or 6\n", ""},
      {"bad coding byte", text_of(from_hex("03 06 00 00 00")),
       "vorlux-stream: BadCodingMode: the stream's coding byte is not 0 or 1\n", ""},
      {"too short", "abc", "vorlux-stream: InputTooShort: the stream is too short to hold any token\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string in = dir.write("damaged", c.stream);
    RunResult out = tool({"-x", in, dir / "out"});
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.errors, c.errors);
    // The output file is read after a failure too, so the tool must create it and leave partial
    // results in it.
    EXPECT_EQ(dir.read("out"), c.output);
  }
}

TEST(StreamTool, BadUsage) {
  TempDir dir;
  std::string in = dir.write("in", "x");
  const std::vector<std::vector<std::string>> bad = {
      {}, {"-c", in}, {"-c", "-q", in, dir / "o"}, {"-x", "-t", in, dir / "o"}, {"-c", in, dir / "o", "-d"},
      {"-z", in, dir / "o"}};
  // rfind at position 0 is a starts-with test: every malformed command line, whether it has
  // missing operands, an unknown option, -t with -x, or -d without a value, must print the usage
  // line.
  for (const auto& args : bad) {
    RunResult out = tool(args);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.errors.rfind("usage: vorlux-stream -c", 0), 0u) << out.errors;
  }
  // A well-formed -d with an unsupported size gets its own message instead of the usage line.
  RunResult dict = tool({"-c", "-d", "8192", in, dir / "o"});
  EXPECT_EQ(dict.status, 1);
  EXPECT_EQ(dict.errors, "vorlux-stream: dictionary size must be 1024, 2048 or 4096, not 8192\n");
  RunResult missing = tool({"-x", dir / "missing", dir / "o"});
  EXPECT_EQ(missing.status, 1);
  // The message ends with the system's text for the failed open, here the one for a missing file.
  EXPECT_EQ(missing.errors, "vorlux-stream: cannot open " + (dir / "missing") + ": No such file or directory\n");
}

}  // namespace
}  // namespace engine_test
