#pragma once

// One output file of a run, written the one way every writer of the project
// writes: never into its final name while it is incomplete.
//
// A target that is a special file (IsSpecialFile: a terminal, a pipe,
// /dev/null, /dev/stdout, /dev/fd/N) is written where it stands
// (OpenInPlace; "-" means standard output): moving a file onto it would
// replace the device or link, and what it received is gone anyway. Any
// other target is written into a new file beside it, made exclusively
// under a name nobody can foresee and listed for interrupts
// (CreateTemporaryBeside), so a reader never meets half a file and a failed
// run never replaces a good file from before.
//
// Commit closes the file, checking the close, and then moves it onto the
// target, or hands it to the run's Publication when that lists the target
// (the move then waits for Publish). An OutputFile destroyed without Commit
// removes its temporary file and leaves the target as it was. A move that
// fails (a folder stands at the name) leaves the complete data under the
// temporary name, which the error names: nothing written is lost.
//
// Every failure throws the project's file error (FileError.h) naming the
// target as the user gave it: "<prefix>could not <action>:\n  file:
// <target>\n  reason: <errno text>", with the actions "open file for
// writing" and "write file"; a failed move names "temporary file: " and
// "target file: " on lines of their own.
//
// Threads. WriteAt, WriteBlocksAt, CopyAt and StartWriteback may run on
// several threads at once for ranges that do not overlap; everything else
// is for one thread at a time, and none of it while those run.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Helvix {
namespace Utility {

class Publication;

class OutputFile
{
public:
    // Opens the target for writing: in place, or through a new temporary
    // file beside it. `publication` (may be null) is the run's, when the
    // target may be one of its outputs; it must outlive Commit. `prefix`
    // starts every error text and ends in the space or newline it needs.
    explicit OutputFile(std::string target, Publication* publication = nullptr,
                        std::string prefix = {});
    // As the constructor, for callers that word the failure themselves:
    // nothing, with errno set, when the file cannot be opened.
    static std::optional<OutputFile> TryOpen(std::string target, Publication* publication = nullptr,
                                             std::string prefix = {}) noexcept;
    // Without Commit: closes the file and removes the temporary file.
    ~OutputFile();

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The file as the user named it.
    const std::string& Target() const noexcept { return target_; }
    // Where the data lie until Commit: the temporary file, or the target
    // itself when it is written in place.
    const std::string& Written() const noexcept
    {
        return temporary_.empty() ? target_ : temporary_;
    }
    // The target is a special file, written where it stands.
    bool InPlace() const noexcept { return temporary_.empty(); }

    // The open descriptor, for writers that take one (htslib's bgzf_dopen),
    // or -1 once closed. A temporary file is open for reading too.
    int Descriptor() const noexcept { return fd_; }

    // Appends the bytes at the descriptor's position (for a held descriptor
    // such as standard output, where the shell left it).
    void Write(std::string_view bytes);
    // Writes the bytes at the offset of the file.
    void WriteAt(std::size_t offset, std::string_view bytes);
    // Writes the blocks one after another from the offset on, many with one
    // system call.
    void WriteBlocksAt(std::size_t offset, std::span<const std::string_view> blocks);
    // Copies bytes of another output file, from its offset `from`, to the
    // offset of this one, inside the kernel where it can.
    void CopyAt(std::size_t offset, const OutputFile& source, std::size_t from, std::size_t bytes);

    // Starts the writeback of a range just written when the temporary file
    // is to replace an older file of the target's name. Moving a file onto
    // an older one makes ext4 write the new file's data out inside the
    // rename, under the folder's lock; started range by range, that
    // writeback happens while the run goes on. A first run into a folder
    // leaves it to the kernel, as does a target written in place.
    void StartWriteback(std::size_t offset, std::size_t bytes) const noexcept;

    // Closes the file (a failed close is a failed write) and moves the
    // temporary file onto the target or hands it to the publication. On
    // failure the temporary file is removed, the target stays as it was,
    // and the error is thrown. Nothing happens the second time.
    void Commit();
    // Closes the file and removes the temporary file now; the target stays
    // as it was.
    void Abandon() noexcept;

private:
    struct NoThrow
    {};
    OutputFile(std::string target, Publication* publication, std::string prefix, NoThrow);

    [[noreturn]] void Fail(std::string_view action, int error) const;

    std::string target_;
    std::string temporary_;  // empty when written in place
    std::string prefix_;
    Publication* publication_ = nullptr;
    int fd_ = -1;
    bool replacing_ = false;  // a regular file stands at the target's name
    bool finished_ = false;
};

// Puts the whole text into the file through an OutputFile, or throws its
// error with "<errorPrefix> " in front. A reader never meets half a file and
// a failure never replaces a good file from before; when `publication` (may
// be null) lists the file, the move waits for its Publish. A special file is
// written in place.
void WriteFileAtomically(const std::string& filename, const std::string& text,
                         const std::string& errorPrefix, Publication* publication = nullptr);

}  // namespace Utility
}  // namespace Helvix
