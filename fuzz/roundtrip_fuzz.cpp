// compress_stream, then expand_stream, on arbitrary bytes: the output must
// equal the input for every dictionary size and coding.
//
// Input: a choice byte (dictionary, coding, read-size regime), a two-byte
// seed for the read sizes, then the bytes to compress. Short inputs are also
// compared with the plain statement of the match search.
#include <cstdio>
#include <cstdlib>

#include "engine/reference.h"
#include "engine_channel.h"

namespace {

[[noreturn]] void fail(const char* what, const fuzz::CompressChoice& choice) {
  std::fprintf(stderr, "%s (coding %d, dictionary %d)\n", what, choice.mode, choice.dict);
  std::abort();
}

// Above this size the plain search takes too long per input.
constexpr std::size_t PlainSearchLimit = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in{data, size};
  uint8_t choice_byte = in.byte();
  fuzz::CompressChoice choice{
      (choice_byte / 3) % 2 ? engine::Text : engine::Binary,
      static_cast<engine::DictSize>(1024 << (choice_byte % 3)),
  };
  fuzz::Deliveries deliveries(static_cast<uint8_t>(choice_byte / 6), in.word());
  const std::string input = in.rest();

  fuzz::EngineRun packed = fuzz::run_engine(fuzz::compress_coder, input, deliveries, &choice);
  if (packed.result != engine::Ok) fail("compress_stream failed", choice);
  if (packed.output.size() < 2 || static_cast<uint8_t>(packed.output[0]) != choice.mode ||
      (1024 << (static_cast<uint8_t>(packed.output[1]) - 4)) != choice.dict)
    fail("stream header does not name the coding and dictionary", choice);

  // The decoder's contract: its first read brings the header and more.
  deliveries.set_first_minimum(5);
  fuzz::EngineRun unpacked = fuzz::run_engine(fuzz::expand_coder, packed.output, deliveries, nullptr);
  // The stream of an empty input is four bytes, which the decoder calls too
  // short; the output is empty all the same.
  bool result_ok = unpacked.result == engine::Ok || (input.empty() && unpacked.result == engine::InputTooShort);
  if (!result_ok) fail("expand_stream failed on a stream of compress_stream", choice);
  if (unpacked.output != input) fail("expanded bytes differ from the input", choice);

  if (input.size() <= PlainSearchLimit) {
    engine_test::Bytes bytes(input.begin(), input.end());
    engine_test::Bytes plain = engine_test::reference_compress(bytes, choice.mode, choice.dict);
    if (plain != engine_test::Bytes(packed.output.begin(), packed.output.end()))
      fail("compress_stream chose other tokens than the plain search", choice);
  }
  return 0;
}
