#include "classify/NovelGeneNumbers.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Helvix {
namespace Transcript {

int32_t NovelGeneNumbers::Reserve(int32_t turn, int32_t count)
{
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
    TakePassed();
    changed_.notify_all();
    return first;
}

void NovelGeneNumbers::Pass(int32_t turn)
{
    const std::lock_guard lock{mutex_};
    if (turn <= reserved_ || passed_.contains(turn)) {
        throw std::logic_error{"novel genes of reference " + std::to_string(turn) +
                               " numbered twice"};
    }
    if (turn != reserved_ + 1) {
        passed_.insert(turn);
        return;
    }
    reserved_ = turn;
    TakePassed();
    changed_.notify_all();
}

void NovelGeneNumbers::TakePassed()
{
    while (!passed_.empty() && *passed_.begin() == reserved_ + 1) {
        passed_.erase(passed_.begin());
        ++reserved_;
    }
}

void NovelGeneNumbers::Withdraw(int32_t turn)
{
    const std::lock_guard lock{mutex_};
    if (turn <= reserved_ || turn >= withdrawn_ || passed_.contains(turn)) return;
    withdrawn_ = turn;
    changed_.notify_all();
}

void NovelGeneNumbers::Abandon()
{
    const std::lock_guard lock{mutex_};
    withdrawn_ = std::min(withdrawn_, reserved_ + 1);
    changed_.notify_all();
}

}  // namespace Transcript
}  // namespace Helvix
