#include "platform/error_codes.h"

namespace platform {

int16_t last_error = 0;

namespace {
int16_t pending_io_result = 0;
}

int16_t take_io_result() {
  int16_t code = pending_io_result;
  pending_io_result = 0;
  return code;
}

void set_io_result(int16_t code) { pending_io_result = code; }

int16_t peek_io_result() { return pending_io_result; }

}  // namespace platform
