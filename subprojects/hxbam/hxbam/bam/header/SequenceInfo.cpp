/*
 * Turns a sequence line of a SAM header into a SequenceInfo and back, and judges whether the
 * result is usable. Both directions lean on the shared field reader and writer, so cutting and
 * refusing bad characters happen there. Neither direction calls IsValid, so that is left to the
 * caller.
 */
#include <hxbam/bam/header/SamHeaderField.h>
#include <hxbam/bam/header/SequenceInfo.h>

#include <cstdlib>
#include <limits>

namespace Helvix {
namespace BAM {

SequenceInfo SequenceInfo::FromSam(const std::string& line)
{
    SequenceInfo sequence;
    std::map<std::string, std::string> custom;
    ForEachSamHeaderField(line, [&](std::string_view tag, std::string_view value) {
        if (tag == "SN") {
            sequence.name_ = value;
        } else if (tag == "LN") {
            sequence.length_ = value;
        } else if (tag == "AS") {
            sequence.assemblyId_ = value;
        } else if (tag == "M5") {
            sequence.checksum_ = value;
        } else if (tag == "SP") {
            sequence.species_ = value;
        } else if (tag == "UR") {
            sequence.uri_ = value;
        } else {
            // A tag without a member of its own is kept by name, and ToSam writes it after the
            // known ones, sorted by tag.
            custom[std::string{tag}] = value;
        }
    });
    sequence.custom_ = std::move(custom);
    return sequence;
}

std::string SequenceInfo::ToSam(const SequenceInfo& sequence)
{
    std::string line{"@SQ"};
    AppendSamTag(line, "SN", sequence.name_);
    for (const auto& [tag, value] :
         {std::pair<const char*, const std::string&>{"LN", sequence.length_},
          {"AS", sequence.assemblyId_},
          {"M5", sequence.checksum_},
          {"SP", sequence.species_},
          {"UR", sequence.uri_}}) {
        if (!value.empty()) AppendSamTag(line, tag, value);
    }
    for (const auto& [tag, value] : sequence.custom_)
        AppendSamTag(line, tag, value);
    return line;
}

// With a name set, 2147483647 passes while 2147483648 and -1 fail. An empty length counts as 0 and
// passes, and 12x counts as 12.
bool SequenceInfo::IsValid() const
{
    // Read as strtol reads it: no digits read as 0, and a number out of
    // range saturates (and so fails the test below).
    const long long length = std::strtoll(length_.c_str(), nullptr, 10);
    return !name_.empty() && length >= 0 && length <= std::numeric_limits<int32_t>::max();
}

}  // namespace BAM
}  // namespace Helvix
