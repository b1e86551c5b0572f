#pragma once

// The kind of read a record holds, named as the read type of its read
// group's description says. Consensus and transcript reads span their whole
// sequence instead of carrying query start and end tags.

#include <cstdint>
#include <string>

namespace Helvix {
namespace BAM {

enum class RecordType : std::int32_t
{
    ZMW = 0,
    HQREGION = 1,
    SUBREAD = 2,
    CCS = 3,
    SCRAP = 4,
    UNKNOWN = 5,
    TRANSCRIPT = 6,
    SEGMENT = 7,
};

// Throws "[hxbam] BAM record ERROR: unknown record type" outside 0 to 7.
std::string RecordTypeName(RecordType type);

// The exact upper-case name; any other text gives UNKNOWN.
RecordType RecordTypeFromName(const std::string& name);

bool IsCcsOrTranscript(RecordType type);

}  // namespace BAM
}  // namespace Helvix
