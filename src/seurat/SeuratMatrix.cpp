#include "seurat/SeuratMatrix.h"

#include <hxbam/text/TextFileWriter.h>
#include <hxcopper/utility/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace Helvix {
namespace Transcript {
namespace {

bool IsRiboMito(std::string_view gene)
{
    using Utility::StartsWithIgnoringCase;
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
    if (barcodeColumns_.left.find(record.BC) == barcodeColumns_.left.end())
        barcodeColumns_.insert(BarcodeColumns::value_type{record.BC, nextColumn_++});

    if (!flags_.keepRiboMito && IsRiboMito(gene)) return;
    if (!flags_.keepNovel && IsNovel(gene)) return;

    std::string key = featureId + ':' + gene;
    ++counts_[record.BC][key];
    if (!featureRows_.contains(key)) {
        featureRows_.emplace(key, rows_.size());
        rows_.emplace_back(std::move(key), gene);
    }
}

void SeuratMatrix::Write() const
{
    using Writer = void (SeuratMatrix::*)() const;
    static constexpr std::array<std::pair<Writer, const char*>, 3> files{{
        {&SeuratMatrix::WriteBarcodes, "barcodes.tsv"},
        {&SeuratMatrix::WriteGenes, "genes.tsv"},
        {&SeuratMatrix::WriteMatrix, "matrix.mtx"},
    }};
    size_t written = 0;
    try {
        for (; written < files.size(); ++written)
            (this->*files[written].first)();
    } catch (...) {
        // Three files from different runs, or a directory with only some of
        // them, would load as a wrong matrix or not at all. A file that a
        // run's publication holds has not reached its name, where an earlier
        // run's file may stand: the publication drops it, and the name is
        // not this call's to remove.
        for (size_t i = 0; i < written; ++i) {
            const std::string name = directory_ + files[i].second;
            const Utility::Publication* publication = Utility::Publication::InScope();
            if (!publication || publication->Locate(name) == name) std::remove(name.c_str());
        }
        throw;
    }
}

void SeuratMatrix::WriteBarcodes() const
{
    BAM::TextFileWriter out{directory_ + "barcodes.tsv"};
    std::string line;
    for (const auto& entry : barcodeColumns_.right) {
        line = entry.second;
        line += "-1";
        out.Write(line);
    }
    out.Close();
}

void SeuratMatrix::WriteGenes() const
{
    BAM::TextFileWriter out{directory_ + "genes.tsv"};
    std::string line;
    for (const auto& [key, gene] : rows_) {
        line = key;
        line += '\t';
        line += gene;
        out.Write(line);
    }
    out.Close();
}

void SeuratMatrix::WriteMatrix() const
{
    uint64_t entries = 0;
    for (const auto& [barcode, features] : counts_)
        entries += features.size();

    BAM::TextFileWriter out{directory_ + "matrix.mtx"};
    // Counts are integers, but the field stays "real" as the loaders of both
    // analysis packages have always been given it.
    out.Write("%%MatrixMarket matrix coordinate real general");
    out.Write("%");
    out.Write(std::to_string(featureRows_.size()) + ' ' + std::to_string(barcodeColumns_.size()) +
              ' ' + std::to_string(entries));

    std::string line;
    for (const auto& entry : barcodeColumns_.right) {
        const auto cell = counts_.find(entry.second);
        if (cell == counts_.end()) continue;
        const std::string columnText = std::to_string(entry.first);
        // By key, not by row: the order the matrix has always had.
        for (const auto& [key, count] : cell->second) {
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
    AddFeature(record, record.geneLevelId, record.gene);
}

}  // namespace Transcript
}  // namespace Helvix
