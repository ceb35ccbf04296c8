#include "engine_channel.h"

#include <array>
#include <cstring>

#include "engine/reference.h"

namespace fuzz {
namespace {

// The engine's callbacks carry no context, so the channel is one global.
struct Channel {
  const std::string* input = nullptr;
  std::size_t position = 0;
  Deliveries* deliveries = nullptr;
  EngineRun* run = nullptr;
};
Channel channel;

std::array<uint8_t, engine::WorkBufferSize> work_buffer;

uint16_t read_input(uint8_t* buffer, uint16_t& count) {
  std::size_t n = std::min(channel.deliveries->next(count), channel.input->size() - channel.position);
  if (n > 0) std::memcpy(buffer, channel.input->data() + channel.position, n);
  channel.position += n;
  channel.run->calls.push_back({'r', count, static_cast<uint16_t>(n)});
  count = 0x5A5A;  // the engine must not rely on it
  return static_cast<uint16_t>(n);
}

void write_output(const uint8_t* buffer, uint16_t& count) {
  channel.run->output.append(reinterpret_cast<const char*>(buffer), count);
  channel.run->calls.push_back({'w', count, 0});
  count = 0x5A5A;
}

}  // namespace

EngineRun run_engine(Coder coder, const std::string& input, Deliveries& deliveries, void* state) {
  EngineRun run;
  deliveries.restart();
  channel = Channel{&input, 0, &deliveries, &run};
  run.result = coder(read_input, write_output, state);
  channel = Channel{};
  return run;
}

engine::EngineResult compress_coder(engine::ReadCallback read, engine::WriteCallback write, void* state) {
  const CompressChoice& choice = *static_cast<const CompressChoice*>(state);
  return engine::compress_stream(read, write, work_buffer.data(), choice.mode, choice.dict);
}

engine::EngineResult expand_coder(engine::ReadCallback read, engine::WriteCallback write, void*) {
  return engine::expand_stream(read, write, work_buffer.data());
}

engine::EngineResult plain_expand_coder(engine::ReadCallback read, engine::WriteCallback write, void*) {
  return engine_test::reference_expand(read, write);
}

}  // namespace fuzz
