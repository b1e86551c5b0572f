#pragma once

// A stretch of one reference sequence: the contig's name and the right-open
// range [start, end) of 0-based positions on it.

#include <cstdint>
#include <string>
#include <utility>

namespace Helvix {
namespace BAM {

class GenomicInterval
{
public:
    GenomicInterval() = default;
    GenomicInterval(std::string name, std::int32_t start, std::int32_t end)
        : name_{std::move(name)}, start_{start}, end_{end}
    {}

    const std::string& Name() const { return name_; }
    std::int32_t Start() const { return start_; }
    std::int32_t End() const { return end_; }

    bool operator==(const GenomicInterval&) const = default;

private:
    std::string name_;
    std::int32_t start_ = 0;
    std::int32_t end_ = 0;
};

}  // namespace BAM
}  // namespace Helvix
