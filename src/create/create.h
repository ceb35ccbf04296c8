// Creating an archive from the file specifications of the command line.
#pragma once

namespace create {

// The creation driver: first volume, one walk per specification, the tail.
void create_archive();

}  // namespace create
