// Memory callbacks for the engine that record every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine_test {

using Bytes = std::vector<uint8_t>;

// One callback call as the engine made it.
struct Call {
  char kind;        // 'r' read, 'w' write
  uint16_t count;   // count the engine passed
  uint16_t answer;  // bytes delivered (reads); 0 for writes
  bool operator==(const Call&) const = default;
};

struct Outcome {
  engine::EngineResult result;
  Bytes output;
  std::vector<Call> calls;
};

// Reads deliver at most `max_delivery` bytes per call.
Outcome compress(const Bytes& input, engine::CodingMode mode, engine::DictSize dict, int max_delivery = 4096);
// The first read delivers at most `first_delivery` bytes.
Outcome expand(const Bytes& stream, int max_delivery = 2048, int first_delivery = 2048);
// The same with the engine working in `work_buffer` (WorkBufferSize bytes).
Outcome compress_in(uint8_t* work_buffer, const Bytes& input, engine::CodingMode mode, engine::DictSize dict,
                    int max_delivery = 4096);
Outcome expand_in(uint8_t* work_buffer, const Bytes& stream, int max_delivery = 2048, int first_delivery = 2048);

// Runs any coder with the recording callbacks, as expand does.
using Coder = engine::EngineResult (*)(engine::ReadCallback, engine::WriteCallback, void* context);
Outcome run_coder(Coder coder, const Bytes& input, int max_delivery, int first_delivery);

Bytes from_hex(const std::string& hex);
std::string to_hex(const Bytes& bytes);
std::string text_of(const Bytes& bytes);
Bytes repeat(const std::string& text, std::size_t times);
std::string describe(const std::vector<Call>& calls);

}  // namespace engine_test
