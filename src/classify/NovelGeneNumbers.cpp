#include "classify/NovelGeneNumbers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {

int32_t NovelGeneNumbers::Reserve(int32_t turn, int32_t count)
{
    ReadyCalls calls;
    std::unique_lock lock{mutex_};
    changed_.wait(lock, [&] { return reserved_ >= turn - 1 || withdrawn_ < turn; });
    if (reserved_ != turn - 1) {
        if (withdrawn_ < turn) {
            throw std::runtime_error{"novel genes of reference " + std::to_string(turn) +
                                     " not numbered: an earlier reference failed"};
        }
        throw std::logic_error{"novel genes of reference " + std::to_string(turn) +
                               " numbered twice"};
    }
    const int32_t first = next_;
    next_ += count;
    reserved_ = turn;
    TakePassed(calls);
    changed_.notify_all();
    lock.unlock();
    Call(calls);
    return first;
}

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
        if (!calls.empty()) changed_.notify_all();
    }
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
    changed_.notify_all();
}

void NovelGeneNumbers::TakePassed(ReadyCalls& calls)
{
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

void NovelGeneNumbers::Withdraw(int32_t turn)
{
    const std::lock_guard lock{mutex_};
    if (turn <= reserved_ || turn >= withdrawn_ || passed_.contains(turn) ||
        offered_.contains(turn))
        return;
    withdrawn_ = turn;
    // Offers behind it will never be numbered.
    offered_.erase(offered_.upper_bound(turn), offered_.end());
    changed_.notify_all();
}

void NovelGeneNumbers::Abandon()
{
    const std::lock_guard lock{mutex_};
    withdrawn_ = std::min(withdrawn_, reserved_ + 1);
    offered_.clear();
    changed_.notify_all();
}

}  // namespace Transcript
}  // namespace Helvix
