#include "io/index/ReferenceGroups.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/SpillText.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/system/OpenFileLimit.h>
#include <hxcopper/system/ScratchFolder.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/HashMaps.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace Helvix {
namespace Transcript {
namespace {

// Never more spill files open than this, whatever the limit: beyond it more
// descriptors buy nothing but memory for their buffers.
constexpr std::size_t MaxSpillWriters = 1024;

// Small groups wait in memory until this much is pending over all of them,
// so that a file of many small references is not held whole.
constexpr std::size_t MaxPendingBytes = 64 * 1024 * 1024;

}  // namespace

std::size_t SpillWritersForLimit()
{
    const uint64_t soft = System::RaiseOpenFileLimit();
    const uint64_t open = System::OpenFileDescriptors();
    if (soft <= open) return 1;
    // Half of what is left: the readers and writers of the run, the log and
    // libraries may open files of their own while the spill files are open.
    const uint64_t spare = (soft - open) / 2;
    return static_cast<std::size_t>(std::clamp<uint64_t>(spare, 1, MaxSpillWriters));
}

std::vector<std::string> ReadHeaderLines(const std::filesystem::path& path)
{
    BAM::LineReader in;
    if (!in.Open(path.string())) Utility::ThrowFileError("", "open file", path.string(), errno);
    std::vector<std::string> lines;
    std::string line;
    while (in.GetNext(line) && line.size() >= 2 && line.starts_with("##")) {
        // Written with LF line ends, as the lines after them are.
        while (line.ends_with('\r'))
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct ReferenceGroups::Private
{
    struct Spill
    {
        explicit Spill(std::string_view reference)
            : name{reference}, text{"temporary file of reference " + Utility::Quoted(name)}
        {}
        std::string name;
        // The group's lines: those in its file, then those pending in memory.
        BAM::SpillText text;
        // Counted here rather than by the text, which takes classify's
        // tables a block at a time and would count them for nothing.
        int64_t lines = 0;
        uint64_t lastUse = 0;
    };

    // Made in the constructor, once the bound is known.
    std::optional<System::ScratchFolder> folder;
    std::size_t maxOpen = 1;
    // A spill's pending bytes are written out once they reach this size,
    // which bounds the memory of the spill files together.
    std::size_t bufferSize = DefaultSpillBufferSize;
    std::vector<Spill> spills;
    Utility::unordered_flat_map<std::string, std::size_t> byName;
    std::vector<std::size_t> open;  // spills whose file is open now
    std::size_t last = SIZE_MAX;    // the spill of the previous line
    uint64_t clock = 0;
    std::size_t pendingBytes = 0;  // over every spill
    int64_t reopens = 0;
    bool finished = false;

    // Writes the spill's pending lines to the end of its file, opening it
    // first (and closing the least recently used one when the bound is
    // reached).
    void WritePending(std::size_t index)
    {
        Spill& spill = spills[index];
        if (!spill.text.FileOpen()) {
            if (open.size() >= maxOpen) {
                const auto oldest = std::min_element(
                    open.begin(), open.end(), [this](std::size_t a, std::size_t b) {
                        return spills[a].lastUse < spills[b].lastUse;
                    });
                Close(*oldest);
            }
            if (!spill.text.File().empty()) ++reopens;
            open.push_back(index);
        }
        pendingBytes -= spill.text.MemoryBytes();
        spill.text.Spill(*folder);
    }

    void Close(std::size_t index)
    {
        Spill& spill = spills[index];
        if (spill.text.MemoryBytes() > 0) WritePending(index);
        open.erase(std::find(open.begin(), open.end(), index));
        // A close can report a write that failed late (NFS, a full disk).
        spill.text.CloseFile();
    }

    std::size_t Find(std::string_view reference)
    {
        if (last != SIZE_MAX && spills[last].name == reference) return last;
        const auto found = byName.find(std::string{reference});
        if (found != byName.end()) return last = found->second;
        const std::size_t index = spills.size();
        spills.emplace_back(reference);
        byName.emplace(std::string{reference}, index);
        return last = index;
    }

    void WriteAllPending()
    {
        for (std::size_t index = 0; index < spills.size(); ++index) {
            if (spills[index].text.MemoryBytes() > 0) WritePending(index);
        }
    }
};

ReferenceGroups::ReferenceGroups(const std::filesystem::path& output, std::size_t maxOpenWriters,
                                 std::size_t spillBufferSize)
    : d_{std::make_unique<Private>()}
{
    d_->bufferSize = std::max<std::size_t>(spillBufferSize, 1);
    d_->maxOpen = maxOpenWriters > 0 ? maxOpenWriters : SpillWritersForLimit();
    std::filesystem::path parent = output.parent_path();
    if (parent.empty()) parent = ".";
    // Output to a terminal, pipe or /dev/stdout has no folder of its own to
    // keep scratch files beside.
    if (Utility::IsSpecialFile(output.string())) parent = std::filesystem::temp_directory_path();
    d_->folder.emplace(parent);
}

// The spills close their files; the folder takes the files when it goes.
ReferenceGroups::~ReferenceGroups() = default;

void ReferenceGroups::Append(std::string_view reference, std::string_view line)
{
    const std::size_t index = d_->Find(reference);
    Private::Spill& spill = d_->spills[index];
    spill.lastUse = ++d_->clock;
    spill.text.AddLine(line);
    ++spill.lines;
    d_->pendingBytes += line.size() + 1;
    if (spill.text.MemoryBytes() >= d_->bufferSize) d_->WritePending(index);
    if (d_->pendingBytes >= MaxPendingBytes) d_->WriteAllPending();
}

void ReferenceGroups::Finish()
{
    if (d_->finished) return;
    d_->finished = true;
    // Lines still pending stay where they are: a group's text reads its file
    // back, then its memory, and the pending bytes are bounded all along.
    // Closing is what reports a write that failed late.
    while (!d_->open.empty()) {
        d_->spills[d_->open.back()].text.CloseFile();
        d_->open.pop_back();
    }
}

std::vector<ReferenceGroups::Group> ReferenceGroups::Groups() const
{
    std::vector<Group> groups;
    groups.reserve(d_->spills.size());
    for (const auto& spill : d_->spills) {
        groups.push_back(Group{spill.name, &spill.text, spill.lines});
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return a.name < b.name; });
    return groups;
}

void ReferenceGroups::ReadGroup(const Group& group,
                                const std::function<void(std::string_view)>& onLine)
{
    group.text->ForEachLine([&onLine](std::string& line) { onLine(line); });
}

const std::filesystem::path& ReferenceGroups::Folder() const { return d_->folder->Path(); }

std::size_t ReferenceGroups::MaxOpenWriters() const { return d_->maxOpen; }

int64_t ReferenceGroups::Reopens() const { return d_->reopens; }

}  // namespace Transcript
}  // namespace Helvix
