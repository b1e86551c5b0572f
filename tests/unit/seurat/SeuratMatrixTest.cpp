/*
 * Checks the barcode, gene and matrix files written for isoforms and for genes from the same
 * collated records. The fixture feeds records to both matrix forms with AddRecord, writes them
 * through one Publication and publishes it, after which the tests compare the files in two scratch
 * folders with exact text. Matrix entries read row, column, count with numbering from 1, where
 * rows are lines of genes.tsv and columns are lines of barcodes.tsv. Further tests cover the gene
 * filters and writes that fail.
 */
#include "FileSizeLimit.h"
#include "SeuratTestKit.h"
#include "seurat/SeuratMatrix.h"

#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
using Helvix::Utility::Publication;
namespace Testing = Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// The isoform id also gives the gene-level id, as HX.7.2 gives HX.7. The molecule id is the same
// "m" for all records, and they are still counted separately.
CollatedRecord Molecule(const std::string& hxid, const std::string& gene, const std::string& bc)
{
    CollatedRecord record;
    record.id = "m";
    record.hxid = hxid;
    record.geneLevelId = GeneLevelIsoformId(hxid);
    record.gene = gene;
    record.BC = bc;
    return record;
}

class Matrices : public testing::Test
{
protected:
    Matrices()
    {
        fs::create_directory(isoformDir_);
        fs::create_directory(geneDir_);
    }

    // Feeds both forms alike and writes them.
    void Run(const std::vector<CollatedRecord>& records, SeuratMatrixFlags flags = {})
    {
        // The slash matters: the matrix takes a path that already ends in one, while the members
        // of the fixture are stored without it.
        IsoformSeuratMatrix isoforms{isoformDir_ + "/", flags};
        GeneSeuratMatrix genes{geneDir_ + "/", flags};
        for (const auto& record : records) {
            isoforms.AddRecord(record);
            genes.AddRecord(record);
        }
        // Has to know its outputs before anything is written, and Publish comes after both writes.
        // Until then the matrix files do not count as delivered; the failed write test below
        // leaves it out.
        Publication publication{Outputs(), {}};
        isoforms.Write(publication);
        genes.Write(publication);
        publication.Publish();
    }

    // The files of both matrices, as a run lists them.
    std::vector<std::string> Outputs() const
    {
        std::vector<std::string> outputs;
        for (const std::string& directory : {isoformDir_, geneDir_}) {
            for (const char* name : SeuratMatrix::kFiles)
                outputs.push_back(directory + "/" + name);
        }
        return outputs;
    }

    std::string Isoforms(const std::string& file) const
    {
        return Testing::ReadFile(isoformDir_ + "/" + file);
    }
    std::string Genes(const std::string& file) const
    {
        return Testing::ReadFile(geneDir_ + "/" + file);
    }

    static constexpr const char* Header = "%%MatrixMarket matrix coordinate real general\n%\n";

    // Has to stay above the two paths: members are initialized in order of declaration, and both
    // paths are built from it.
    Testing::ScratchDir dir_;
    std::string isoformDir_ = (dir_ / "isoforms_seurat");
    std::string geneDir_ = (dir_ / "genes_seurat");
};

TEST_F(Matrices, NoRecordsGiveEmptyListsAndAZeroSizeLine)
{
    Run({});
    for (const std::string& dir : {isoformDir_, geneDir_}) {
        EXPECT_EQ(Testing::ReadFile(dir + "/barcodes.tsv"), "");
        EXPECT_EQ(Testing::ReadFile(dir + "/genes.tsv"), "");
        EXPECT_EQ(Testing::ReadFile(dir + "/matrix.mtx"), std::string{Header} + "0 0 0\n");
    }
}

