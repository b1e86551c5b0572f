/*
 * Runs outside programs through the shell, either capturing their output or judging a tool by the
 * exit status of a silent trial run.
 */
#include "Commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace Helvix {
namespace Testing {

std::string RunCommand(const std::string& command)
{
    struct Closer
    {
        void operator()(std::FILE* pipe) const { status = ::pclose(pipe); }
        int& status;
    };
    // Declared outside the inner block because the deleter writes pclose's result here when that
    // block ends; reading it earlier would give -1.
    int status = -1;
    std::string output;
    {
        std::unique_ptr<std::FILE, Closer> pipe{::popen(command.c_str(), "r"), Closer{status}};
        if (!pipe) {
            throw std::runtime_error{"cannot run: " + command};
        }
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
            output.append(buffer, got);
        }
    }
    // This is a wait status, not an exit code: exit 1 arrives as 256, and death by a signal is
    // non-zero too.
    if (status != 0) {
        throw std::runtime_error{"command failed: " + command};
    }
    return output;
}

bool HaveSamtools() { return std::system("samtools --version > /dev/null 2>&1") == 0; }

std::string PythonWithPysam()
{
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string{python} + " -c 'import pysam' > /dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) return python;
    }
    return {};
}

bool HavePysam() { return std::system("/usr/bin/python3 -c 'import pysam' > /dev/null 2>&1") == 0; }

}  // namespace Testing
}  // namespace Helvix
