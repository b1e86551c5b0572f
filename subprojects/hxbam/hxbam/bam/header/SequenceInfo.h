#pragma once

// One @SQ line of a SAM header: the six tags SAM names, every other tag kept
// by name. Values are the text as read; the length too is text, converted by
// whoever needs the number.

#include <map>
#include <string>

namespace Helvix {
namespace BAM {

class SequenceInfo
{
public:
    SequenceInfo() = default;
    SequenceInfo(std::string name, std::string length)
        : name_{std::move(name)}, length_{std::move(length)}
    {}

    // A whole "@SQ" line, without its line end. The record code is not
    // checked; the last of repeated tags wins. A field shorter than TAG:
    // throws std::out_of_range.
    static SequenceInfo FromSam(const std::string& line);

    // "@SQ", SN always, then LN, AS, M5, SP and UR when not empty, then the
    // other tags by name; no line end. Throws when a value could not be
    // written (SamHeaderField.h).
    static std::string ToSam(const SequenceInfo& sequence);
    std::string ToSam() const { return ToSam(*this); }

    // A name, and a length of 0 to 2^31 - 1 as strtol reads it.
    bool IsValid() const;

    std::string Name() const { return name_; }
    SequenceInfo& Name(std::string name)
    {
        name_ = std::move(name);
        return *this;
    }
    std::string Length() const { return length_; }
    SequenceInfo& Length(std::string length)
    {
        length_ = std::move(length);
        return *this;
    }
    std::string AssemblyId() const { return assemblyId_; }
    SequenceInfo& AssemblyId(std::string id)
    {
        assemblyId_ = std::move(id);
        return *this;
    }
    std::string Checksum() const { return checksum_; }
    SequenceInfo& Checksum(std::string checksum)
    {
        checksum_ = std::move(checksum);
        return *this;
    }
    std::string Species() const { return species_; }
    SequenceInfo& Species(std::string species)
    {
        species_ = std::move(species);
        return *this;
    }
    std::string Uri() const { return uri_; }
    SequenceInfo& Uri(std::string uri)
    {
        uri_ = std::move(uri);
        return *this;
    }
    std::map<std::string, std::string> CustomTags() const { return custom_; }
    SequenceInfo& CustomTags(std::map<std::string, std::string> tags)
    {
        custom_ = std::move(tags);
        return *this;
    }

    friend bool operator==(const SequenceInfo&, const SequenceInfo&) = default;

private:
    std::string name_;
    std::string length_;
    std::string assemblyId_;
    std::string checksum_;
    std::string species_;
    std::string uri_;
    std::map<std::string, std::string> custom_;
};

}  // namespace BAM
}  // namespace Helvix
