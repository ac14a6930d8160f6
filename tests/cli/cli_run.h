#pragma once

// What the CLI tests share: msg2mbx-cli (MSG2MBX_CLI, set by the build for each of them), run as
// a user runs it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace msg2mbx::test {

inline const std::string kCli = MSG2MBX_CLI;

// Runs `program` (msg2mbx-cli unless told) with `args`; the run must end by itself within the
// time limit, and not by a signal.
inline ProcessResult Cli(const std::vector<std::string>& args, const ProcessOptions& options = {},
                         const std::string& program = kCli) {
  ProcessResult result = RunProgram(program, args, options);
  EXPECT_EQ(result.signal, 0) << "the run was killed by a signal";
  return result;
}

}  // namespace msg2mbx::test
