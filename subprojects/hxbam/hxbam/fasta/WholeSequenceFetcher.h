#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Parallel {
class ThreadPool;
}  // namespace Parallel
}  // namespace Helvix

namespace Helvix {
namespace BAM {

// The bases of one sequence in a block of memory that nothing writes
// before the fetch does: each part of the block is first written by the
// thread that fetches that part, so a fresh block's pages are mapped by
// several threads at once.
class SequenceBlock
{
public:
    SequenceBlock() = default;
    // Room for `capacity` bases, none written.
    static SequenceBlock Allocate(std::size_t capacity);

    std::string_view View() const noexcept { return {data_.get(), size_}; }
    std::size_t Size() const noexcept { return size_; }
    std::size_t Capacity() const noexcept { return capacity_; }
    char* Data() noexcept { return data_.get(); }
    // Takes the first `size` bytes as the bases, written or not; no more
    // than the capacity.
    void SetSize(std::size_t size) noexcept { size_ = size < capacity_ ? size : capacity_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Whole sequences of an indexed FASTA file (plain, or BGZF with its .gzi),
// fetched by any number of threads at once. The .fai is read once, checked
// against the FASTA (LoadCheckedFaiIndex), however many sequences are
// fetched; names and lengths come from that reading.
//
// A file is read straight from its bytes (a BGZF file through a handle
// per concurrent read): one read of the sequence's span and its line ends
// dropped in place, so a fetch costs about one copy of the sequence and
// runs at the speed of the page cache. The bases kept are exactly those
// htslib's fetch keeps (printable, non-blank bytes, as many as the index
// says), so a file that does not match its index gives the same text, or
// the same failure, either way. The bytes read are judged on the way
// (FastaText.h): a byte among a sequence's lines that htslib passes over
// (a NUL, a lone CR, a blank, a Latin-1 byte) where the index places a
// base, or before a base of its line, which leaves every later base one
// place early, fails the fetch naming the sequence, the file and the line;
// after the bases of a line (a CR LF, a blank that ends every line) it is
// read as htslib reads it.
class WholeSequenceFetcher
{
public:
    // Throws the errors of LoadCheckedFaiIndex (whose `remake` is
    // faiRemake), or naming the FASTA when it cannot be opened.
    explicit WholeSequenceFetcher(const std::string& fastaFilename,
                                  const std::string& faiRemake = {});
    ~WholeSequenceFetcher();

    WholeSequenceFetcher(const WholeSequenceFetcher&) = delete;
    WholeSequenceFetcher& operator=(const WholeSequenceFetcher&) = delete;

    const std::string& Filename() const;
    // Names in index order.
    const std::vector<std::string>& Names() const;
    bool HasSequence(const std::string& name) const;
    std::size_t SequenceLength(const std::string& name) const;

    // The whole sequence, in the case stored in the file. Throws naming the
    // sequence and the file when it is not in the index or cannot be read.
    // The text is made in a buffer handed back by Recycle when one is
    // parked: its memory is already mapped, where a fresh block of a whole
    // chromosome costs a page fault per 4 KiB.
    std::string Sequence(const std::string& name) const;

    // The same text in a block (a parked one when one holds it), fetched by
    // the calling thread together with tasks of `helpers` (SubmitFirst), in
    // parts of at least `partBases` bases, from a plain file. The caller
    // waits only for parts that have begun, never for a queued task, so it
    // may be a task of that pool itself. A compressed file, a short
    // sequence or no pool: one part, on the calling thread. A file whose
    // lines do not match its index is fetched again on the calling thread,
    // as Sequence fetches it.
    static constexpr std::size_t kPartBases = std::size_t{4} << 20;
    SequenceBlock SequenceBlockOf(const std::string& name, Parallel::ThreadPool* helpers = nullptr,
                                  std::size_t partBases = kPartBases) const;

    // Fetches the sequence on the calling thread (a helper, while the
    // caller's own thread still reads what tells it which sequence comes
    // first), as SequenceBlockOf fetches it with `helpers`, for the Sequence
    // or SequenceBlockOf call that asks for it next (Sequence copies it); a
    // call for it meanwhile waits for this fetch rather than fetching again.
    // One sequence is held this way in a fetcher's life: a later call, or
    // one for a sequence fetched already, does nothing. A failure is kept
    // for the call that takes the sequence, which raises it.
    void FetchAhead(const std::string& name, Parallel::ThreadPool* helpers = nullptr) const;

    // Parks the memory of a sequence no longer needed for a later fetch.
    // At most kParkedBuffers buffers of kParkedBytes in all stay parked (the
    // largest ones); the rest are freed.
    void Recycle(std::string&& sequence) const;
    void Recycle(SequenceBlock&& block) const;
    static constexpr std::size_t kParkedBuffers = 2;
    static constexpr std::size_t kParkedBytes = std::size_t{512} << 20;

private:
    class WholeSequenceFetcherPrivate;
    std::unique_ptr<WholeSequenceFetcherPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
