// expand_stream on arbitrary bytes, delivered in arbitrary read sizes.
//
// Input: a regime byte and a two-byte seed for the read sizes, then the
// stream. The decoder must end with a result code, stay inside its buffers
// (the sanitizers check that) and make exactly the calls and the output of
// the plain decoder of the engine tests.
#include <cstdio>
#include <cstdlib>

#include "engine_channel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in{data, size};
  uint8_t regime = in.byte();
  fuzz::Deliveries deliveries(regime, in.word());
  const std::string stream = in.rest();

  fuzz::EngineRun run = fuzz::run_engine(fuzz::expand_coder, stream, deliveries, nullptr);
  fuzz::EngineRun plain = fuzz::run_engine(fuzz::plain_expand_coder, stream, deliveries, nullptr);
  if (run.result != plain.result || run.output != plain.output || run.calls != plain.calls) {
    std::fprintf(stderr, "expand_stream differs from the plain decoder: result %d/%d, output %zu/%zu bytes, %zu/%zu calls\n",
                 run.result, plain.result, run.output.size(), plain.output.size(), run.calls.size(),
                 plain.calls.size());
    std::abort();
  }
  return 0;
}
