#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Helvix {
namespace Transcript {

// Ids that stand more than once in an input where each should stand once:
// how many, and the first of them with the lines of its first two places.
// Two copies of a file joined with cat repeat every id, and a tool that
// takes each place as it comes would count or write everything twice
// without a word.
class RepeatedIds
{
public:
    // The id's place: the line it stands on.
    void Note(std::string key, std::string_view shown, int64_t line);

    int64_t Count() const { return count_; }
    // "'<id>' on lines A and B" (or "twice on line A"), and how many more
    // ids repeat; empty when none does.
    std::string First() const;

private:
    std::unordered_map<std::string, int64_t> lines_;
    int64_t count_ = 0;
    std::string first_;
    int64_t firstLine_ = 0;
    int64_t repeatLine_ = 0;
};

}  // namespace Transcript
}  // namespace Helvix
