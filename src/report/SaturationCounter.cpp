#include "report/SaturationCounter.h"

#include <hxbam/text/TextFileWriter.h>

#include <string_view>

namespace Helvix {
namespace Transcript {

SaturationCounter::SaturationCounter(int32_t readThreshold) : ReadThreshold_{readThreshold} {}

int64_t& SaturationCounter::CountOf(const ReadRecord& record)
{
    auto& genes = record.Gene.find("novelGene") != std::string::npos ? NovelGenes_ : KnownGenes_;
    GeneIsoforms& gene = genes[record.Gene];
    // A known isoform is its reference transcript, whichever isoforms
    // matched it; a novel one is its own isoform.
    if (record.Transcript.find("novel") != std::string::npos) {
        return gene.NovelIsoforms[record.IsoformId];
    }
    return gene.KnownIsoforms[record.Transcript];
}

int64_t SaturationCounter::IsoformsAboveThreshold(const GeneIsoforms& gene) const
{
    int64_t count = 0;
    for (const auto& [name, reads] : gene.KnownIsoforms) {
        count += Counts(reads) ? 1 : 0;
    }
    for (const auto& [name, reads] : gene.NovelIsoforms) {
        count += Counts(reads) ? 1 : 0;
    }
    return count;
}

int64_t SaturationCounter::UniqueGenesKnown() const
{
    int64_t count = 0;
    for (const auto& [name, gene] : KnownGenes_) {
        count += IsoformsAboveThreshold(gene) > 0 ? 1 : 0;
    }
    return count;
}

int64_t SaturationCounter::UniqueGenes() const
{
    int64_t count = UniqueGenesKnown();
    for (const auto& [name, gene] : NovelGenes_) {
        count += IsoformsAboveThreshold(gene) > 0 ? 1 : 0;
    }
    return count;
}

int64_t SaturationCounter::UniqueIsoforms() const
{
    int64_t count = 0;
    for (const auto* genes : {&KnownGenes_, &NovelGenes_}) {
        for (const auto& [name, gene] : *genes) {
            count += IsoformsAboveThreshold(gene);
        }
    }
    return count;
}

int64_t SaturationCounter::UniqueIsoformsKnown() const
{
    int64_t count = 0;
    for (const auto& [name, gene] : KnownGenes_) {
        for (const auto& [transcript, reads] : gene.KnownIsoforms) {
            count += Counts(reads) ? 1 : 0;
        }
    }
    return count;
}

void SaturationCounter::AddRow(int64_t reads)
{
    SaturationRow row;
    row.Reads = reads;
    row.UniqueGenes = UniqueGenes();
    row.UniqueGenesKnown = UniqueGenesKnown();
    row.UniqueIsoforms = UniqueIsoforms();
    row.UniqueIsoformsKnown = UniqueIsoformsKnown();
    Rows_.push_back(row);
}

void SaturationCounter::Write(const std::filesystem::path& file) const
{
    BAM::TextFileWriter out{file.string()};
    out.Write("reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known");
    for (const auto& row : Rows_) {
        out.Write(std::to_string(row.Reads) + '\t' + std::to_string(row.UniqueGenes) + '\t' +
                  std::to_string(row.UniqueIsoforms) + '\t' + std::to_string(row.UniqueGenesKnown) +
                  '\t' + std::to_string(row.UniqueIsoformsKnown));
    }
    out.Close();
}

}  // namespace Transcript
}  // namespace Helvix
