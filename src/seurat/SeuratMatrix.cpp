/*
 * Molecules are tallied in memory one at a time, and the totals are then written out as a sparse
 * matrix with its row and column labels. The two derived classes differ only in the id they hand
 * to AddFeature, which updates the shared maps. Write only reads those maps, so it belongs after
 * the last AddRecord. The label files carry no indices: line n names row or column n, so their
 * order must match the numbers in matrix.mtx.
 */
#include "seurat/SeuratMatrix.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {

bool IsRiboMito(std::string_view gene)
{
    using Utility::StartsWithIgnoringCase;
    // The hyphen matters: "mt-Nd1" matches, "MTOR" does not.
    return StartsWithIgnoringCase(gene, "MT-") || StartsWithIgnoringCase(gene, "RPL") ||
           StartsWithIgnoringCase(gene, "RPS");
}

bool IsNovel(std::string_view gene) { return gene.find("novelGene") != std::string_view::npos; }

}  // namespace

SeuratMatrix::SeuratMatrix(std::string directory, const SeuratMatrixFlags& flags)
    : directory_{std::move(directory)}, flags_{flags}
{}

SeuratMatrix::~SeuratMatrix() = default;

void SeuratMatrix::AddFeature(const CollatedRecord& record, const std::string& featureId,
                              const std::string& gene)
{
    // The lookup comes first because nextColumn_++ would advance even if the insert were rejected
    // for a known barcode, and a gap would shift the labels against the columns.
    if (barcodeColumns_.left.find(record.BC) == barcodeColumns_.left.end())
        barcodeColumns_.insert(BarcodeColumns::value_type{record.BC, nextColumn_++});

    if (!flags_.keepRiboMito && IsRiboMito(gene)) return;
    if (!flags_.keepNovel && IsNovel(gene)) return;

    std::string key = featureId + ':' + gene;
    ++counts_[record.BC][key];
    if (!featureRows_.contains(key)) {
        // The size before the append is the new row's index. The key is copied here and moved only
        // on the next line.
        featureRows_.emplace(key, rows_.size());
        rows_.emplace_back(std::move(key), gene);
    }
}

void SeuratMatrix::Write(Utility::Publication& publication) const
{
    WriteBarcodes(publication);
    WriteGenes(publication);
    WriteMatrix(publication);
}

void SeuratMatrix::WriteBarcodes(Utility::Publication& publication) const
{
    BAM::TextFileWriter out{directory_ + kFiles[0], BAM::TextFileWriter::Compression::BY_NAME,
                            &publication};
    std::string line;
    // The right view runs by ascending column number, not by barcode.
    for (const auto& entry : barcodeColumns_.right) {
        line = entry.second;
        line += "-1";
        out.Write(line);
    }
    out.Close();
}

void SeuratMatrix::WriteGenes(Utility::Publication& publication) const
{
    BAM::TextFileWriter out{directory_ + kFiles[1], BAM::TextFileWriter::Compression::BY_NAME,
                            &publication};
    std::string line;
    // Iterating featureRows_ instead would give key order and mislabel the rows.
    for (const auto& [key, gene] : rows_) {
        line = key;
        line += '\t';
        line += gene;
        out.Write(line);
    }
    out.Close();
}

void SeuratMatrix::WriteMatrix(Utility::Publication& publication) const
{
    // Counts distinct barcode and feature pairs, not molecules: three molecules of one feature in
    // one cell are one entry of value 3.
    uint64_t entries = 0;
    for (const auto& [barcode, features] : counts_)
        entries += features.size();

    BAM::TextFileWriter out{directory_ + kFiles[2], BAM::TextFileWriter::Compression::BY_NAME,
                            &publication};
    // Counts are integers, but the field stays "real" as the loaders of both
    // analysis packages have always been given it.
    out.Write("%%MatrixMarket matrix coordinate real general");
    out.Write("%");
    out.Write(std::to_string(featureRows_.size()) + ' ' + std::to_string(barcodeColumns_.size()) +
              ' ' + std::to_string(entries));

    std::string line;
    for (const auto& entry : barcodeColumns_.right) {
        const auto cell = counts_.find(entry.second);
        // A barcode whose molecules were all filtered out has a column but no counts; the size
        // line still includes it.
        if (cell == counts_.end()) continue;
        const std::string columnText = std::to_string(entry.first);
        // By key, not by row: the order the matrix has always had.
        for (const auto& [key, count] : cell->second) {
            // Matrix Market indices start at 1: row 0 is written as 1, while columns are already
            // 1-based.
            line = std::to_string(featureRows_.at(key) + 1);
            line += ' ';
            line += columnText;
            line += ' ';
            line += std::to_string(count);
            out.Write(line);
        }
    }
    out.Close();
}

IsoformSeuratMatrix::IsoformSeuratMatrix(std::string directory, SeuratMatrixFlags flags)
    : SeuratMatrix{std::move(directory), flags}
{}

void IsoformSeuratMatrix::AddRecord(const CollatedRecord& record)
{
    AddFeature(record, record.hxid, record.gene);
}

GeneSeuratMatrix::GeneSeuratMatrix(std::string directory, SeuratMatrixFlags flags)
    : SeuratMatrix{std::move(directory), flags}
{}

void GeneSeuratMatrix::AddRecord(const CollatedRecord& record)
{
    // Isoforms sharing a gene-level id and gene name add up in one row.
    AddFeature(record, record.geneLevelId, record.gene);
}

}  // namespace Transcript
}  // namespace Helvix
