/*
 * Holds the single run-wide settings object, its reset, and truncating storage of text into
 * fixed-capacity slots.
 */
#include "app/options.h"

#include "platform/files.h"

namespace app {

RunOptions options;

void reset_options() {
  options = RunOptions();
  platform::forget_spellings();
}

void store_text(std::string& slot, std::string_view text, std::size_t capacity) {
  slot.assign(text.substr(0, capacity));
}

}  // namespace app
