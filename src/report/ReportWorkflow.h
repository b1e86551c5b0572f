#pragma once

#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <random>
#include <vector>

namespace Helvix {
namespace Transcript {

// Entry point of "tarsel report", called by the run frame with the parsed
// command line; returns the exit status.
struct ReportWorkflow
{
    static int Runner(const CLI_v2::Results& options);
};

// Reseeds the generator (5489, its standard seed, for a negative seed) and
// swaps each position i in turn, from the first, with the position drawn as
// the next output modulo count; one draw per position. Not Fisher-Yates:
// every partner comes from the whole list. With a fixed seed the order is
// the same on every run, which makes the saturation table reproducible.
template <typename T>
void ShuffleReads(std::vector<T>& reads, int64_t seed, int64_t count, std::mt19937_64& generator)
{
    generator.seed(seed < 0 ? std::mt19937_64::default_seed : static_cast<uint64_t>(seed));
    if (count < 1) return;
    const auto n = static_cast<uint64_t>(count);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t j = generator() % n;
        std::swap(reads[i], reads[j]);
    }
}

// The rows' step when none is given: coarser for more reads, so that the
// table stays small and each row's pass over all genes stays rare.
int64_t AutomaticStep(int64_t reads);

}  // namespace Transcript
}  // namespace Helvix
