// vorlux-stream: codes one raw stream between two files through the engine.
//
//   vorlux-stream -c [-t|-b] [-d 1024|2048|4096] IN OUT   compress
//   vorlux-stream -x IN OUT                               expand
//
// A developer's tool for looking at single streams, outside the archiver's
// dialogue; it works on host files directly.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace {

const char* const Usage =
    "usage: vorlux-stream -c [-t|-b] [-d 1024|2048|4096] IN OUT   compress IN into the stream OUT\n"
    "       vorlux-stream -x IN OUT                               expand the stream IN into OUT\n"
    "  -t  text coding of literals     -b  binary coding (default)\n"
    "  -d  dictionary size (default 4096)\n";

// The two files and what the callbacks learn about them, handed to them as
// the engine's context.
struct Streams {
  // Filled by main before either engine call; the engine only ever sees it as the opaque context
  // pointer.
  std::FILE* input_file = nullptr;
  std::FILE* output_file = nullptr;
  // Counts every byte handed to the engine, summed over all read calls, so it ends as the input's
  // total size.
  long long bytes_read = 0;
  // Up to the first four bytes of the whole input, kept for is_empty_stream.
  uint8_t first_bytes[4] = {};
  bool read_failed = false;
  bool write_failed = false;
};

// Returns the number of bytes actually read. A short count is only a failure when ferror says so;
// at the end of the file it is the normal last read.
uint16_t read_file(void* context, uint8_t* buffer, uint16_t& count) {
  Streams& streams = *static_cast<Streams*>(context);
  std::size_t n = std::fread(buffer, 1, count, streams.input_file);
  if (n < count && std::ferror(streams.input_file)) streams.read_failed = true;
  // Copies only bytes whose position in the whole input is below 4. For example, a first read of 2
  // bytes fills slots 0 and 1, and a next read of 10 fills slots 2 and 3 from its buffer[0] and
  // buffer[1].
  for (std::size_t i = 0; i < n && streams.bytes_read + static_cast<long long>(i) < 4; ++i)
    streams.first_bytes[streams.bytes_read + static_cast<long long>(i)] = buffer[i];
  streams.bytes_read += static_cast<long long>(n);
  return static_cast<uint16_t>(n);
}

// Returns nothing, so the engine cannot see a failed write. write_failed is only checked after the
// engine returns.
void write_file(void* context, const uint8_t* buffer, uint16_t& count) {
  Streams& streams = *static_cast<Streams*>(context);
  if (count > 0 && std::fwrite(buffer, 1, count, streams.output_file) != count) streams.write_failed = true;
}

const char* describe(engine::EngineResult result) {
  switch (result) {
    case engine::Ok: return "Ok";
    case engine::BadDictSize: return "BadDictSize: the stream's dictionary size byte is not 4, 5 or 6";
    case engine::BadCodingMode: return "BadCodingMode: the stream's coding byte is not 0 or 1";
    case engine::InputTooShort: return "InputTooShort: the stream is too short to hold any token";
    case engine::InputEndedInMatch: return "InputEndedInMatch: the stream ends inside a match";
  }
  return "unknown result";
}

int fail(const std::string& message) {
  std::fprintf(stderr, "vorlux-stream: %s\n", message.c_str());
  return 1;
}

int usage() {
  std::fputs(Usage, stderr);
  return 1;
}

// The stream of an empty input: a valid header and the end marker alone.
bool is_empty_stream(const Streams& streams) {
  const uint8_t* first = streams.first_bytes;
  // True only when the whole input was exactly four bytes, with a coding byte of 0 or 1 and a
  // dict_bits byte of 4 to 6, followed by 0x01 0xFF.
  return streams.bytes_read == 4 && first[0] <= 1 && first[1] >= 4 && first[1] <= 6 && first[2] == 0x01 &&
         first[3] == 0xFF;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();

  bool compressing;
  if (args[0] == "-c") {
    compressing = true;
  } else if (args[0] == "-x") {
    compressing = false;
  } else {
    return usage();
  }
  engine::CodingMode mode = engine::Binary;
  engine::DictSize dict = 4096;
  std::vector<std::string> files;
  // -t, -b and -d are options only with -c. With -x they reach the dash test and give the usage
  // text. A lone "-" counts as a file name, since it must be longer than one character to be
  // rejected.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (compressing && arg == "-t") {
      mode = engine::Text;
    } else if (compressing && arg == "-b") {
      mode = engine::Binary;
    } else if (compressing && arg == "-d") {
      if (++i == args.size()) return usage();
      const std::string& value = args[i];
      if (value == "1024" || value == "2048" || value == "4096") {
        // stoi cannot throw here: value is one of the three strings checked just above.
        dict = static_cast<engine::DictSize>(std::stoi(value));
      } else {
        return fail("dictionary size must be 1024, 2048 or 4096, not " + value);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage();
    } else {
      files.push_back(arg);
    }
  }
  // The first name is always IN and the second OUT, whatever options come between them.
  if (files.size() != 2) return usage();

  Streams streams;
  streams.input_file = std::fopen(files[0].c_str(), "rb");
  if (streams.input_file == nullptr) return fail("cannot open " + files[0] + ": " + std::strerror(errno));
  streams.output_file = std::fopen(files[1].c_str(), "wb");
  if (streams.output_file == nullptr) return fail("cannot create " + files[1] + ": " + std::strerror(errno));

  static uint8_t work_buffer[engine::WorkBufferSize];
  engine::EngineResult result = compressing
                                    ? engine::compress_stream(read_file, write_file, &streams, work_buffer, mode, dict)
                                    : engine::expand_stream(read_file, write_file, &streams, work_buffer);
  std::fclose(streams.input_file);
  // Closing flushes buffered output, so a failed close is reported as a failed write.
  if (std::fclose(streams.output_file) != 0) streams.write_failed = true;

  // Read and write failures are reported ahead of the engine's result.
  if (streams.read_failed) return fail("cannot read " + files[0]);
  if (streams.write_failed) return fail("cannot write " + files[1]);
  // For such a four-byte input, InputTooShort counts as success, with exit code 0.
  if (result == engine::InputTooShort && is_empty_stream(streams)) return 0;
  if (result != engine::Ok) return fail(describe(result));
  return 0;
}
