#pragma once

// The four per-channel signal-to-noise values of a read, in the order A, C,
// G, T.

#include <iosfwd>
#include <vector>

namespace Helvix {
namespace Data {

struct SNR
{
    float A = 0;
    float C = 0;
    float G = 0;
    float T = 0;

    // "SNR(A=.., C=.., G=.., T=..)" in the stream's floating-point format.
    friend std::ostream& operator<<(std::ostream& out, const SNR& snr);

    operator std::vector<float>() const { return {A, C, G, T}; }
};

}  // namespace Data
}  // namespace Helvix
