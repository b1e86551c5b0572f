#pragma once

// Independent tools a test may compare with.

#include <string>

namespace Helvix {
namespace Testing {

// Runs a shell command and returns its standard output; throws when the
// command cannot be started or exits non-zero.
std::string RunCommand(const std::string& command);

// Whether samtools can be run, for the tests that compare with it.
bool HaveSamtools();

// A python3 that can import pysam: the Debian one (/usr/bin/python3), which
// carries it, before one found earlier on PATH, which may not; empty when
// neither can.
std::string PythonWithPysam();
// Whether the Debian python3 can import pysam.
bool HavePysam();

}  // namespace Testing
}  // namespace Helvix
