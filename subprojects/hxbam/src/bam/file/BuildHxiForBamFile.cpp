/*
 * Builds the companion index of a BAM file by reading it once from start to end and handing each
 * record to the builder with its virtual offset.
 */
#include <hxbam/bam/companion/HxiBuilder.h>
#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamReader.h>
#include <hxbam/bam/file/BuildHxiForBamFile.h>

namespace Helvix {
namespace BAM {

void BuildHxiForBamFile(const BamFile& file, std::int32_t compressionLevel,
                        std::uint64_t numThreads)
{
    const auto numReferenceSequences = static_cast<std::uint64_t>(file.Header().Sequences().size());
    HxiBuilder builder{file.HxiFilename(), numReferenceSequences, compressionLevel, numThreads};
    {
        BamReader reader{file};
        // One record, refilled for every row.
        BamRecord record;
        for (;;) {
            // Taken before the read, because GetNext moves on to the following record.
            const std::int64_t vOffset = reader.VirtualTell();
            if (!reader.GetNext(record)) break;
            builder.AddRecord(record, vOffset);
        }
    }
    // Reached only when every record was read and added.
    builder.Close();
}

}  // namespace BAM
}  // namespace Helvix
