#pragma once

// Regroups the lines of a file by reference: every line goes to the spill
// text of its reference (held in memory, written to a file of its own once
// enough is pending), and the groups are read back in byte-wise name
// order, so that all lines of one reference stand together in the output
// while keeping their input order. `sort` and `prepare` both group this way.
//
// The spill files live in a System::ScratchFolder beside the output, and are
// named by number, never by the reference: a reference name read from the
// input ("../x", "a/b") must not choose where the program writes or what it
// deletes. Each file is created exclusively; the folder and every file this
// object made are removed when it is destroyed, and when the run is
// interrupted by a signal.
//
// A file with more references than the process may hold open files keeps a
// bounded set of spill files open and reopens the others in append mode.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {
class SpillText;
}

namespace Transcript {

// How many spill files may be open at once under the open-file limit,
// raised to the hard limit first (System::RaiseOpenFileLimit), leaving room
// for everything else the process holds open.
std::size_t SpillWritersForLimit();

class ReferenceGroups
{
public:
    // A group and its lines, which stay with the object: valid while it
    // lives and no line is appended.
    struct Group
    {
        std::string name;
        const BAM::SpillText* text = nullptr;
        int64_t lineCount = 0;  // for the index of the output
    };

    // A group's lines wait in memory until this many bytes are pending.
    static constexpr std::size_t DefaultSpillBufferSize = 64 * 1024;

    // Makes the private folder in the folder of `output` (in the temporary
    // directory when `output` is a terminal, pipe or device). maxOpenWriters 0
    // raises the open-file limit and derives the bound from it. Throws
    // std::runtime_error naming the folder when it cannot be made.
    explicit ReferenceGroups(const std::filesystem::path& output, std::size_t maxOpenWriters = 0,
                             std::size_t spillBufferSize = DefaultSpillBufferSize);
    ~ReferenceGroups();

    ReferenceGroups(const ReferenceGroups&) = delete;
    ReferenceGroups& operator=(const ReferenceGroups&) = delete;

    // Appends the line and a newline to the reference's group. Throws
    // std::runtime_error naming the spill file when it cannot be written.
    void Append(std::string_view reference, std::string_view line);

    // Closes every spill file, reporting any failure; lines not written out
    // yet stay in memory and are read back from there. Call once, after the
    // last Append.
    void Finish();

    // The groups in byte-wise ascending name order.
    std::vector<Group> Groups() const;

    // Calls onLine with every line of the group, in input order, without
    // its newline. Throws std::runtime_error naming the file on a read error
    // and when the file does not hold every byte written to it.
    static void ReadGroup(const Group& group, const std::function<void(std::string_view)>& onLine);

    const std::filesystem::path& Folder() const;
    std::size_t MaxOpenWriters() const;
    // Spill files opened again after being closed to respect the bound.
    int64_t Reopens() const;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

// The "##" lines at the top of a file: lines of at least two characters that
// begin with "##", up to the first other line. Throws std::runtime_error
// naming the file when it cannot be read.
std::vector<std::string> ReadHeaderLines(const std::filesystem::path& path);

}  // namespace Transcript
}  // namespace Helvix