// Two molecules give one entry with count 2, so the size line says 1 row, 1 column and 1 entry,
// not 2.
TEST_F(Matrices, SameFeatureAndBarcodeCountTwice)
{
    Run({Molecule("HX.7.2", "GAPDH", "AAACCTGAGAAACCAT"),
         Molecule("HX.7.2", "GAPDH", "AAACCTGAGAAACCAT")});
    EXPECT_EQ(Isoforms("barcodes.tsv"), "AAACCTGAGAAACCAT-1\n");
    EXPECT_EQ(Isoforms("genes.tsv"), "HX.7.2:GAPDH\tGAPDH\n");
    EXPECT_EQ(Isoforms("matrix.mtx"), std::string{Header} + "1 1 1\n1 1 2\n");
    EXPECT_EQ(Genes("genes.tsv"), "HX.7:GAPDH\tGAPDH\n");
    EXPECT_EQ(Genes("matrix.mtx"), std::string{Header} + "1 1 1\n1 1 2\n");
}

TEST_F(Matrices, GeneMatrixMergesTheIsoformsOfAGene)
{
    Run({Molecule("HX.7.1", "GAPDH", "AC"), Molecule("HX.7.2", "GAPDH", "AC")});
    EXPECT_EQ(Isoforms("genes.tsv"), "HX.7.1:GAPDH\tGAPDH\nHX.7.2:GAPDH\tGAPDH\n");
    EXPECT_EQ(Isoforms("matrix.mtx"), std::string{Header} + "2 1 2\n1 1 1\n2 1 1\n");
    EXPECT_EQ(Genes("genes.tsv"), "HX.7:GAPDH\tGAPDH\n");
    EXPECT_EQ(Genes("matrix.mtx"), std::string{Header} + "1 1 1\n1 1 2\n");
}

// The gene name is part of the row's key, so one isoform id under two names is not merged.
TEST_F(Matrices, OneIsoformWithTwoGeneNamesGivesTwoRows)
{
    Run({Molecule("HX.1.1", "A", "AC"), Molecule("HX.1.1", "B", "AC")});
    EXPECT_EQ(Isoforms("genes.tsv"), "HX.1.1:A\tA\nHX.1.1:B\tB\n");
}

// Rows are numbered by first sight, so HX.2.1:B is row 1. Entries within a column are sorted by
// key as text, where HX.10.1:A comes before HX.2.1:B, so row 2 is written first.
TEST_F(Matrices, EntriesFollowKeyOrderWithinAColumnNotRowOrder)
{
    Run({Molecule("HX.2.1", "B", "AC"), Molecule("HX.10.1", "A", "AC")});
    EXPECT_EQ(Isoforms("genes.tsv"), "HX.2.1:B\tB\nHX.10.1:A\tA\n");
    EXPECT_EQ(Isoforms("matrix.mtx"), std::string{Header} + "2 1 2\n2 1 1\n1 1 1\n");
}

TEST_F(Matrices, ColumnsInOrderOfFirstSightAndEntriesByColumn)
{
    Run({Molecule("HX.1.1", "A", "TT"), Molecule("HX.1.1", "A", "AA"),
         Molecule("HX.2.1", "B", "TT")});
    EXPECT_EQ(Isoforms("barcodes.tsv"), "TT-1\nAA-1\n");
    EXPECT_EQ(Isoforms("matrix.mtx"), std::string{Header} + "2 2 3\n1 1 1\n2 1 1\n1 2 1\n");
}

struct FilterCase
{
    std::string gene;
    bool countedByDefault;
    bool countedWithRiboMito;
    bool countedWithNovel;
};

// The ribosomal and mitochondrial prefixes match in any of the cases listed, as in MT-CO1 and
// mt-Nd1, but just at the start: XRPL1 stays. A bare MT or RP is not enough. The novelGene prefix
// depends on case, so novelgene_3 is an ordinary gene.
TEST_F(Matrices, RiboMitoAndNovelFilters)
{
    const std::vector<FilterCase> cases{
        {"MT-CO1", false, true, false},
        {"mt-Nd1", false, true, false},
        {"RPL13", false, true, false},
        {"Rps6", false, true, false},
        {"novelGene_17", false, false, true},
        {"XRPL1", true, true, true},
        {"MT", true, true, true},
        {"novelgene_3", true, true, true},
        {"", true, true, true},
        {"RP", true, true, true},
    };
    // Pairs a flag setting with the FilterCase member that holds its expected result; c.*pick
    // reads that member.
    for (const auto& [flags, pick] : std::vector<std::pair<SeuratMatrixFlags, bool FilterCase::*>>{
             {{false, false}, &FilterCase::countedByDefault},
             {{true, false}, &FilterCase::countedWithRiboMito},
             {{false, true}, &FilterCase::countedWithNovel}}) {
        for (const auto& c : cases) {
            IsoformSeuratMatrix matrix{isoformDir_ + "/", flags};
            matrix.AddRecord(Molecule("HX.1.1", c.gene, "AC"));
            Publication publication{Outputs(), {}};
            matrix.Write(publication);
            publication.Publish();
            EXPECT_EQ(Isoforms("genes.tsv"),
                      c.*pick ? "HX.1.1:" + c.gene + "\t" + c.gene + "\n" : "")
                << c.gene << " keepRiboMito=" << flags.keepRiboMito
                << " keepNovel=" << flags.keepNovel;
        }
    }
}

