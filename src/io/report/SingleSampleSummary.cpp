/*
 * Tallies classifications into one block of counters and, where they carry cell barcodes, into
 * sets of genes and isoforms per cell. The sets hold names rather than counts, so a gene met again
 * in a cell, or in a merged part, still counts once. The medians are worked out from the set sizes
 * on request, and WriteJson puts them ahead of the block's figures. Cells are merged in
 * MergeCounters, so MergeShard concerns the block alone.
 */
#include "io/report/SingleSampleSummary.h"

#include "io/report/SummaryReport.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Takes from each cell the number that `size` returns and gives the median over the cells. A cell
// whose set is empty takes part as 0, so cells without known genes pull the known-gene median
// down.
template <typename Size>
double MedianPerCell(const std::map<std::string, CellCounts>& cells, Size size)
{
    std::vector<int32_t> values;
    values.reserve(cells.size());
    for (const auto& [barcode, cell] : cells) {
        values.push_back(static_cast<int32_t>(size(cell)));
    }
    return Median(values);
}

}  // namespace

void SingleSampleSummary::TallyClassification(const Classification& classification)
{
    const int32_t reads = SingleSampleReads(classification);

    // A barcode field of "NA" counts as no barcodes; without this test it would become a cell of
    // that name.
    if (classification.cell_barcodes && *classification.cell_barcodes != "NA") {
        const std::string gene = SummaryGene(classification);
        const bool knownGene = !IsNovelGeneName(gene);
        const bool knownTranscript = !IsNovelTranscriptName(SummaryTranscript(classification));
        // Every piece between commas is a barcode, the empty one included.
        const std::string_view barcodes = *classification.cell_barcodes;
        size_t begin = 0;
        while (true) {
            // At the last piece find returns npos, which min turns into the text's length, the
            // sign to stop. "A,,B" gives the pieces "A", "" and "B"; a trailing comma gives one
            // more empty piece.
            const size_t end = std::min(barcodes.find(',', begin), barcodes.size());
            CellCounts& cell = cells[std::string{barcodes.substr(begin, end - begin)}];
            cell.genes.insert(gene);
            cell.isoforms.insert(classification.isoform);
            if (knownGene) {
                cell.knownGenes.insert(gene);
                // A known isoform needs a known gene as well, hence the nesting: a known
                // transcript name under a novel gene is left out.
                if (knownTranscript) cell.knownIsoforms.insert(classification.isoform);
            }
            if (end == barcodes.size()) break;
            begin = end + 1;
        }
    }
    // Reached with or without barcodes, and once per classification, so the reads are not
    // multiplied by the number of cells.
    counts.Add(classification, reads, 0.0f);
}

void SingleSampleSummary::MergeCounters(SingleSampleSummary& part)
{
    for (auto& [barcode, from] : part.cells) {
        CellCounts& cell = cells[barcode];
        // std::set::merge moves nodes over without copying strings and leaves behind the keys
        // already present here. The part's cells are therefore used up and must not be read
        // afterwards.
        cell.genes.merge(from.genes);
        cell.knownGenes.merge(from.knownGenes);
        cell.isoforms.merge(from.isoforms);
        cell.knownIsoforms.merge(from.knownIsoforms);
    }
    counts.MergeCounters(part.counts);
}

void SingleSampleSummary::MergeShard(SingleSampleSummary& part, std::size_t shard)
{
    counts.MergeShard(part.counts, shard);
}

double SingleSampleSummary::MedianGenesPerCell() const
{
    return MedianPerCell(cells, [](const CellCounts& c) { return c.genes.size(); });
}

double SingleSampleSummary::MedianTranscriptsPerCell() const
{
    return MedianPerCell(cells, [](const CellCounts& c) { return c.isoforms.size(); });
}

double SingleSampleSummary::MedianKnownGenesPerCell() const
{
    return MedianPerCell(cells, [](const CellCounts& c) { return c.knownGenes.size(); });
}

double SingleSampleSummary::MedianKnownTranscriptsPerCell() const
{
    return MedianPerCell(cells, [](const CellCounts& c) { return c.knownIsoforms.size(); });
}

void SingleSampleSummary::WriteJson(const std::string& filename,
                                    Utility::Publication* publication) const
{
    using Reports::ReportAttribute;
    Reports::Report report = MakeSummaryReport();
    // Without cells the medians would all be 0, so they are left out of the report.
    if (!cells.empty()) {
        report.AddAttribute(ReportAttribute{"median_genes_per_cell", MedianGenesPerCell(),
                                            "Median Genes Per Cell"});
        report.AddAttribute(ReportAttribute{"median_transcripts_per_cell",
                                            MedianTranscriptsPerCell(),
                                            "Median Transcripts Per Cell"});
        report.AddAttribute(ReportAttribute{"median_genes_per_cell_known",
                                            MedianKnownGenesPerCell(),
                                            "Median Genes Per Cell, known genes only"});
        report.AddAttribute(ReportAttribute{"median_transcripts_per_cell_known",
                                            MedianKnownTranscriptsPerCell(),
                                            "Median Transcripts Per Cell, known transcripts only"});
    }
    for (const SummaryFigure& figure : CountFigures(false)) {
        report.AddAttribute(ReportAttribute{figure.id, figure.value(counts), figure.name});
    }
    report.Print(filename, {}, publication);
}

}  // namespace Transcript
}  // namespace Helvix
