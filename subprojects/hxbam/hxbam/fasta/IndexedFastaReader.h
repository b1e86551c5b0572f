#pragma once

#include <hxcopper/data/Cigar.h>
#include <hxcopper/data/Orientation.h>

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

    // The reference under a mapped record (a BamRecord, which this area sits
    // below and so takes as any type with its accessors): its reference's
    // bases [ReferenceStart, ReferenceEnd). With `gapped` the bases are laid
    // along the alignment, "-" for each inserted or soft-clipped query base
    // (soft clips left out with `exciseSoftClips`) and "*" for each pad.
    // NATIVE turns the stretch of a reverse-strand record to the read's own
    // orientation, complemented case by case as ReverseComplement does. The
    // record's errors pass through: an unmapped one
    // has no reference name, and a gapped walk reads its checked CIGAR.
    template <typename Record>
    requires requires(const Record& record)
    {
        {
            record.ReferenceName()
            } -> std::convertible_to<std::string>;
        {
            record.ReferenceStart()
            } -> std::convertible_to<int32_t>;
        {
            record.ReferenceEnd()
            } -> std::convertible_to<int32_t>;
        {
            record.Raw().IsMapped()
            } -> std::convertible_to<bool>;
        {
            record.Raw().IsReverseStrand()
            } -> std::convertible_to<bool>;
        {
            record.Raw().CigarData()
            } -> std::convertible_to<Data::Cigar>;
    }
    std::string ReferenceSubsequence(const Record& record, Data::Orientation orientation,
                                     bool gapped, bool exciseSoftClips) const
    {
        auto bases = Subsequence(std::string{record.ReferenceName()}, record.ReferenceStart(),
                                 record.ReferenceEnd());
        const auto& raw = record.Raw();
        if (raw.IsMapped() && gapped) bases = Gapped(bases, raw.CigarData(), exciseSoftClips);
        if (orientation != Data::Orientation::GENOMIC && raw.IsReverseStrand()) {
            ReverseComplement(bases);
        }
        return bases;
    }

    // The reference stretch of an alignment laid along its CIGAR. A gap that
    // would go beyond the stretch's bases (an alignment running past the
    // sequence's end) throws std::out_of_range.
    static std::string Gapped(const std::string& bases, const Data::Cigar& cigar,
                              bool exciseSoftClips);
    // Reversed and complemented keeping case, IUPAC codes paired as samtools
    // faidx -i pairs them; anything that is no base (gaps, pads) stays.
    static void ReverseComplement(std::string& bases);

private:
    class IndexedFastaReaderPrivate;
    std::unique_ptr<IndexedFastaReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
