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
    changed_.notify_all();
    return first;
}

void NovelGeneNumbers::Withdraw(int32_t turn)
{
    const std::lock_guard lock{mutex_};
    if (turn <= reserved_ || turn >= withdrawn_) return;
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
