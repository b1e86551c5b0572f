#pragma once

// Numbers the novel genes of a run in input order. Each reference is
// classified on threads of its own, and several references at once, so a
// run-wide counter taken as isoforms are classified would number them in
// the order the threads happen to reach it, and two runs of the same input
// would name their genes differently. Instead each reference counts its
// novel genes in its input order and takes, once it is complete, the block
// of numbers that follows the blocks of the references before it in the
// input: the first reference's genes are 1 to n, the next one's start at
// n + 1, whatever the thread count or timing.
//
// A reference waits here only for references that came before it, and each
// of those either reserves its block or withdraws, which wakes every waiter
// behind it; so no wait outlives the failure it depends on.

#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

namespace Helvix {
namespace Transcript {

class NovelGeneNumbers
{
public:
    // Reserves `count` numbers for the reference at `turn` (turns count from
    // 1 in input order) and returns the first of them. Waits until every
    // earlier turn has reserved; throws std::runtime_error when one of them
    // has withdrawn instead, or when the turn is not the next one to reserve.
    int32_t Reserve(int32_t turn, int32_t count);

    // The reference at `turn` will never reserve: it failed or was
    // abandoned. Every later turn's Reserve throws. No effect on a turn
    // that has reserved already.
    void Withdraw(int32_t turn);

    // Withdraws every turn that has not reserved yet (the run is being torn
    // down).
    void Abandon();

private:
    // Guards the three fields below; `changed_` is signalled whenever one
    // of them changes.
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t reserved_ = 0;  // turns 1 to reserved_ have their blocks
    int32_t next_ = 1;      // the first number of turn reserved_ + 1
    int32_t withdrawn_ = std::numeric_limits<int32_t>::max();  // the first withdrawn turn
};

}  // namespace Transcript
}  // namespace Helvix
