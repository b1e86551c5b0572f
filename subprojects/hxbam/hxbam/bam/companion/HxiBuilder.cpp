/*
 * Forwards the public handle to an engine built on HxiBuilderBase. The shorter constructors
 * delegate to the first, which alone creates the engine and decides on reference tracking. A
 * moved-from builder holds no engine, so AddRecord and Close must not be called on it.
 */
#include <hxbam/bam/companion/HxiBuilder.h>
#include <hxbam/bam/companion/HxiBuilderBase.h>

#include <utility>

namespace Helvix {
namespace BAM {

namespace {

// Bytes per column buffer: 16,384 values of a 4-byte column.
constexpr std::uint64_t BufferSize = 65536;

}  // namespace

class HxiBuilderPrivate : public HxiBuilderBase
{
public:
    using HxiBuilderBase::HxiBuilderBase;
};

HxiBuilder::HxiBuilder(std::string indexFilename, std::uint64_t numReferenceSequences,
                       bool isCoordSorted, std::int32_t compressionLevel, std::uint64_t numThreads)
    : d_{std::make_unique<HxiBuilderPrivate>(std::move(indexFilename), compressionLevel, numThreads,
                                             BufferSize)}
{
    // Switched on before the first record, since the tracker sees only rows added while it exists.
    if (numReferenceSequences != 0 && isCoordSorted) d_->TrackReferences(numReferenceSequences);
}

HxiBuilder::HxiBuilder(std::string indexFilename, std::uint64_t numReferenceSequences,
                       std::int32_t compressionLevel, std::uint64_t numThreads)
    : HxiBuilder{std::move(indexFilename), numReferenceSequences, numReferenceSequences != 0,
                 compressionLevel, numThreads}
{}

HxiBuilder::HxiBuilder(std::string indexFilename, std::int32_t compressionLevel,
                       std::uint64_t numThreads)
    : HxiBuilder{std::move(indexFilename), 0, false, compressionLevel, numThreads}
{}

HxiBuilder::HxiBuilder(HxiBuilder&& other) noexcept = default;
// Assigning over an unclosed builder destroys its engine, whose destructor then tries to write
// that index and swallows errors.
HxiBuilder& HxiBuilder::operator=(HxiBuilder&& other) noexcept = default;
HxiBuilder::~HxiBuilder() = default;

void HxiBuilder::AddRecord(const BamRecord& record, std::int64_t vOffset)
{
    d_->AddRecord(record, vOffset);
}

void HxiBuilder::Close() { d_->Close(); }

}  // namespace BAM
}  // namespace Helvix
