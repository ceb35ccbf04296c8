// Runs the reading driver inside the test process: captured console,
// scripted keyboard, drive C: in memory with C:\WORK as current directory.
#pragma once

#include <string>
#include <vector>

#include "app/options.h"
#include "read/memory_files.h"
#include "support/doubles.h"

namespace read_test {

// The multi-diskette notice, spaces and all.
extern const std::string Notice;
// Written once the trailer is accepted, and after each line of the run.
extern const std::string LineEnd;

class ReadingTest : public support::DialogueTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh start inside one test, for tables of cases.
  void restart();

  // Parses the parameters, reads the archive and ends the run as the program
  // does; returns the exit status.
  int run(const std::vector<std::string>& parameters);

  // Puts volumes of one archive under C:\WORK\<base>.001, .002, ...
  void put_volumes(const std::string& base, const std::vector<std::string>& volumes);

  MemoryFiles files;
};

// Number of times `part` occurs in `text`.
int occurrences(const std::string& text, const std::string& part);

}  // namespace read_test
