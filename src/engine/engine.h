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

// What else the last expand_stream or probe_stream call in `work_buffer`
// saw of its stream; valid until the work buffer is used again. Only a
// damaged stream, or bytes that are no stream, reach before their first
// byte: no compressor writes such a match.
struct StreamFacts {
  // Bytes from the header to the one holding the end marker's last bit; 0
  // when no end marker was found.
  uint32_t length = 0;
  bool reaches_before_start = false;
  // The bits behind the end marker in its last byte are 0, as every
  // compressor leaves them.
  bool padding_clean = false;
};
StreamFacts stream_facts(const uint8_t* work_buffer);

// Decodes one stream like expand_stream but hands on nothing and stops at
// the first match that reaches before the stream's first byte: tells
// cheaply whether bytes are a sound stream. stream_end and stream_facts
// describe it afterwards.
EngineResult probe_stream(ReadCallback read_callback, void* context, uint8_t* work_buffer);

// Decodes the stream up to its bit `bit` (counted from bit 0 of its first
// header byte), handing nothing on, and tells whether a token begins
// exactly there: whether a sound stream found inside it is only its own
// tail seen from a token boundary.
bool token_begins_at(ReadCallback read_callback, void* context, uint8_t* work_buffer, uint64_t bit);

}  // namespace engine
