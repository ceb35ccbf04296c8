/*
 * Turns an in-memory string into the engine's read and write callbacks and records every call, so
 * that two coders run on the same input can be compared call by call. run_engine restarts the
 * Deliveries sequence, builds a Channel pointing at the input, the deliveries and a fresh
 * EngineRun, and passes it to the coder as the callback context. read_input copies as many bytes
 * as Deliveries grants and write_output appends to the run's output, both logging the counts. The
 * two engine coders share one work buffer.
 */
#include "engine_channel.h"

#include <array>
#include <cstring>

#include "engine/reference.h"

namespace fuzz {
namespace {

// What the callbacks work on, handed to them as the engine's context.
struct Channel {
  const std::string* input = nullptr;
  std::size_t position = 0;
  Deliveries* deliveries = nullptr;
  EngineRun* run = nullptr;
};

std::array<uint8_t, engine::WorkBufferSize> work_buffer;

uint16_t read_input(void* context, uint8_t* buffer, uint16_t& count) {
  Channel& channel = *static_cast<Channel*>(context);
  // The smaller of what Deliveries grants and what remains, so past the end every read delivers 0.
  std::size_t n = std::min(channel.deliveries->next(count), channel.input->size() - channel.position);
  if (n > 0) std::memcpy(buffer, channel.input->data() + channel.position, n);
  channel.position += n;
  channel.run->calls.push_back({'r', count, static_cast<uint16_t>(n)});
  // Overwritten only after logging, so the record keeps the count the engine passed.
  count = 0x5A5A;  // the engine must not rely on it
  return static_cast<uint16_t>(n);
}

void write_output(void* context, const uint8_t* buffer, uint16_t& count) {
  Channel& channel = *static_cast<Channel*>(context);
  channel.run->output.append(reinterpret_cast<const char*>(buffer), count);
  channel.run->calls.push_back({'w', count, 0});
  count = 0x5A5A;
}

}  // namespace

EngineRun run_engine(Coder coder, const std::string& input, Deliveries& deliveries, void* state) {
  EngineRun run;
  // Restarting lets a second coder over the same Deliveries meet the same read sizes.
  deliveries.restart();
  Channel channel{&input, 0, &deliveries, &run};
  run.result = coder(read_input, write_output, &channel, state);
  return run;
}

engine::EngineResult compress_coder(engine::ReadCallback read, engine::WriteCallback write, void* context,
                                    void* state) {
  const CompressChoice& choice = *static_cast<const CompressChoice*>(state);
  return engine::compress_stream(read, write, context, work_buffer.data(), choice.mode, choice.dict);
}

engine::EngineResult expand_coder(engine::ReadCallback read, engine::WriteCallback write, void* context, void*) {
  return engine::expand_stream(read, write, context, work_buffer.data());
}

engine::EngineResult plain_expand_coder(engine::ReadCallback read, engine::WriteCallback write, void* context,
                                        void*) {
  return engine_test::reference_expand(read, write, context);
}

}  // namespace fuzz
