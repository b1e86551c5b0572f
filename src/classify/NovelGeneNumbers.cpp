/*
 * Hands out consecutive blocks of numbers in turn order, in whatever order the turns arrive. Offer
 * and Pass record a turn under the mutex, TakePassed moves reserved_ across the turns that have
 * become contiguous and collects their callbacks, and Call runs those once the lock is released.
 */
#include "classify/NovelGeneNumbers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {

void NovelGeneNumbers::Offer(int32_t turn, int32_t count, std::function<void(int32_t first)> ready)
{
    if (count == 0) {
        Pass(turn);
        ready(0);
        return;
    }
    ReadyCalls calls;
    {
        const std::lock_guard lock{mutex_};
        if (turn <= reserved_ || passed_.contains(turn) || offered_.contains(turn)) {
            throw std::logic_error{"novel genes of reference " + std::to_string(turn) +
                                   " numbered twice"};
        }
        // Behind a withdrawn turn no number will ever come.
        if (withdrawn_ <= turn) return;
        offered_.emplace(turn, Offered{count, std::move(ready)});
        TakePassed(calls);
    }
    // Outside the lock, so a callback may itself call Offer without deadlocking on the
    // non-recursive mutex.
    Call(calls);
}

void NovelGeneNumbers::Call(ReadyCalls& calls)
{
    for (auto& [ready, first] : calls)
        ready(first);
}

void NovelGeneNumbers::Pass(int32_t turn)
{
    ReadyCalls calls;
    {
        const std::lock_guard lock{mutex_};
        PassLocked(turn, calls);
    }
    Call(calls);
}

void NovelGeneNumbers::PassLocked(int32_t turn, ReadyCalls& calls)
{
    if (turn <= reserved_ || passed_.contains(turn) || offered_.contains(turn)) {
        throw std::logic_error{"novel genes of reference " + std::to_string(turn) +
                               " numbered twice"};
    }
    if (turn != reserved_ + 1) {
        passed_.insert(turn);
        return;
    }
    reserved_ = turn;
    TakePassed(calls);
}

void NovelGeneNumbers::TakePassed(ReadyCalls& calls)
{
    // An offer of 3 at turn 1, a pass at 2 and an offer of 2 at 3 give first numbers 1 and 4 and
    // leave next_ at 6.
    while (true) {
        if (!passed_.empty() && *passed_.begin() == reserved_ + 1) {
            passed_.erase(passed_.begin());
            ++reserved_;
            continue;
        }
        const auto offer = offered_.find(reserved_ + 1);
        if (offer == offered_.end()) break;
        calls.emplace_back(std::move(offer->second.ready), next_);
        next_ += offer->second.count;
        ++reserved_;
        offered_.erase(offer);
    }
}

void NovelGeneNumbers::Abandon()
{
    const std::lock_guard lock{mutex_};
    // Passes can still raise reserved_ after a first call; min keeps the earlier cut if Abandon is
    // called again.
    withdrawn_ = std::min(withdrawn_, reserved_ + 1);
    offered_.clear();
}

}  // namespace Transcript
}  // namespace Helvix
