#include <hxbam/bam/companion/HxiBuilder.h>
#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamReader.h>
#include <hxbam/bam/file/BuildHxiForBamFile.h>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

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
        std::uint64_t number = 0;
        for (;;) {
            const std::int64_t vOffset = reader.VirtualTell();
            if (!reader.GetNext(record)) break;
            ++number;
            try {
                builder.AddRecord(record, vOffset);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (const std::exception& e) {
                // The record's own errors say what is wrong but not where:
                // one file of a dataset, one record of millions.
                throw std::runtime_error{
                    "[hxbam] HXI index builder ERROR: could not index a record:\n  file: " +
                    file.Filename() + "\n  record: " + std::to_string(number) + " (" +
                    record.FullName() + ")\n" + e.what()};
            }
        }
    }
    builder.Close();
}

}  // namespace BAM
}  // namespace Helvix
