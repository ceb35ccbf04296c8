// The caller's callbacks bound to the context they are handed back, so that
// the coders call them as plain functions.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace engine {

struct BoundRead {
  ReadCallback callback;
  void* context;
  uint16_t operator()(uint8_t* buffer, uint16_t& count) const { return callback(context, buffer, count); }
};

struct BoundWrite {
  WriteCallback callback;
  void* context;
  void operator()(const uint8_t* buffer, uint16_t& count) const { callback(context, buffer, count); }
};

}  // namespace engine
