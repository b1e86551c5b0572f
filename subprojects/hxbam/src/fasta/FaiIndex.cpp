#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/system/FileTargets.h>
#include <hxcopper/system/Publication.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <htslib/faidx.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace BAM {
namespace {

void FormatLine(std::ostream& out, const std::string& name, const FaiEntry& entry)
{
    out << name << '\t' << entry.length << '\t' << entry.offset << '\t' << entry.lineBases << '\t'
        << entry.lineWidth;
    if (entry.qualityOffset >= 0) out << '\t' << entry.qualityOffset;
}

}  // namespace

class FaiIndex::FaiIndexPrivate
{
public:
    std::vector<std::string> names;
    Utility::unordered_flat_map<std::string, FaiEntry> entries;
};

FaiIndex::FaiIndex() : d_{std::make_unique<FaiIndexPrivate>()} {}

FaiIndex::FaiIndex(const std::string& filename) : FaiIndex{}
{
    const auto openError = [&filename] {
        std::ostringstream msg;
        msg << "[hxbam] FASTA index ERROR: could not open index file:\n"
            << "  FAI file: " << filename;
        MaybePrintErrnoReason(msg);
        return std::runtime_error{msg.str()};
    };

    errno = 0;
    std::ifstream in{filename};
    if (!in) throw openError();

    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = Utility::Split(line, '\t');
        if (fields.size() < 5 || fields.size() > 6) {
            std::ostringstream msg;
            msg << "[hxbam] FAI index ERROR: malformed index line, incorrect number of fields:\n"
                << "  expected: 5 for FASTA, or 6 for FASTQ\n"
                << "  observed: " << fields.size() << " in line:\n"
                << line << '\n'
                << "  file: " << filename;
            throw std::runtime_error{msg.str()};
        }
        FaiEntry entry;
        entry.length = std::stoull(fields[1]);
        entry.offset = std::stoull(fields[2]);
        entry.lineBases = std::stoul(fields[3]);
        entry.lineWidth = std::stoul(fields[4]);
        if (fields.size() == 6) entry.qualityOffset = std::stoll(fields[5]);
        Add(fields[0], entry);
    }
    // A directory opens like a file and only fails on reading; it must not
    // pass for an empty index.
    if (in.bad()) throw openError();
}

FaiIndex::~FaiIndex() = default;
FaiIndex::FaiIndex(FaiIndex&&) noexcept = default;
FaiIndex& FaiIndex::operator=(FaiIndex&&) noexcept = default;

const std::vector<std::string>& FaiIndex::Names() const { return d_->names; }

bool FaiIndex::HasSequence(const std::string& name) const
{
    return d_->entries.find(name) != d_->entries.end();
}

const FaiEntry& FaiIndex::Entry(const std::string& name) const
{
    const auto found = d_->entries.find(name);
    if (found == d_->entries.end()) {
        throw std::runtime_error{
            "[hxbam] FAI index ERROR: could not find entry for sequence name: " + name};
    }
    return found->second;
}

const FaiEntry& FaiIndex::Entry(uint32_t row) const { return Entry(d_->names.at(row)); }

void FaiIndex::Add(std::string name, FaiEntry entry)
{
    d_->entries.emplace(name, entry);
    d_->names.push_back(std::move(name));
}

void FaiIndex::Save(std::ostream& out) const
{
    for (const auto& name : d_->names) {
        FormatLine(out, name, Entry(name));
        out << '\n';
    }
}

void FaiIndex::Save(const std::string& filename) const
{
    TextFileWriter writer{filename};
    std::ostringstream line;
    for (const auto& name : d_->names) {
        line.str({});
        FormatLine(line, name, Entry(name));
        writer.Write(line.view());
    }
    writer.Close();
}

void FaiIndex::Create(const std::string& fastaFilename)
{
    // htslib writes the index under the name it is given; a temporary name
    // moved into place keeps a failed or interrupted build from leaving a
    // partial index that later runs would trust.
    const std::string target = fastaFilename + ".fai";
    std::string temporary;
    const auto fail = [&] {
        std::ostringstream msg;
        msg << "[hxbam] FAI index ERROR: could not create *.fai for file:\n"
            << "  file: " << fastaFilename;
        MaybePrintErrnoReason(msg);
        if (!temporary.empty()) std::remove(temporary.c_str());
        throw std::runtime_error{msg.str()};
    };
    {
        // Made exclusively first, so that htslib writes a file of ours.
        std::ofstream reserved;
        errno = 0;
        temporary = System::OpenTemporaryBeside(target, reserved);
        if (temporary.empty()) fail();
    }
    errno = 0;
    if (fai_build3(fastaFilename.c_str(), temporary.c_str(), nullptr) < 0) fail();
    if (!System::MoveIntoPlace(temporary, target)) fail();
}

std::string RemoveAllWhitespace(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), Utility::IsSpace), text.end());
    return text;
}

}  // namespace BAM
}  // namespace Helvix
