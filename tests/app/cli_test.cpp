// The real binary on command lines beside their exact expected output: for
// every NAME.args in tests/app/cli (one parameter per line) the standard
// output must be NAME.stdout byte for byte (free memory masked) and the
// exit status NAME.status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/process_runner.h"

namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(CommandLine, OutputMatchesExpectedFiles) {
  std::filesystem::path folder = std::filesystem::path(VORLUX_SOURCE_DIR) / "tests/app/cli";
  support::TempDir work;
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".args") continue;
    ++cases;
    std::string name = entry.path().stem().string();
    support::RunSpec spec;
    std::istringstream lines(slurp(entry.path()));
    for (std::string line; std::getline(lines, line);) spec.arguments.push_back(line);
    spec.directory = work.path();
    support::RunResult result = support::run_vorlux(spec);
    std::filesystem::path base = folder / name;
    EXPECT_EQ(support::mask_free_memory(result.output), slurp(base.string() + ".stdout")) << name;
    EXPECT_EQ(std::to_string(result.status) + "\n", slurp(base.string() + ".status")) << name;
    EXPECT_EQ(result.errors, "") << name;
  }
  EXPECT_GE(cases, 1);
}

}  // namespace
