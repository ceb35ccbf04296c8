// Memory callbacks for the engine: input delivered in the sizes a
// Deliveries gives, output collected, every call recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz_input.h"

namespace fuzz {

// One callback call: 'r' or 'w', the count passed and, for reads, the
// count delivered.
struct Call {
  char kind;
  uint16_t count;
  uint16_t answer;
  bool operator==(const Call&) const = default;
};

struct EngineRun {
  engine::EngineResult result = engine::Ok;
  std::string output;
  std::vector<Call> calls;
};

// `context` goes to the engine for the callbacks; `state` is the coder's own.
using Coder = engine::EngineResult (*)(engine::ReadCallback, engine::WriteCallback, void* context, void* state);

// Runs `coder` with callbacks that read `input` and collect the output.
EngineRun run_engine(Coder coder, const std::string& input, Deliveries& deliveries, void* state);

// The engine's two coders and the plain decoder of the engine tests, in
// the shape of a Coder; `state` points at a CompressChoice for compress.
struct CompressChoice {
  engine::CodingMode mode;
  engine::DictSize dict;
};
engine::EngineResult compress_coder(engine::ReadCallback read, engine::WriteCallback write, void* context,
                                    void* state);
engine::EngineResult expand_coder(engine::ReadCallback read, engine::WriteCallback write, void* context,
                                  void* state);
engine::EngineResult plain_expand_coder(engine::ReadCallback read, engine::WriteCallback write, void* context,
                                        void* state);

}  // namespace fuzz
