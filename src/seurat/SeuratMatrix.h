#pragma once

// Molecule counts per feature and cell barcode, written as the three files
// that Seurat's Read10X and scanpy's read_10x_mtx load: barcodes.tsv,
// genes.tsv and matrix.mtx (Matrix Market, coordinate form).

#include "seurat/CollateFlnc.h"

#include <boost/bimap.hpp>
#include <boost/bimap/set_of.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}

namespace Transcript {

struct SeuratMatrixFlags
{
    // Count genes whose name begins "MT-", "RPL" or "RPS" (any letter case).
    bool keepRiboMito = false;
    // Count genes whose name contains "novelGene".
    bool keepNovel = false;
};

class SeuratMatrix
{
public:
    virtual ~SeuratMatrix();

    SeuratMatrix(const SeuratMatrix&) = delete;
    SeuratMatrix& operator=(const SeuratMatrix&) = delete;
    SeuratMatrix(SeuratMatrix&&) = default;
    SeuratMatrix& operator=(SeuratMatrix&&) = default;

    // Counts one molecule.
    virtual void AddRecord(const CollatedRecord& record) = 0;

    // The files of a matrix, in the order they are written; a run's
    // publication lists them under the matrix's directory.
    static constexpr std::array<const char*, 3> kFiles{"barcodes.tsv", "genes.tsv", "matrix.mtx"};

    // Writes the files into the directory, each handed to the run's
    // publication, which lists them: three files from different runs, or a
    // directory with only some of them, would load as a wrong matrix or not
    // at all, and nothing reaches its name before the run publishes. A
    // failure throws naming the file, and the publication drops what the
    // run wrote.
    void Write(Utility::Publication& publication) const;

protected:
    SeuratMatrix(std::string directory, const SeuratMatrixFlags& flags);

    // Gives the barcode its column (before the filters, so that both matrices
    // of a run number barcodes alike), drops filtered genes and counts the
    // molecule under the key "<feature id>:<gene>".
    void AddFeature(const CollatedRecord& record, const std::string& featureId,
                    const std::string& gene);

private:
    using BarcodeColumns =
        boost::bimap<boost::bimaps::set_of<std::string>, boost::bimaps::set_of<int32_t>>;

    void WriteBarcodes(Utility::Publication& publication) const;
    void WriteGenes(Utility::Publication& publication) const;
    void WriteMatrix(Utility::Publication& publication) const;

    std::string directory_;
    SeuratMatrixFlags flags_;
    // Barcode to 1-based column, numbered in the order barcodes are first seen.
    BarcodeColumns barcodeColumns_;
    int32_t nextColumn_ = 1;
    // Barcode to feature key to molecule count.
    std::map<std::string, std::map<std::string, int32_t>> counts_;
    // Feature key to its 0-based row, numbered in the order keys are first
    // counted; rows_[i] holds the key and gene name of row i.
    std::map<std::string, uint64_t> featureRows_;
    std::vector<std::pair<std::string, std::string>> rows_;
};

// Features are isoforms: "<isoform id>:<gene>".
class IsoformSeuratMatrix : public SeuratMatrix
{
public:
    IsoformSeuratMatrix(std::string directory, SeuratMatrixFlags flags);
    void AddRecord(const CollatedRecord& record) override;
};

// Features are genes at their gene-level id: "<HX.X>:<gene>".
class GeneSeuratMatrix : public SeuratMatrix
{
public:
    GeneSeuratMatrix(std::string directory, SeuratMatrixFlags flags);
    void AddRecord(const CollatedRecord& record) override;
};

}  // namespace Transcript
}  // namespace Helvix
