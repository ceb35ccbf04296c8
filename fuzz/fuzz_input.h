// Takes a fuzz input apart into the choices a target makes, and the read
// sizes the engine's read callback delivers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Consumes the input from the front; past its end every byte is 0.
struct FuzzInput {
  const uint8_t* data;
  std::size_t size;

  uint8_t byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  uint16_t word() {
    uint16_t low = byte();
    return static_cast<uint16_t>(low | (byte() << 8));
  }
  std::string take(std::size_t count) {
    count = std::min(count, size);
    std::string out(reinterpret_cast<const char*>(data), count);
    data += count;
    size -= count;
    return out;
  }
  std::string rest() { return take(size); }
};

// How many bytes each read delivers, chosen by a regime byte and a seed so
// that the same input always gives the same sequence of sizes.
class Deliveries {
 public:
  enum Regime : uint8_t { AllAsked = 0, OneByte = 1, AnySize = 2, SmallSizes = 3 };
  static constexpr uint8_t RegimeCount = 4;

  Deliveries(uint8_t regime, uint16_t seed) : regime_(regime % RegimeCount), seed_(seed) { restart(); }

  // The sequence starts again (for a second coder over the same input).
  void restart() {
    state_ = 0x9E3779B9u ^ (static_cast<uint32_t>(seed_) * 0x85EBCA6Bu) ^ regime_;
    first_ = true;
  }

  // The first read delivers at least this many bytes (as far as asked).
  void set_first_minimum(std::size_t minimum) { first_minimum_ = minimum; }

  // A size from 1 to `asked` for a read of `asked` bytes.
  std::size_t next(std::size_t asked) {
    std::size_t size = any(asked);
    if (first_) size = std::max(size, std::min(asked, first_minimum_));
    first_ = false;
    return size;
  }

 private:
  std::size_t any(std::size_t asked) {
    if (asked == 0) return 0;
    switch (regime_) {
      case OneByte: return 1;
      case AnySize: return 1 + random() % asked;
      case SmallSizes: return std::min<std::size_t>(asked, 1 + random() % 16);
      default: return asked;
    }
  }
  uint32_t random() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  uint8_t regime_;
  uint16_t seed_;
  uint32_t state_ = 0;
  bool first_ = true;
  std::size_t first_minimum_ = 0;
};

}  // namespace fuzz
