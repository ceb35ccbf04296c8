// The compression engine's call contract.
//
// The engine knows no files: compress_stream and expand_stream pull bytes
// through a ReadCallback, push bytes through a WriteCallback and keep all
// their state in the caller's WorkBuffer. Neither allocates. The context
// pointer the caller passes is handed back to every callback untouched, so
// that the callbacks need no state of their own outside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

constexpr std::size_t WorkBufferSize = 35256;

enum CodingMode : uint16_t {
  Binary = 0,  // literals as 8 plain bits
  Text = 1,    // literals with the fixed text code
};

// 1024, 2048 or 4096 bytes.
using DictSize = uint16_t;

enum EngineResult : uint16_t {
  Ok = 0,
  BadDictSize = 1,
  BadCodingMode = 2,
  InputTooShort = 3,
  InputEndedInMatch = 4,
};

// Puts at most `count` bytes at `buffer` and returns how many; 0 ends the
// input. Changes to `count` are ignored.
using ReadCallback = uint16_t (*)(void* context, uint8_t* buffer, uint16_t& count);
// Takes all `count` bytes at `buffer`. Changes to `count` are ignored.
using WriteCallback = void (*)(void* context, const uint8_t* buffer, uint16_t& count);

// `context` goes back to both callbacks; `work_buffer` holds WorkBufferSize
// bytes.
EngineResult compress_stream(ReadCallback read_callback, WriteCallback write_callback, void* context,
                             uint8_t* work_buffer, const CodingMode& coding_mode,
                             const DictSize& dict_size);

EngineResult expand_stream(ReadCallback read_callback, WriteCallback write_callback, void* context,
                           uint8_t* work_buffer);

// How the stream of the last expand_stream call in `work_buffer` ended. The
// result cannot tell: a stream cut off inside a literal gives Ok as a whole
// one does. Valid until the work buffer is used again.
enum StreamEnd : uint8_t {
  WholeStream = 0,     // the end marker, and no byte behind it; also the
                       // 4-byte stream of an empty input
  EarlyEndMarker = 1,  // the end marker, with stream bytes still behind it
  NoEndMarker = 2,     // the input ended first, or the header was refused
};
StreamEnd stream_end(const uint8_t* work_buffer);

}  // namespace engine
