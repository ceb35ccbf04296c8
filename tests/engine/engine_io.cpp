/*
 * Runs the engine's coders over in-memory byte vectors through two callbacks that share one
 * Channel as their context. Each entry point builds a Channel with start, passes read_input and
 * write_output with the Channel's address to the coder, and returns the Outcome the callbacks
 * filled: the output bytes plus one Call per read or write, in order. Reads are capped per call,
 * with a separate cap for the first read, so tests can vary delivery sizes. compress and expand
 * both run in one static work buffer.
 */
#include "engine_io.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace engine_test {
namespace {

// Context for one coder run; input is only pointed to, so the caller's bytes must outlive the run,
// and in_pos counts the bytes delivered so far.
struct Channel {
  const Bytes* input = nullptr;
  std::size_t in_pos = 0;
  std::size_t max_delivery = 0;
  std::size_t first_delivery = 0;
  bool first = true;
  Outcome outcome;
};

uint16_t read_input(void* context, uint8_t* buffer, uint16_t& count) {
  Channel& channel = *static_cast<Channel*>(context);
  // The first read is capped by first_delivery and every later one by max_delivery; first is
  // cleared on the first call whatever it delivers.
  std::size_t most = channel.first ? channel.first_delivery : channel.max_delivery;
  channel.first = false;
  // n is the smallest of the requested count, the cap and the bytes left; e.g. 8 bytes of input
  // with count and cap 2048 give n = 8, and the next read gives 0.
  std::size_t n = std::min({static_cast<std::size_t>(count), most, channel.input->size() - channel.in_pos});
  if (n > 0) std::memcpy(buffer, channel.input->data() + channel.in_pos, n);
  channel.in_pos += n;
  // The Call keeps the count as the coder passed it, before it is overwritten below.
  channel.outcome.calls.push_back({'r', count, static_cast<uint16_t>(n)});
  count = 0x5A5A;  // the engine must not care
  return static_cast<uint16_t>(n);
}

void write_output(void* context, const uint8_t* buffer, uint16_t& count) {
  Channel& channel = *static_cast<Channel*>(context);
  channel.outcome.output.insert(channel.outcome.output.end(), buffer, buffer + count);
  // Writes always record 0 as their answer, and count is overwritten afterwards just as reads do.
  channel.outcome.calls.push_back({'w', count, 0});
  count = 0x5A5A;
}

Channel start(const Bytes& input, int max_delivery, int first_delivery) {
  Channel channel;
  channel.input = &input;
  channel.max_delivery = static_cast<std::size_t>(max_delivery);
  channel.first_delivery = static_cast<std::size_t>(first_delivery);
  return channel;
}

uint8_t* shared_buffer() {
  // Created on first use and reused by every compress and expand, so each run starts on whatever
  // the previous run left in it.
  static std::vector<uint8_t> buffer(engine::WorkBufferSize);
  return buffer.data();
}

}  // namespace

Outcome compress_in(uint8_t* work_buffer, const Bytes& input, engine::CodingMode mode, engine::DictSize dict,
                    int max_delivery) {
  // Compression uses the same cap for its first read as for the rest.
  Channel channel = start(input, max_delivery, max_delivery);
  channel.outcome.result = engine::compress_stream(read_input, write_output, &channel, work_buffer, mode, dict);
  return channel.outcome;
}

Outcome expand_in(uint8_t* work_buffer, const Bytes& stream, int max_delivery, int first_delivery) {
  Channel channel = start(stream, max_delivery, first_delivery);
  channel.outcome.result = engine::expand_stream(read_input, write_output, &channel, work_buffer);
  return channel.outcome;
}

Outcome run_coder(Coder coder, const Bytes& input, int max_delivery, int first_delivery) {
  Channel channel = start(input, max_delivery, first_delivery);
  // Records exactly as expand_in does, so describe can compare the call log of any coder with the
  // engine's.
  channel.outcome.result = coder(read_input, write_output, &channel);
  return channel.outcome;
}

Outcome compress(const Bytes& input, engine::CodingMode mode, engine::DictSize dict, int max_delivery) {
  return compress_in(shared_buffer(), input, mode, dict, max_delivery);
}

Outcome expand(const Bytes& stream, int max_delivery, int first_delivery) {
  return expand_in(shared_buffer(), stream, max_delivery, first_delivery);
}

Bytes from_hex(const std::string& hex) {
  Bytes bytes;
  unsigned value = 0;
  int digits = 0;
  for (char c : hex) {
    if (c == ' ') continue;
    // Only spaces are skipped; any other character is taken as a hex digit, letters of either case
    // through the 0x20 bit, e.g. "0a 1F" gives {0x0A, 0x1F}.
    value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
    if (++digits == 2) {
      bytes.push_back(static_cast<uint8_t>(value));
      value = 0;
      digits = 0;
    }
  }
  // A lone trailing digit stays in value and never reaches bytes.
  return bytes;
}

std::string to_hex(const Bytes& bytes) {
  std::string text;
  // Room for two hex digits, a space and the terminating NUL.
  char part[4];
  for (uint8_t b : bytes) {
    std::snprintf(part, sizeof part, "%02X ", b);
    text += part;
  }
  // Drops the last separator; empty input gives an empty string.
  if (!text.empty()) text.pop_back();
  return text;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes repeat(const std::string& text, std::size_t times) {
  Bytes bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

std::string describe(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& call : calls) {
    // Reads show requested->delivered, e.g. "read 2048->8; ", and writes show only their count.
    text += call.kind == 'r' ? "read " + std::to_string(call.count) + "->" + std::to_string(call.answer)
                             : "write " + std::to_string(call.count);
    text += "; ";
  }
  return text;
}

}  // namespace engine_test
