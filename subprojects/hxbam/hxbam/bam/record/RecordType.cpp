/*
 * Converts record types to their names and back through two lookup tables, the second derived from
 * the first so that the directions cannot disagree. The directions treat failure differently: an
 * unlisted type throws, while an unlisted name becomes UNKNOWN.
 */
#include "RecordType.h"

#include <map>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

const std::map<RecordType, std::string>& Names()
{
    static const std::map<RecordType, std::string> names{
        {RecordType::ZMW, "ZMW"},
        {RecordType::HQREGION, "HQREGION"},
        {RecordType::SUBREAD, "SUBREAD"},
        {RecordType::CCS, "CCS"},
        {RecordType::SCRAP, "SCRAP"},
        {RecordType::UNKNOWN, "UNKNOWN"},
        {RecordType::TRANSCRIPT, "TRANSCRIPT"},
        {RecordType::SEGMENT, "SEGMENT"},
    };
    return names;
}

const std::map<std::string, RecordType>& Types()
{
    // Built once, on the first call, by inverting Names; a new type needs an entry only there.
    // Names must stay distinct, since emplace ignores a repeated key.
    static const std::map<std::string, RecordType> types = [] {
        std::map<std::string, RecordType> table;
        for (const auto& [type, name] : Names()) {
            table.emplace(name, type);
        }
        return table;
    }();
    return types;
}

}  // namespace

std::string RecordTypeName(RecordType type)
{
    const auto found = Names().find(type);
    if (found == Names().end()) {
        throw std::runtime_error{"[hxbam] BAM record ERROR: unknown record type"};
    }
    return found->second;
}

RecordType RecordTypeFromName(const std::string& name)
{
    // The match is exact, including case: "ccs" gives UNKNOWN.
    const auto found = Types().find(name);
    return found == Types().end() ? RecordType::UNKNOWN : found->second;
}

bool IsCcsOrTranscript(RecordType type)
{
    return type == RecordType::CCS || type == RecordType::TRANSCRIPT;
}

}  // namespace BAM
}  // namespace Helvix
