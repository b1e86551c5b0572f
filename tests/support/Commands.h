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

// Whether the Debian python3 (/usr/bin/python3, which carries pysam; a
// python3 earlier on PATH may not) can import pysam.
bool HavePysam();

}  // namespace Testing
}  // namespace Helvix
