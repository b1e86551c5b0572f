#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Helvix {
namespace BAM {

struct CheckedFastaIndex;

// Random access to the sequences of a FASTA file (plain, or BGZF with its
// .gzi beside it) through its existing .fai index, which is checked
// (LoadCheckedFaiIndex) before htslib reads it. Positions are 0-based and
// ranges half-open. Bases come back in the case stored in the file. One
// reader serves one thread at a time; a copy loads its own index handle
// and shares the checked index.
class IndexedFastaReader
{
public:
    // Throws the errors of LoadCheckedFaiIndex, or naming both files when
    // htslib cannot load them.
    explicit IndexedFastaReader(const std::string& filename);
    // Over an index checked already.
    explicit IndexedFastaReader(std::shared_ptr<const CheckedFastaIndex> index);
    ~IndexedFastaReader();

    IndexedFastaReader(const IndexedFastaReader& other);
    IndexedFastaReader& operator=(const IndexedFastaReader& other);
    IndexedFastaReader(IndexedFastaReader&&) noexcept;
    IndexedFastaReader& operator=(IndexedFastaReader&&) noexcept;

    int32_t NumSequences() const;
    bool HasSequence(const std::string& name) const;
    std::string Name(uint64_t index) const;
    std::vector<std::string> Names() const;
    int32_t SequenceLength(const std::string& name) const;

    std::string Subsequence(const std::string& name, int32_t begin, int32_t end) const;

    // An htslib region text; a bare sequence name fetches the whole sequence.
    std::string Subsequence(const std::string& region) const;

    // Any genomic interval type that names its reference and half-open range.
    template <typename Interval>
    requires requires(const Interval& interval)
    {
        {
            interval.Name()
            } -> std::convertible_to<std::string>;
        {
            interval.Start()
            } -> std::convertible_to<int32_t>;
        {
            interval.End()
            } -> std::convertible_to<int32_t>;
    }
    std::string Subsequence(const Interval& interval) const
    {
        return Subsequence(std::string{interval.Name()}, interval.Start(), interval.End());
    }

private:
    class IndexedFastaReaderPrivate;
    std::unique_ptr<IndexedFastaReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
