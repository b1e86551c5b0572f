/*
 * Converts one @PG header line to a ProgramInfo and back, walking the line field by field on
 * reading and appending tag by tag on writing; a tag outside the six named ones travels in the
 * custom map, so a read followed by a write keeps it.
 */
#include <hxbam/bam/header/ProgramInfo.h>
#include <hxbam/bam/header/SamHeaderField.h>

namespace Helvix {
namespace BAM {

ProgramInfo ProgramInfo::FromSam(const std::string& line)
{
    ProgramInfo program;
    std::map<std::string, std::string> custom;
    ForEachSamHeaderField(line, [&](std::string_view tag, std::string_view value) {
        if (tag == "CL") {
            program.commandLine_ = value;
        } else if (tag == "DS") {
            program.description_ = value;
        } else if (tag == "ID") {
            program.id_ = value;
        } else if (tag == "PN") {
            program.name_ = value;
        } else if (tag == "PP") {
            program.previousProgramId_ = value;
        } else if (tag == "VN") {
            program.version_ = value;
        } else {
            // A tag given twice keeps its last value, as with the named tags above.
            custom[std::string{tag}] = value;
        }
    });
    program.custom_ = std::move(custom);
    return program;
}

std::string ProgramInfo::ToSam(const ProgramInfo& program)
{
    std::string line{"@PG"};
    AppendSamTag(line, "ID", program.id_);
    for (const auto& [tag, value] :
         {std::pair<const char*, const std::string&>{"PN", program.name_},
          {"VN", program.version_},
          {"DS", program.description_},
          {"PP", program.previousProgramId_},
          {"CL", program.commandLine_}}) {
        if (!value.empty()) AppendSamTag(line, tag, value);
    }
    // std::map iterates in key order, so the order in which custom tags were read does not affect
    // the text.
    for (const auto& [tag, value] : program.custom_)
        AppendSamTag(line, tag, value);
    return line;
}

}  // namespace BAM
}  // namespace Helvix
