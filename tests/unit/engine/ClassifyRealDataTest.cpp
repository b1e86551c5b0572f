// Every transcript of a real annotation, classified against that annotation
// itself, must come out as a full-splice match (its mono-exon form for
// single-exon transcripts) that names the transcript itself.

#include "RealData.h"
#include "classify/engine/ClassifyIsoform.h"
#include "io/gff/GffReaders.h"
#include "io/index/TviIndex.h"

#include <hxbam/fasta/IndexedFastaReader.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::RealDataPath;

struct RealSet
{
    // Both paths are relative and are resolved by RealDataPath.
    std::string annotation;
    std::string genome;
    // Has to be spelled as in the annotation and the genome file, "chr9" in one set and "9" in the
    // other, since it selects the records in both.
    std::string reference;
};

class ClassifyRealDataTest : public ::testing::TestWithParam<RealSet>
{};

TEST_P(ClassifyRealDataTest, AnnotationTranscriptsMatchThemselves)
{
    const RealSet& set = GetParam();
    const std::string annotation = RealDataPath(set.annotation);
    const std::string genome = RealDataPath(set.genome);
    // The data may be absent on a machine, so the test is skipped instead of failing.
    if (!std::filesystem::exists(annotation) || !std::filesystem::exists(genome)) {
        GTEST_SKIP() << "real data not found: " << annotation;
    }
    // The loader and the loop below share this limit. With a lower one in the loop, transcripts
    // left out of the references would be expected to match themselves.
    constexpr int32_t kMinRefLength = 200;
    const TviIndex index = MakeTviIndex(annotation);
    // Stops the test here if the reference is absent, because find below is dereferenced without a
    // check.
    ASSERT_TRUE(index.contains(set.reference));
    EnsemblWarningOnce ensemblWarning;
    const ReferenceAnnotations annotations =
        LoadReferenceAnnotations(annotation, set.reference, index.find(set.reference)->second,
                                 kMinRefLength, false, false, ensemblWarning);
    // The whole reference, so transcript coordinates index into it directly.
    const std::string sequence = BAM::IndexedFastaReader{genome}.Subsequence(set.reference);

    const IsoformClassifier classifier{annotations, ClassifierSettings{}};
    const NovelGeneAssigner novelGeneAssigner{annotations};
    const GeneAssigner geneAssigner{annotations};

    // Reads the annotation a second time, now as the isoforms to classify.
    GffTranscriptReader2 reader{annotation, GffGeneNameRequired::YES};
    Isoform transcript;
    int32_t classified = 0;
    while (reader.GetNext(transcript)) {
        if (transcript.length < kMinRefLength || transcript.chrom != set.reference) continue;
        // The id and the exon count are taken first because the transcript is moved into
        // ClassifyIsoform below.
        const std::string id = transcript.id;
        const bool monoExon = transcript.exons.size() == 1;
        const ClassifyResult result =
            ClassifyIsoform(std::move(transcript), sequence, classifier, novelGeneAssigner,
                            geneAssigner, nullptr, nullptr);
        const Classification& c = result.classification;
        EXPECT_EQ(c.structural_category, StructuralCategory::FullSpliceMatch)
            << id << ": " << StructuralCategoryName(c.structural_category);
        // Both ends coincide with the transcript's own reference entry, so a multi-exon one can't
        // come out with an alternative end.
        EXPECT_EQ(c.subcategory, monoExon ? Subcategory::MonoExon : Subcategory::ReferenceMatch)
            << id << ": " << SubcategoryName(c.subcategory);
        // Membership, not equality: other transcripts that match equally may be named as well.
        EXPECT_TRUE(c.associated_transcripts.contains(id))
            << id << ": " << c.AssociatedTranscripts();
        EXPECT_TRUE(c.seq_A_downstream_TTS.has_value()) << id;
        EXPECT_FALSE(TakesNovelGeneNumber(c)) << id;
        ++classified;
    }
    // Without this, a run in which the filter skipped everything would pass with nothing checked.
    EXPECT_GT(classified, 20);
}

INSTANTIATE_TEST_SUITE_P(
    RealAnnotations, ClassifyRealDataTest,
    ::testing::Values(
        RealSet{"mouse_chr9_1-4000000/src/chr9.4M.gtf", "mouse_chr9_1-4000000/src/chr9.4M.fa",
                "chr9"},
        RealSet{"human_GRCh38_chr9_1-1000000/src/Homo_sapiens.GRCh38.91_chr9_1_1000000.gtf",
                "human_GRCh38_chr9_1-1000000/src/"
                "Homo_sapiens.GRCh38.dna_sm.primary_assembly_chr9_1_1000000.fa",
                "9"}),
    [](const ::testing::TestParamInfo<RealSet>& info) {
        // Test names may hold only letters, digits and underscores, so the paths can't serve. They
        // must also be unique: a further set needs its own name here.
        return info.param.reference == "9" ? std::string{"HumanEnsembl"}
                                           : std::string{"MouseGencode"};
    });

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
