#include <hxcopper/data/Frames.h>

namespace Helvix {
namespace Data {

// Encode and Decode share the V1 tables in FrameEncoder.cpp.

std::ostream& operator<<(std::ostream& out, const Frames& frames)
{
    out << "Frames(";
    const char* separator = "";
    for (const uint16_t count : frames.Data()) {
        out << separator << count;
        separator = ", ";
    }
    return out << ")";
}

}  // namespace Data
}  // namespace Helvix
