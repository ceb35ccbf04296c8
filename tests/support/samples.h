// File contents for tests: incompressible noise and German text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace support {

// Bytes of a linear congruential sequence: binary, next to incompressible.
inline std::string noise(std::size_t size, uint32_t seed = 12345) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A sentence repeated to the size: text coding, well compressible.
inline std::string text_of(std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) bytes += "Im Wald, da sind die R\x84uber. ";
  bytes.resize(size);
  return bytes;
}

}  // namespace support
