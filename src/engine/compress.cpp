#include "engine/engine.h"

namespace engine {

EngineResult compress_stream(ReadCallback, WriteCallback, uint8_t*, const CodingMode&, const DictSize&) {
  return Ok;
}

EngineResult expand_stream(ReadCallback, WriteCallback, uint8_t*) { return Ok; }

}  // namespace engine
