/*
 * Keeps running totals of the genes and isoforms whose reads have passed the threshold. CountOf
 * finds or makes an isoform's counter and links it to its gene, Add raises it, and Passed updates
 * the totals at the moment it reaches countsFrom_. AddRow copies the totals, and Write prints the
 * copies.
 */
#include "report/SaturationCounter.h"

#include <hxbam/text/TextFileWriter.h>

#include <algorithm>

namespace Helvix {
namespace Transcript {

// Widened to 64 bits before adding 1, so the largest threshold does not overflow. A threshold of 2
// counts from the third read, one of -5 from the first.
SaturationCounter::SaturationCounter(int32_t readThreshold)
    : countsFrom_{std::max<int64_t>(1, int64_t{readThreshold} + 1)}
{}

IsoformCount& SaturationCounter::CountOf(const ReadRecord& record)
{
    // An empty gene name counts as known, so rows without a gene share one entry.
    const bool knownGene = record.Gene.find("novelGene") == std::string::npos;
    GeneIsoforms& gene = (knownGene ? knownGenes_ : novelGenes_)[record.Gene];
    gene.Known = knownGene;
    // A known isoform is its reference transcript, whichever isoforms
    // matched it; a novel one is its own isoform.
    const bool novelIsoform = record.Transcript.find("novel") != std::string::npos;
    IsoformCount& isoform =
        novelIsoform ? gene.NovelIsoforms[record.IsoformId] : gene.KnownIsoforms[record.Transcript];
    // std::map nodes stay in place as others are added, so this pointer holds.
    isoform.Gene = &gene;
    isoform.Known = knownGene && !novelIsoform;
    return isoform;
}

// Runs once per isoform, because Add raises the count by one and tests for equality. The gene is
// counted only with its first isoform to pass.
void SaturationCounter::Passed(const IsoformCount& isoform)
{
    ++uniqueIsoforms_;
    if (isoform.Known) ++uniqueIsoformsKnown_;
    if (isoform.Gene->IsoformsAbove++ == 0) {
        ++uniqueGenes_;
        if (isoform.Gene->Known) ++uniqueGenesKnown_;
    }
}

void SaturationCounter::AddRow(int64_t reads)
{
    rows_.push_back(SaturationRow{reads, uniqueGenes_, uniqueGenesKnown_, uniqueIsoforms_,
                                  uniqueIsoformsKnown_});
}

void SaturationCounter::Write(const std::filesystem::path& file,
                              Utility::Publication* publication) const
{
    BAM::TextFileWriter out{file.string(), BAM::TextFileWriter::Compression::BY_NAME, publication};
    out.Write("reads\tunique_genes\tunique_isoforms\tunique_genes_known\tunique_isoforms_known");
    for (const auto& row : rows_) {
        // The columns put unique isoforms before known genes, unlike the order of SaturationRow's
        // fields.
        out.Write(std::to_string(row.Reads) + '\t' + std::to_string(row.UniqueGenes) + '\t' +
                  std::to_string(row.UniqueIsoforms) + '\t' + std::to_string(row.UniqueGenesKnown) +
                  '\t' + std::to_string(row.UniqueIsoformsKnown));
    }
    out.Close();
}

}  // namespace Transcript
}  // namespace Helvix
