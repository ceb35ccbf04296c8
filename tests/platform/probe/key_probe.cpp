// Reads keys through the platform keyboard and names each code, so that a
// test can type into a real pseudo-terminal and read back what arrived.
// Usage: vorlux-keyprobe COUNT
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  platform::start_host();
  int count = argc > 1 ? std::atoi(argv[1]) : 1;
  platform::write_text("ready");
  platform::write_line_end();
  for (int i = 0; i < count; ++i) {
    int key = platform::read_key();
    platform::write_text("key=" + std::to_string(key));
    platform::write_line_end();
  }
  platform::end_run(0);
}