// C2 has no entry left but keeps column 2, so the molecule of C3 stays in column 3. Dropping the
// column would shift the later barcodes against the matrix. The size line counts 2 rows, 4 columns
// and 3 entries.
TEST_F(Matrices, BarcodeWithOnlyDroppedGenesKeepsItsColumn)
{
    Run({Molecule("HX.1.1", "A", "C1"), Molecule("HX.2.1", "MT-CO1", "C2"),
         Molecule("HX.1.1", "A", "C3"), Molecule("HX.3.1", "B", "C4")});
    const std::string barcodes = "C1-1\nC2-1\nC3-1\nC4-1\n";
    EXPECT_EQ(Isoforms("barcodes.tsv"), barcodes);
    EXPECT_EQ(Genes("barcodes.tsv"), barcodes);
    EXPECT_EQ(Isoforms("matrix.mtx"), std::string{Header} + "2 4 3\n1 1 1\n1 3 1\n2 4 1\n");
}

TEST_F(Matrices, MoleculesWithoutBarcodeShareTheNAColumn)
{
    Run({Molecule("HX.1.1", "A", "NA"), Molecule("HX.1.2", "A", "NA")});
    EXPECT_EQ(Isoforms("barcodes.tsv"), "NA-1\n");
    EXPECT_EQ(Genes("matrix.mtx"), std::string{Header} + "1 1 1\n1 1 2\n");
}

TEST_F(Matrices, MissingDirectoryFailsNamingTheFile)
{
    IsoformSeuratMatrix matrix{(dir_ / "gone/"), {}};
    matrix.AddRecord(Molecule("HX.1.1", "A", "AC"));
    Publication publication{{dir_ / "gone/barcodes.tsv"}, {}};
    const std::string error = Testing::ErrorText([&] { matrix.Write(publication); });
    EXPECT_NE(error.find((dir_ / "gone/barcodes.tsv")), std::string::npos) << error;
}

// A file size limit makes the larger file fail while the small ones fit:
// the run's publication drops the files already written and no temporary
// file remains.
TEST_F(Matrices, FailedWriteLeavesNoPartOfTheMatrix)
{
    IsoformSeuratMatrix matrix{isoformDir_ + "/", {}};
    // Each isoform makes a genes.tsv line of at least 17 bytes, so 3000 of them need over 51000,
    // well past the limit of 16384. barcodes.tsv has one line of 5 bytes and fits.
    for (int i = 0; i < 3000; ++i)
        matrix.AddRecord(Molecule("HX.1." + std::to_string(i + 1), "GENE", "AC"));

    // Declared outside the block so that it outlives the publication, whose destruction without
    // Publish has to happen before the folder is listed. The limit is declared last and therefore
    // lifted first.
    std::string error;
    {
        Publication publication{Outputs(), {}};
        const Testing::FileSizeLimit limit{16 * 1024};
        error = Testing::ErrorText([&] { matrix.Write(publication); });
    }

    EXPECT_NE(error.find("genes.tsv"), std::string::npos) << error;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator{isoformDir_})
        left.push_back(entry.path().filename().string());
    // The streamed part is evaluated just on failure, when left has an element; front() on an
    // empty vector would be undefined.
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
