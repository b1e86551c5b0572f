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
namespace Transcript {

// One full-length read: the classification row it counts for.
struct ReadRecord
{
    std::string Gene;        // "associated_gene"; empty when the row has none
    std::string Transcript;  // "associated_transcript"; empty when none
    std::string IsoformId;   // "isoform"
};

struct GeneIsoforms
{
    // Reads by associated transcript, for transcripts without "novel".
    std::map<std::string, int64_t> KnownIsoforms;
    // Reads by isoform id, for transcripts with "novel".
    std::map<std::string, int64_t> NovelIsoforms;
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

    // The counter under which the record's reads are counted, created with
    // no reads. It stays valid for the counter's life, so that a caller who
    // feeds many reads of one row looks the row up once.
    int64_t& CountOf(const ReadRecord& record);

    // Counts one read of the record.
    void Add(const ReadRecord& record) { ++CountOf(record); }

    // Appends the row of the four counts after `reads` reads.
    void AddRow(int64_t reads);

    // The header and one line per row, through a temporary name moved into
    // place at the end; throws std::runtime_error naming the file on failure.
    void Write(const std::filesystem::path& file) const;

    int64_t UniqueGenes() const;
    int64_t UniqueGenesKnown() const;
    int64_t UniqueIsoforms() const;
    int64_t UniqueIsoformsKnown() const;
    int64_t IsoformsAboveThreshold(const GeneIsoforms& gene) const;

    const std::vector<SaturationRow>& Rows() const { return Rows_; }

private:
    // Seen at least once, and above the threshold. Entries made by CountOf
    // before their first read must not count, whatever the threshold.
    bool Counts(int64_t reads) const { return reads > 0 && reads > ReadThreshold_; }

    std::map<std::string, GeneIsoforms> KnownGenes_;
    std::map<std::string, GeneIsoforms> NovelGenes_;
    std::vector<SaturationRow> Rows_;
    int32_t ReadThreshold_;
};

}  // namespace Transcript
}  // namespace Helvix
