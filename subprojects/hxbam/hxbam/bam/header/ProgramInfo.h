#pragma once

// One @PG line of a SAM header: the six tags SAM names, every other tag kept
// by name; the twin of SequenceInfo.

#include <map>
#include <string>

namespace Helvix {
namespace BAM {

class ProgramInfo
{
public:
    ProgramInfo() = default;
    explicit ProgramInfo(std::string id) : id_{std::move(id)} {}

    // A whole "@PG" line, without its line end; as SequenceInfo::FromSam.
    static ProgramInfo FromSam(const std::string& line);

    // "@PG", ID always, then PN, VN, DS, PP and CL when not empty, then the
    // other tags by name; no line end.
    static std::string ToSam(const ProgramInfo& program);
    std::string ToSam() const { return ToSam(*this); }

    bool IsValid() const { return !id_.empty(); }

    std::string CommandLine() const { return commandLine_; }
    ProgramInfo& CommandLine(std::string commandLine)
    {
        commandLine_ = std::move(commandLine);
        return *this;
    }
    std::string Description() const { return description_; }
    ProgramInfo& Description(std::string description)
    {
        description_ = std::move(description);
        return *this;
    }
    std::string Id() const { return id_; }
    ProgramInfo& Id(std::string id)
    {
        id_ = std::move(id);
        return *this;
    }
    std::string Name() const { return name_; }
    ProgramInfo& Name(std::string name)
    {
        name_ = std::move(name);
        return *this;
    }
    std::string PreviousProgramId() const { return previousProgramId_; }
    ProgramInfo& PreviousProgramId(std::string id)
    {
        previousProgramId_ = std::move(id);
        return *this;
    }
    std::string Version() const { return version_; }
    ProgramInfo& Version(std::string version)
    {
        version_ = std::move(version);
        return *this;
    }
    std::map<std::string, std::string> CustomTags() const { return custom_; }
    ProgramInfo& CustomTags(std::map<std::string, std::string> tags)
    {
        custom_ = std::move(tags);
        return *this;
    }

    friend bool operator==(const ProgramInfo&, const ProgramInfo&) = default;

private:
    std::string commandLine_;
    std::string description_;
    std::string id_;
    std::string name_;
    std::string previousProgramId_;
    std::string version_;
    std::map<std::string, std::string> custom_;
};

}  // namespace BAM
}  // namespace Helvix
