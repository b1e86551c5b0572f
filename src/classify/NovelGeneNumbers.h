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
// of those either reserves its block, passes or withdraws, which wakes every
// waiter behind it; so no wait outlives the failure it depends on. A
// reference without novel genes needs no number and passes without waiting:
// most references of a genome have none, and were each to wait for the one
// before it, the references would finish one after another, each a thread
// wake-up after the last (milliseconds apiece on a busy machine, minutes
// over thousands of scaffolds).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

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

    // Reserve without waiting, for a reference whose completion runs as
    // tasks on a pool (where a task must never sleep on another): `ready`
    // is called with the first number once every earlier turn has its
    // block, at once when they have (or when `count` is 0, which needs no
    // number and passes), else later on the thread whose Offer, Pass or
    // Reserve completed the earlier turns. It is called outside the lock,
    // and never when an earlier turn withdraws.
    void Offer(int32_t turn, int32_t count, std::function<void(int32_t first)> ready);

    // The reference at `turn` has no novel genes: its empty block is taken
    // as soon as every earlier turn has its own, without waiting here.
    void Pass(int32_t turn);

    // The reference at `turn` will never reserve: it failed or was
    // abandoned. Every later turn's Reserve throws. No effect on a turn
    // that has reserved or passed already.
    void Withdraw(int32_t turn);

    // Withdraws every turn that has not reserved yet (the run is being torn
    // down).
    void Abandon();

private:
    struct Offered
    {
        int32_t count = 0;
        std::function<void(int32_t first)> ready;
    };
    using ReadyCalls = std::vector<std::pair<std::function<void(int32_t)>, int32_t>>;

    // Takes the empty blocks of the passed turns and the blocks of the
    // offered turns that follow reserved_, collecting the offers' calls.
    void TakePassed(ReadyCalls& calls);
    static void Call(ReadyCalls& calls);
    void PassLocked(int32_t turn, ReadyCalls& calls);

    // Guards the four fields below; `changed_` is signalled whenever
    // reserved_ or withdrawn_ changes.
    std::mutex mutex_;
    std::condition_variable changed_;
    int32_t reserved_ = 0;  // turns 1 to reserved_ have their blocks
    int32_t next_ = 1;      // the first number of turn reserved_ + 1
    int32_t withdrawn_ = std::numeric_limits<int32_t>::max();  // the first withdrawn turn
    std::set<int32_t> passed_;                                 // passed turns beyond reserved_ + 1
    std::map<int32_t, Offered> offered_;                       // offered turns beyond reserved_ + 1
};

}  // namespace Transcript
}  // namespace Helvix
