#pragma once

// A read's predicted accuracy, 0 to 1. -1 means "not set" and is kept as it
// is; any other value outside 0 to 1 is limited to the nearer end. A NaN
// stays a NaN.

namespace Helvix {
namespace Data {

class ReadAccuracy
{
public:
    constexpr ReadAccuracy(float value = -1.0F) : value_{Limited(value)} {}

    constexpr float Value() const { return value_; }
    constexpr operator float() const { return value_; }

private:
    static constexpr float Limited(float value)
    {
        if (value == -1.0F) return value;
        if (value < 0.0F) return 0.0F;
        if (value > 1.0F) return 1.0F;
        return value;
    }

    float value_;
};

}  // namespace Data
}  // namespace Helvix
