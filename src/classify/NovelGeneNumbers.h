#pragma once

// Numbers the novel genes of a run in input order. The chunks of a
// reference are classified on the run's pool, several references at once,
// so a run-wide counter taken as isoforms are classified would number them
// in the order the threads happen to reach it, and two runs of the same
// input would name their genes differently. Instead each reference counts its
// novel genes in its input order and takes, once it is complete, the block
// of numbers that follows the blocks of the references before it in the
// input: the first reference's genes are 1 to n, the next one's start at
// n + 1, whatever the thread count or timing.
//
// Nothing waits here: a reference offers its count with what to do once
// its block is known, and whichever call completes the earlier turns hands
// the block on, so a task of the pool never sleeps on another. A reference
// without novel genes needs no number and goes on at once: most references
// of a genome have none, and were each to wait for the one before it, the
// references would finish one after another.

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
    // Reserves `count` numbers for the reference at `turn` (turns count
    // from 1 in input order): `ready` is called with the first of them once
    // every earlier turn has its block, at once when they have (or when
    // `count` is 0, which needs no number and passes), else later on the
    // thread whose Offer completed the earlier turns. It is called outside
    // the lock, and never once the run is abandoned. A turn offers once
    // (std::logic_error otherwise).
    void Offer(int32_t turn, int32_t count, std::function<void(int32_t first)> ready);

    // No turn that has not its block yet will get one (the run is being
    // torn down): their offers are dropped uncalled.
    void Abandon();

private:
    struct Offered
    {
        int32_t count = 0;
        std::function<void(int32_t first)> ready;
    };
    using ReadyCalls = std::vector<std::pair<std::function<void(int32_t)>, int32_t>>;

    // The reference at `turn` has no novel genes: its empty block is taken
    // as soon as every earlier turn has its own, without waiting here.
    void Pass(int32_t turn);
    // Takes the empty blocks of the passed turns and the blocks of the
    // offered turns that follow reserved_, collecting the offers' calls.
    void TakePassed(ReadyCalls& calls);
    static void Call(ReadyCalls& calls);
    void PassLocked(int32_t turn, ReadyCalls& calls);

    // Guards the fields below.
    std::mutex mutex_;
    int32_t reserved_ = 0;  // turns 1 to reserved_ have their blocks
    int32_t next_ = 1;      // the first number of turn reserved_ + 1
    int32_t withdrawn_ = std::numeric_limits<int32_t>::max();  // the first abandoned turn
    std::set<int32_t> passed_;                                 // passed turns beyond reserved_ + 1
    std::map<int32_t, Offered> offered_;                       // offered turns beyond reserved_ + 1
};

}  // namespace Transcript
}  // namespace Helvix
