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

// The engine's callbacks carry no context; the tool has one of each file.
std::FILE* input_file = nullptr;
std::FILE* output_file = nullptr;
long long bytes_read = 0;
uint8_t first_bytes[4];
bool read_failed = false;
bool write_failed = false;

uint16_t read_file(uint8_t* buffer, uint16_t& count) {
  std::size_t n = std::fread(buffer, 1, count, input_file);
  if (n < count && std::ferror(input_file)) read_failed = true;
  for (std::size_t i = 0; i < n && bytes_read + static_cast<long long>(i) < 4; ++i)
    first_bytes[bytes_read + static_cast<long long>(i)] = buffer[i];
  bytes_read += static_cast<long long>(n);
  return static_cast<uint16_t>(n);
}

void write_file(const uint8_t* buffer, uint16_t& count) {
  if (count > 0 && std::fwrite(buffer, 1, count, output_file) != count) write_failed = true;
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
bool is_empty_stream() {
  return bytes_read == 4 && first_bytes[0] <= 1 && first_bytes[1] >= 4 && first_bytes[1] <= 6 &&
         first_bytes[2] == 0x01 && first_bytes[3] == 0xFF;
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
  if (files.size() != 2) return usage();

  input_file = std::fopen(files[0].c_str(), "rb");
  if (input_file == nullptr) return fail("cannot open " + files[0] + ": " + std::strerror(errno));
  output_file = std::fopen(files[1].c_str(), "wb");
  if (output_file == nullptr) return fail("cannot create " + files[1] + ": " + std::strerror(errno));

  static uint8_t work_buffer[engine::WorkBufferSize];
  engine::EngineResult result = compressing
                                    ? engine::compress_stream(read_file, write_file, work_buffer, mode, dict)
                                    : engine::expand_stream(read_file, write_file, work_buffer);
  std::fclose(input_file);
  if (std::fclose(output_file) != 0) write_failed = true;

  if (read_failed) return fail("cannot read " + files[0]);
  if (write_failed) return fail("cannot write " + files[1]);
  if (result == engine::InputTooShort && is_empty_stream()) return 0;
  if (result != engine::Ok) return fail(describe(result));
  return 0;
}
