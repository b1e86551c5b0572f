#pragma once

// Counts, read by read, which genes and isoforms have been seen and how
// often, and takes rows of the numbers of unique genes and isoforms whose
// read count passes a threshold: the saturation table of "tarsel report".
// Known and novel genes and isoforms are told apart by their names alone.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

// One full-length read: the classification row it counts for.
struct ReadRecord
{
    std::string Gene;        // "associated_gene"; empty when the row has none
    std::string Transcript;  // "associated_transcript"; empty when none
    std::string IsoformId;   // "isoform"
};

struct GeneIsoforms;

// The reads of one isoform of one gene.
struct IsoformCount
{
    int64_t Reads = 0;
    GeneIsoforms* Gene = nullptr;
    bool Known = false;  // a known isoform of a known gene
};

struct GeneIsoforms
{
    // By associated transcript, for transcripts without "novel".
    std::map<std::string, IsoformCount> KnownIsoforms;
    // By isoform id, for transcripts with "novel".
    std::map<std::string, IsoformCount> NovelIsoforms;
    bool Known = false;  // the name holds no "novelGene"
    int64_t IsoformsAbove = 0;
};

struct SaturationRow
{
    int64_t Reads = 0;
    int64_t UniqueGenes = 0;
    int64_t UniqueGenesKnown = 0;
    int64_t UniqueIsoforms = 0;
    int64_t UniqueIsoformsKnown = 0;

    friend bool operator==(const SaturationRow&, const SaturationRow&) = default;
};

class SaturationCounter
{
public:
    // An isoform counts once its reads are strictly more than readThreshold.
    explicit SaturationCounter(int32_t readThreshold);

    SaturationCounter(const SaturationCounter&) = delete;
    SaturationCounter& operator=(const SaturationCounter&) = delete;

    // The counter of the record's isoform, made with no reads when new. It
    // stays valid for the counter's life, so that a caller who feeds many
    // reads of one row looks the row up once.
    IsoformCount& CountOf(const ReadRecord& record);

    // Counts one read of the isoform. The four counts are kept up to date
    // read by read, so that a row costs nothing however many genes exist.
    void Add(IsoformCount& isoform)
    {
        if (++isoform.Reads == countsFrom_) Passed(isoform);
    }
    void Add(const ReadRecord& record) { Add(CountOf(record)); }

    // Appends the row of the four counts after `reads` reads.
    void AddRow(int64_t reads);

    // The header and one line per row, through a temporary name moved into
    // place at the end; throws std::runtime_error naming the file on failure.
    void Write(const std::filesystem::path& file,
               Utility::Publication* publication = nullptr) const;

    // Genes with an isoform above the threshold, of them the known ones;
    // isoforms above it, of them the known isoforms of known genes.
    int64_t UniqueGenes() const { return uniqueGenes_; }
    int64_t UniqueGenesKnown() const { return uniqueGenesKnown_; }
    int64_t UniqueIsoforms() const { return uniqueIsoforms_; }
    int64_t UniqueIsoformsKnown() const { return uniqueIsoformsKnown_; }

    const std::vector<SaturationRow>& Rows() const { return rows_; }

private:
    void Passed(const IsoformCount& isoform);

    std::map<std::string, GeneIsoforms> knownGenes_;
    std::map<std::string, GeneIsoforms> novelGenes_;
    std::vector<SaturationRow> rows_;
    // The read at which an isoform starts to count: the first above the
    // threshold, and never before its first read.
    int64_t countsFrom_;
    int64_t uniqueGenes_ = 0;
    int64_t uniqueGenesKnown_ = 0;
    int64_t uniqueIsoforms_ = 0;
    int64_t uniqueIsoformsKnown_ = 0;
};

}  // namespace Transcript
}  // namespace Helvix
