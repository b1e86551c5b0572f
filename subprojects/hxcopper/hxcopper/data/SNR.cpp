/*
 * Prints the four channels on one line; widening each float to double for the stream changes no
 * value.
 */
#include "SNR.h"

#include <ostream>

namespace Helvix {
namespace Data {

std::ostream& operator<<(std::ostream& out, const SNR& snr)
{
    return out << "SNR(A=" << static_cast<double>(snr.A) << ", C=" << static_cast<double>(snr.C)
               << ", G=" << static_cast<double>(snr.G) << ", T=" << static_cast<double>(snr.T)
               << ')';
}

}  // namespace Data
}  // namespace Helvix
