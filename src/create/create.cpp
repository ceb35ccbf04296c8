#include "create/create.h"

namespace create {

void create_archive() {}

}  // namespace create
