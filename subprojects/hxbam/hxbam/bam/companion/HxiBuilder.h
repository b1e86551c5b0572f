#pragma once

// Builds the .hxi companion index of one BAM file from its records, given
// in file order with the BGZF virtual offset where each starts: one row of
// fixed-width values per record (HxiFormat.h), written when Close runs. The
// engine, its memory bounds and what it guards against are described in
// HxiBuilderBase.h; this is the handle callers hold.
//
// Reference row ranges are tracked when the builder is told the number of
// reference sequences and that the records are coordinate-sorted; the first
// record out of coordinate order drops the tracking, and the index then has
// no ReferenceData.
//
// A compression level of -1 compresses at BGZF level 1; numThreads 0 uses
// one compression thread per processor, 1 compresses on the calling thread.

#include <cstdint>
#include <memory>
#include <string>

namespace Helvix {
namespace BAM {

class BamRecord;
class HxiBuilderPrivate;

class HxiBuilder
{
public:
    HxiBuilder(std::string indexFilename, std::uint64_t numReferenceSequences, bool isCoordSorted,
               std::int32_t compressionLevel, std::uint64_t numThreads);
    // Coordinate-sorted whenever there are reference sequences.
    HxiBuilder(std::string indexFilename, std::uint64_t numReferenceSequences,
               std::int32_t compressionLevel, std::uint64_t numThreads);
    // No reference sequences: no ReferenceData.
    HxiBuilder(std::string indexFilename, std::int32_t compressionLevel, std::uint64_t numThreads);

    HxiBuilder(HxiBuilder&& other) noexcept;
    HxiBuilder& operator=(HxiBuilder&& other) noexcept;
    HxiBuilder(const HxiBuilder&) = delete;
    HxiBuilder& operator=(const HxiBuilder&) = delete;
    // Closes an unclosed builder unless an exception is in flight; see
    // HxiBuilderBase.h.
    ~HxiBuilder();

    // One row for the record; all or nothing.
    void AddRecord(const BamRecord& record, std::int64_t vOffset);
    // Writes the index; throws on failure and then leaves none.
    void Close();

private:
    std::unique_ptr<HxiBuilderPrivate> d_;
};

}  // namespace BAM
}  // namespace Helvix
