#pragma once

// Kinetic values of a read: the inter-pulse duration before each base and
// the width of each pulse, as counts of camera frames. BAM tags hold them as
// 16-bit counts or, lossily, one byte per value through a frame codec
// (FrameEncoder.h); the static and member Encode and Decode here use the
// fixed-table codec V1.

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace Helvix {
namespace Data {

class Frames
{
public:
    Frames() = default;
    explicit Frames(std::vector<uint16_t> frames) : data_{std::move(frames)} {}

    const std::vector<uint16_t>& Data() const { return data_; }
    std::vector<uint16_t>& Data() { return data_; }
    Frames& SetData(std::vector<uint16_t> frames)
    {
        data_ = std::move(frames);
        return *this;
    }

    // One V1 code per count.
    static std::vector<uint8_t> Encode(const std::vector<uint16_t>& frames);
    std::vector<uint8_t> Encode() const { return Encode(data_); }

    // One count per V1 code; every byte is a valid code.
    static Frames Decode(const std::vector<uint8_t>& codes);

    friend bool operator==(const Frames&, const Frames&) = default;

private:
    std::vector<uint16_t> data_;
};

// "Frames(1, 2, 3)"; an empty series prints as "Frames()".
std::ostream& operator<<(std::ostream& out, const Frames& frames);

}  // namespace Data
}  // namespace Helvix
