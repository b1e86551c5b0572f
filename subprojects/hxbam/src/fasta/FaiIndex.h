#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace BAM {

// One line of a .fai index. Line bases and width are 64-bit, as in htslib,
// so a sequence written on a single line keeps its true figures.
struct FaiEntry
{
    uint64_t length = 0;
    uint64_t offset = 0;
    uint64_t lineBases = 0;
    uint64_t lineWidth = 0;
    // Byte offset of the first quality value (FASTQ); -1 for FASTA.
    int64_t qualityOffset = -1;
};

// The .fai index of a FASTA or FASTQ file, in memory: names in file order
// and one entry per distinct name.
class FaiIndex
{
public:
    FaiIndex();
    explicit FaiIndex(const std::string& filename);
    ~FaiIndex();

    FaiIndex(FaiIndex&&) noexcept;
    FaiIndex& operator=(FaiIndex&&) noexcept;
    FaiIndex(const FaiIndex&) = delete;
    FaiIndex& operator=(const FaiIndex&) = delete;

    const std::vector<std::string>& Names() const;
    bool HasSequence(const std::string& name) const;
    const FaiEntry& Entry(const std::string& name) const;
    const FaiEntry& Entry(uint32_t row) const;

    // A name added again is listed again, but keeps its first entry.
    void Add(std::string name, FaiEntry entry);

    void Save(std::ostream& out) const;
    // Writes through a temporary file; throws when the file cannot be written.
    void Save(const std::string& filename) const;

    // Has htslib write <fasta>.fai (and .gzi for BGZF-compressed FASTA).
    static void Create(const std::string& fastaFilename);

private:
    class FaiIndexPrivate;
    std::unique_ptr<FaiIndexPrivate> d_;
};

// Removes spaces, tabs, line feeds, vertical tabs, form feeds and carriage
// returns.
std::string RemoveAllWhitespace(std::string text);

}  // namespace BAM
}  // namespace Helvix
