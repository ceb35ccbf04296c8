// Placeholder until the host file system lands.
#include "platform/files.h"

namespace platform {

void install_file_system(FileSystem*) {}

}  // namespace platform
