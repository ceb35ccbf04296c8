// Telling a damaged stream from a whole one after its expansion.
#include "app/program.h"
#include "archive/volume_io.h"
#include "read/read.h"

namespace reading {

bool stream_is_whole(engine::EngineResult result, uint32_t stream_length) {
  using archive::io;
  // The empty file's stream is too short for the decoder but whole.
  bool result_fits = result == engine::Ok || (result == engine::InputTooShort && stream_length == 4);
  // A match before the stream's first byte is no compressor's work.
  return result_fits && engine::stream_end(app::work_buffer) == engine::WholeStream &&
         !engine::stream_facts(app::work_buffer).reaches_before_start && !io.archive_overrun &&
         static_cast<uint32_t>(io.bytes_in) == stream_length;
}

}  // namespace reading
