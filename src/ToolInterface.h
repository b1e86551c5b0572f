#pragma once

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <string>

namespace Helvix {
namespace Transcript {

// Whether a sub-tool offers the shared num-threads option. The tools that
// only regroup or index a file work on the main thread alone and drop it,
// so that a thread count given to them is refused instead of ignored.
enum class ThreadsOption
{
    KEEP,
    REMOVE
};

// Starts the Interface of one sub-tool with what all of them share: the
// program's version text, the log line layout ("| " time stamp " | " level
// " | " message) and full process logging unless the user asks otherwise.
CLI_v2::Interface MakeToolInterface(std::string name, std::string description,
                                    ThreadsOption threads);

// Completes a sub-tool's Interface once its own options are in place: the
// help footer, when the tool has one, and the program's version banner.
void FinishToolInterface(CLI_v2::Interface& interface, std::string helpFooter = {});

// The value of a whole-number or decimal option that counts or measures
// something and so has no meaning below 0 (a length, a distance, a
// coverage, a fraction). The parser takes "-5" for a signed option; these
// refuse it, naming the option and what it takes, instead of running with
// a window outside the isoform or a threshold every isoform passes. A
// whole number too large for 32 bits is refused naming the range the
// option takes, from 0. The message quotes the value and the option's name
// as the user typed them.
int32_t NonNegativeInt32(const CLI_v2::Results& options, const CLI_v2::Option& option);
double NonNegativeDouble(const CLI_v2::Results& options, const CLI_v2::Option& option);

// Refuses positional arguments beyond those the tool declares, naming the
// first one too many: a file given twice or a stray word would otherwise be
// dropped without a word.
void RefuseExtraArguments(const CLI_v2::Results& options);

// Options that more than one sub-tool offers, declared once so that their
// names, help and defaults cannot drift apart.
namespace SharedOptions {

// "-d, --out-dir": the folder every output of classify and make-seurat goes to.
extern const CLI_v2::Option OutputDirectory;

}  // namespace SharedOptions

}  // namespace Transcript
}  // namespace Helvix
