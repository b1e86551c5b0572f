/*
 * Datasets are loaded from XML, FASTA, BAM and lists of file names, then merged, saved and
 * queried, both through free functions and through the DataSet facade. Inputs are mostly written
 * to a scratch directory, and results are compared as resource ids, file names or exact error
 * text. A recurring rule is how relative names resolve: a lone XML file keeps its ids as stored
 * and the facade resolves them later, while an XML file reached through a list has its ids
 * rewritten on loading. Tests that need real BAM files skip themselves when samtools is absent.
 */
#include "BamFiles.h"
#include "DataSetTesting.h"
#include "ErrorText.h"

#include <hxbam/dataset/DataSet.h>
#include <hxbam/dataset/DataSetIo.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/publication/Publication.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;
namespace fs = std::filesystem;

namespace {

// The type becomes both the root tag and the end of the MetaType, so it decides which dataset
// class the loader creates. Ids are inserted without escaping and must not contain characters
// special to XML.
std::string ResourceXml(const std::string& type, const std::vector<std::string>& ids)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<" + type + " MetaType=\"Helvix.DataSet." + type +
                      "\" xmlns=\"http://schemas.helvix.example/dataset/DataSets.xsd\">\n"
                      "<ExternalResources>\n";
    for (const std::string& id : ids)
        xml +=
            "<ExternalResource MetaType=\"Helvix.ReferenceFile.ReferenceFastaFile\" "
            "ResourceId=\"" +
            id + "\"/>\n";
    return xml + "</ExternalResources>\n</" + type + ">\n";
}

// Collects the ids of the top-level resources in document order; resources nested inside another
// resource are not visited.
std::vector<std::string> ResourceIds(const DataSetBase& dataset)
{
    std::vector<std::string> ids;
    const ExternalResources& resources = dataset.ExternalResources();
    for (std::size_t i = 0; i < resources.Children().size(); ++i)
        ids.push_back(resources[i].ResourceId());
    return ids;
}

}  // namespace

TEST(DataSetFiles, LoadsByEndingWhateverItsCase)
{
    const ScratchDir dir;
    const std::string xml = dir.Write("ref.XmL", ResourceXml("ReferenceSet", {"g.fa"}));
    // Only the XML file is written by this test. The FASTA names are merely recorded as resources,
    // so their ending alone must select ReferenceSet.
    for (const std::string& name :
         {xml, std::string{"genome.FASTA"}, std::string{"g.Fa"}, std::string{"g.fsa"}}) {
        const auto dataset = DataSetFromUri(name);
        // Applied to a reference to a polymorphic object, typeid reports the class created at run
        // time; applied to the pointer, it would only report the pointer type.
        const auto& loaded = *dataset;
        EXPECT_EQ(typeid(loaded), typeid(ReferenceSet)) << name;
    }
    // The id is the name exactly as passed in, neither made absolute nor changed in case.
    EXPECT_EQ(ResourceIds(*DataSetFromUri("dir/genome.FASTA")),
              std::vector<std::string>{"dir/genome.FASTA"});
    // Only the last ending counts, so the ".bam" in the middle does not make this a BAM file.
    EXPECT_EQ(ErrorText([] { DataSetFromUri("x.bam.tmp"); }),
              "[hxbam] dataset I/O ERROR: unsupported extension:\n  file: x.bam.tmp");
    EXPECT_EQ(ErrorText([] { DataSetFromUris({}); }),
              "[hxbam] dataset I/O ERROR: empty input URI list");
    EXPECT_EQ(ErrorText([] { DataSetFromXmlString(""); }),
              "[hxbam] dataset I/O ERROR: cannot load from empty XML string");
    EXPECT_EQ(ErrorText([&] { DataSetFromUri(dir / "none/a.xml"); }),
              "[hxbam] dataset I/O ERROR: could not open XML file for reading:\n  file: " +
                  (dir / "none/a.xml") + "\n  reason: No such file or directory");
}

TEST(DataSetFiles, LoadsBamFilesByTheirSortOrder)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string sorted = WriteBam(dir, "sorted", SortedSam());
    const std::string unsorted = WriteBam(dir, "unsorted", UnsortedSam());
    // The arguments give this file a sample and read group of its own, so the merged header
    // further down can show a contribution from each file.
    const std::string other = WriteBam(dir, "other", UnsortedSam("s3", "rg3"));

    const auto alignments = DataSetFromUri(sorted);
    const auto& alignmentSet = *alignments;
    EXPECT_EQ(typeid(alignmentSet), typeid(AlignmentSet));
    EXPECT_EQ(ResourceIds(*alignments), std::vector<std::string>{sorted});
    // The resource keeps the subread meta type even though the set that holds it is an
    // AlignmentSet.
    EXPECT_EQ(alignments->ExternalResources()[0].MetaType(), "Helvix.SubreadFile.SubreadBamFile");
    const auto subreads = DataSetFromUri(unsorted);
    const auto& subreadSet = *subreads;
    EXPECT_EQ(typeid(subreadSet), typeid(SubreadSet));

    // The first file is listed twice; its id stays at its first position and the repeat is
    // dropped.
    const auto merged = DataSetFromUris({unsorted, other, unsorted});
    EXPECT_EQ(ResourceIds(*merged), (std::vector<std::string>{unsorted, other}));
    EXPECT_EQ(merged->SubDataSets().Children().size(), 2U);
    EXPECT_EQ(ErrorText([&] {
                  DataSetFromUris({sorted, unsorted});
              }),
              "[hxbam] dataset ERROR: cannot merge different dataset types");

    DataSet facade{std::vector<std::string>{unsorted, other}};
    EXPECT_EQ(facade.Samples(), (std::set<std::string>{"s3", "sampleB"}));
    EXPECT_EQ(facade.MergedBamHeader().ReadGroupIds(), (std::vector<std::string>{"rg2", "rg3"}));
    DataSet withoutBam{DataSet::REFERENCE};
    EXPECT_EQ(ErrorText([&] { BamHeaderFromDataSet(withoutBam); }),
              "[hxbam] BAM header merging ERROR: no input filenames provided");
}

TEST(DataSetFiles, RefusesBamFilesCutShortAndBgzippedSam)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    const std::string cut = WriteBam(dir, "cut", SortedSam());
    // The BGZF end-of-file marker is an empty block of 28 bytes, so cutting exactly that much
    // removes the marker and leaves the data blocks before it whole.
    fs::resize_file(cut, fs::file_size(cut) - 28);
    EXPECT_EQ(ErrorText([&] { DataSetFromUri(cut); }),
              "[hxbam] dataset I/O ERROR: BAM file has no BGZF end-of-file marker "
              "(truncated?):\n  file: " +
                  cut);
    // The ending sends this SAM text down the BAM path, where the format found in the content, not
    // the name, decides that it is refused.
    const std::string sam = dir.Write("text.bam", SortedSam());
    EXPECT_EQ(
        ErrorText([&] { DataSetFromUri(sam); }),
        "[hxbam] BAM file ERROR: expected BAM, encountered different format:\n  file: " + sam);
}

TEST(DataSetFiles, ResolvesFofnLinesAndXmlResourcesAgainstTheirDirectory)
{
    const ScratchDir dir;
    fs::create_directories(dir.Path() / "sub/deeper");
    dir.Write("sub/deeper/ref.xml", ResourceXml("ReferenceSet", {"g.fa", "/abs/h.fa"}));
    // Each name is resolved against the directory of the file that lists it. From top.fofn,
    // "sub/list.fofn" leads to "deeper/ref.xml" under sub, whose "g.fa" ends up as
    // sub/deeper/g.fa, while "local.fa" becomes sub/local.fa. Absolute names pass through
    // unchanged.
    dir.Write("sub/list.fofn", "deeper/ref.xml\n/abs/x.fasta\nlocal.fa\n");
    dir.Write("top.fofn", "sub/list.fofn\n");

    const auto dataset = DataSetFromUri(dir / "top.fofn");
    EXPECT_EQ(ResourceIds(*dataset),
              (std::vector<std::string>{dir / "sub/deeper/g.fa", "/abs/h.fa", "/abs/x.fasta",
                                        dir / "sub/local.fa"}));

    // Alone, the XML file keeps its ids as stored and the facade resolves
    // them against its directory.
    DataSet alone{dir / "sub/deeper/ref.xml"};
    EXPECT_EQ(ResourceIds(alone.Root()), (std::vector<std::string>{"g.fa", "/abs/h.fa"}));
    EXPECT_EQ(alone.Path(), dir / "sub/deeper");
    EXPECT_TRUE(alone.Root().IsFromXml());
    EXPECT_EQ(alone.FastaFilenames(),
              (std::vector<std::string>{dir / "sub/deeper/g.fa", "/abs/h.fa"}));
    EXPECT_TRUE(alone.BamFilenames().empty());

    // The carriage return kept in the name is shown as an escape.
    dir.Write("cr.fofn", "a.fa\r\n");
    EXPECT_EQ(
        ErrorText([&] { DataSetFromUri(dir / "cr.fofn"); }),
        "[hxbam] dataset I/O ERROR: unsupported extension:\n  file: " + (dir / "a.fa") + "\\r");
    // A list without lines fails with the same error as an empty vector of names.
    dir.Write("empty.fofn", "");
    EXPECT_EQ(ErrorText([&] { DataSetFromUri(dir / "empty.fofn"); }),
              "[hxbam] dataset I/O ERROR: empty input URI list");
}

TEST(DataSetFiles, PinsEveryResourceOfAListedXmlToItsDirectory)
{
    const ScratchDir dir;
    const std::string xml = TestDataPath("dataset/referenceset.xml");
    const std::string xmlDir = DirectoryName(xml);
    dir.Write("list.fofn", xml + "\n");
    const auto dataset = DataSetFromUri(dir / "list.fofn");
    EXPECT_EQ(ResourceIds(*dataset), std::vector<std::string>{xmlDir + "/genome.fa"});
    // File indices and supplemental resources have to be rewritten along with the external
    // resources. Any left as stored would lose its link to the XML file's directory once merged
    // into the list's dataset. The absolute "/data/peaks.bed" stays as it is.
    EXPECT_EQ(dataset->ExternalResources()[0].FileIndices().Child<FileIndex>(0).ResourceId(),
              xmlDir + "/genome.fa.fai");
    const SupplementalResources& supplemental = dataset->SupplementalResources();
    EXPECT_EQ(supplemental[0].ResourceId(), xmlDir + "/annotation.gtf");
    EXPECT_EQ(supplemental[1].ResourceId(), "/data/peaks.bed");
}

TEST(DataSetFiles, RefusesFofnCycles)
{
    const ScratchDir dir;
    // The valid first entry shows that a cycle is refused even when other lines of the list could
    // be loaded.
    dir.Write("self.fofn", "a.fa\nself.fofn\n");
    dir.Write("a.fofn", "b.fofn\n");
    // The "./" spelling must still be recognised as the a.fofn that is being read, and the error
    // names it without the "./".
    dir.Write("b.fofn", "./a.fofn\n");
    struct Case
    {
        std::string start;
        std::string reported;
    };
    for (const Case& c : {Case{"self.fofn", "self.fofn"}, Case{"a.fofn", "a.fofn"}}) {
        EXPECT_EQ(ErrorText([&] { DataSetFromUri(dir / c.start); }),
                  "[hxbam] dataset I/O ERROR: file of file names lists itself, directly or "
                  "through another one:\n  file: " +
                      (dir / c.reported))
            << c.start;
    }
    // A chain longer than the limit, without a cycle.
    for (std::size_t i = 0; i <= MaxFofnDepth; ++i)
        dir.Write("n" + std::to_string(i) + ".fofn", "n" + std::to_string(i + 1) + ".fofn\n");
    // With the limit of 32 given in the message, the loop writes n0 to n32, which is 33 files. The
    // error must name n32, so the depth check comes before anyone notices that n33 does not exist.
    const std::string last = dir / ("n" + std::to_string(MaxFofnDepth) + ".fofn");
    EXPECT_EQ(ErrorText([&] { DataSetFromUri(dir / "n0.fofn"); }),
              "[hxbam] dataset I/O ERROR: files of file names nested deeper than 32 levels:\n"
              "  file: " +
                  last);
}

TEST(DataSetFiles, MergesOnlyWholeAndRefusesWithoutChange)
{
    auto target = DataSetFromXmlString(ResourceXml("ReferenceSet", {"a.fa"}));
    // The ids repeat within this set and overlap with the target. Merging adds only "b.fa", once,
    // after the "a.fa" already there.
    const auto other = DataSetFromXmlString(ResourceXml("ReferenceSet", {"b.fa", "a.fa", "b.fa"}));
    *target += *other;
    EXPECT_EQ(ResourceIds(*target), (std::vector<std::string>{"a.fa", "b.fa"}));
    EXPECT_EQ(target->SubDataSets().Children().size(), 1U);

    // Generic into typed merges; typed into generic does not.
    auto generic = DataSetFromXmlString(ResourceXml("DataSet", {"c.fa"}));
    *target += *generic;
    EXPECT_EQ(ResourceIds(*target), (std::vector<std::string>{"a.fa", "b.fa", "c.fa"}));
    // The order of the operands matters: the generic set was accepted into the typed one above,
    // but the reverse is refused.
    EXPECT_EQ(ErrorText([&] { *generic += *other; }),
              "[hxbam] dataset ERROR: cannot merge different dataset types");

    // An other without resources is refused before the metadata changes.
    const std::string before = WriteXml(*target);
    // This set has a TotalLength to add but no external resources. If metadata were merged before
    // the resources were looked up, the throw would leave the target half changed.
    const auto bare = DataSetFromXmlString(
        "<ReferenceSet><DataSetMetadata><TotalLength>5</TotalLength></DataSetMetadata>"
        "</ReferenceSet>");
    EXPECT_THROW(*target += *bare, std::out_of_range);
    EXPECT_EQ(WriteXml(*target), before);
    // Merging a set into itself is refused although the types match. The exception is a
    // runtime_error, which std::out_of_range is not, so this is a different refusal from the one
    // above.
    EXPECT_THROW(*target += *target, std::runtime_error);
    EXPECT_EQ(WriteXml(*target), before);
}

TEST(DataSetFiles, MetadataCountsAdd)
{
    // Counts are stored as decimal text and added as numbers: "2" and "3" give "5", "100" and "50"
    // give "150".
    DataSetMetadata a{"2", "100"};
    a += DataSetMetadata{"3", "50"};
    EXPECT_EQ(a.NumRecords(), "5");
    EXPECT_EQ(a.TotalLength(), "150");
    // An empty or non-numeric count on the right leaves the sum as it was, and an empty count on
    // the left takes the value being added, as "7" shows below.
    a += DataSetMetadata{"", "x"};
    EXPECT_EQ(a.NumRecords(), "5");
    EXPECT_EQ(a.TotalLength(), "150");
    DataSetMetadata empty{"", ""};
    empty += DataSetMetadata{"7", "9"};
    EXPECT_EQ(empty.NumRecords(), "7");
}

TEST(DataSetFiles, SavesThroughATemporaryFile)
{
    const ScratchDir dir;
    const DataSet dataset = DataSet::FromXml(ResourceXml("ReferenceSet", {"g.fa"}));
    const std::string target = dir / "saved.xml";
    dataset.Save(target, 1);
    const std::string saved = ReadFile(target);
    // The outside check for well-formed XML runs only where xmllint is installed; no output means
    // no complaint.
    if (HaveXmllint()) {
        EXPECT_EQ(Xmllint("--noout", saved), "");
    }
    EXPECT_EQ(ResourceIds(DataSet{target}.Root()), std::vector<std::string>{"g.fa"});
    // Counting the directory entries proves that no temporary file stayed behind: a leftover would
    // make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}), 1);

    // On Linux /dev/full can be opened but every write fails for lack of space, so this reaches
    // the write error and not the open error.
    EXPECT_EQ(ErrorText<DataSetFileException>([&] { dataset.Save("/dev/full", 1); }),
              "[hxbam] dataset I/O ERROR: could not write XML file:\n  file: /dev/full\n"
              "  reason: No space left on device");
    const std::string missingDir = dir / "none/out.xml";
    EXPECT_EQ(ErrorText<DataSetFileException>([&] { dataset.Save(missingDir, 1); }),
              "[hxbam] dataset I/O ERROR: could not open XML file for writing:\n  file: " +
                  missingDir + "\n  reason: No such file or directory");
    // A failed save must not create the missing parent directory.
    EXPECT_FALSE(fs::exists(dir.Path() / "none"));
}

// A dataset saved as one of a run's outputs appears only when the run
// publishes, and not at all when the run fails.
TEST(DataSetFiles, SavedDatasetWaitsForTheRunsPublication)
{
    const ScratchDir dir;
    const DataSet dataset = DataSet::FromXml(ResourceXml("ReferenceSet", {"g.fa"}));
    const std::string target = dir / "out.referenceset.xml";
    {
        // The inner block ends this publication's life without a call to Publish, which stands for
        // a failed run. The directory check after the block must then find neither the target nor
        // a temporary file.
        Helvix::Utility::Publication failed{{target}, {}};
        DataSetToFile(dataset.Root(), target, 1, &failed);
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_TRUE(fs::is_empty(dir.Path()));
    Helvix::Utility::Publication outputs{{target}, {}};
    // The data is already written here, but the target name must stay absent until Publish.
    DataSetToFile(dataset.Root(), target, 1, &outputs);
    EXPECT_FALSE(fs::exists(target));
    outputs.Publish();
    EXPECT_EQ(ResourceIds(DataSet{target}.Root()), std::vector<std::string>{"g.fa"});
    EXPECT_EQ(std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}), 1);
}

TEST(DataSetFacade, TypesPathsAndCopies)
{
    EXPECT_EQ(DataSet{}.Type(), DataSet::GENERIC);
    EXPECT_EQ(DataSet{DataSet::SUBREAD}.Root().MetaType(), "Helvix.DataSet.SubreadSet");
    // The constructor and TypeToName word their errors differently for the same bad value, so each
    // text is checked separately.
    EXPECT_EQ(ErrorText([] { DataSet{static_cast<DataSet::TypeEnum>(11)}; }),
              "[hxbam] dataset ERROR: encountered unsupported type");
    EXPECT_EQ(ErrorText([] { DataSet::TypeToName(static_cast<DataSet::TypeEnum>(11)); }),
              "[hxbam] dataset ERROR: encountered unsupported dataset type");
    EXPECT_EQ(DataSet::NameToType("TranscriptAlignmentSet"), DataSet::TRANSCRIPT_ALIGNMENT);
    // Type names are matched with their case, unlike file endings.
    EXPECT_THROW(DataSet::NameToType("subreadset"), std::out_of_range);

    // The type follows from the local name, so the prefix on the root makes no difference. A
    // dataset read from a string has no file of its own, and its path falls back to the working
    // directory.
    DataSet prefixed = DataSet::FromXml(
        "<hxds:SubreadSet xmlns:hxds=\"http://schemas.helvix.example/dataset/DataSets.xsd\"/>");
    EXPECT_EQ(prefixed.Type(), DataSet::SUBREAD);
    EXPECT_TRUE(prefixed.Root().IsFromXml());
    EXPECT_EQ(prefixed.Path(), CurrentWorkingDirectory());

    DataSet fasta{"Genome.FASTA"};
    EXPECT_EQ(fasta.Type(), DataSet::REFERENCE);
    EXPECT_EQ(fasta.Path(), CurrentWorkingDirectory());
    EXPECT_EQ(fasta.ResolvePath("./x.fa"), CurrentWorkingDirectory() + "/x.fa");
    EXPECT_EQ(fasta.ResolvePath("file:///abs/x.fa"), "/abs/x.fa");

    DataSet source = DataSet::FromXml(ResourceXml("ReferenceSet", {"rel.fa"}));
    // Copying the facade is deep, unlike copying a DataSetElement, which shares its children. The
    // new name and the added resource must not reach the source, while the path and the from-XML
    // state carry over.
    DataSet copy{source};
    copy.Name() = "changed";
    copy.ExternalResources().Add(
        ExternalResource{"Helvix.ReferenceFile.ReferenceFastaFile", "n.fa"});
    EXPECT_EQ(source.Name(), "");
    EXPECT_EQ(ResourceIds(source.Root()), std::vector<std::string>{"rel.fa"});
    EXPECT_EQ(ResourceIds(copy.Root()), (std::vector<std::string>{"rel.fa", "n.fa"}));
    EXPECT_TRUE(copy.Root().IsFromXml());
    EXPECT_EQ(copy.Path(), source.Path());
}

TEST(DataSetFacade, WritesTimeStamps)
{
    EXPECT_EQ(DataSet::ToIso8601(std::int64_t{FixedSeconds}), "2026-12-13T19:28:51Z");
    EXPECT_EQ(DataSet::ToDataSetFormat(std::int64_t{FixedSeconds}), "261213_192851");
    const auto time =
        std::chrono::system_clock::time_point{std::chrono::milliseconds{FixedSeconds * 1000 + 5}};
    EXPECT_EQ(DataSet::ToIso8601(time), "2026-12-13T19:28:51.5Z");
    // The current time cannot be predicted, so only the shape is checked: six digits, an
    // underscore, then six to nine digits.
    EXPECT_TRUE(std::regex_match(DataSet::TimeStampNow(), std::regex{"[0-9]{6}_[0-9]{6,9}"}));
}

TEST(DataSetFacade, ListsFilesDepthFirst)
{
    DataSet dataset = DataSet::FromXml(
        "<SubreadSet><ExternalResources>"
        "<ExternalResource MetaType=\"Helvix.SubreadFile.SubreadBamFile\" ResourceId=\"/d/a.bam\">"
        "<FileIndices><FileIndex ResourceId=\"/d/a.bam.bai\"/><FileIndex ResourceId=\"/d/a.bam.hxi\"/>"
        "</FileIndices><ExternalResources><ExternalResource ResourceId=\"/d/nested.fa\"/>"
        "</ExternalResources></ExternalResource>"
        "<ExternalResource MetaType=\"\" ResourceId=\"/d/none.bam\"/>"
        "</ExternalResources></SubreadSet>");
    // The walk gives a resource, then its indices, then the resources nested in it, and only then
    // the next sibling.
    EXPECT_EQ(dataset.AllFilenames(),
              (std::vector<std::string>{"/d/a.bam", "/d/a.bam.bai", "/d/a.bam.hxi", "/d/nested.fa",
                                        "/d/none.bam"}));
    // BAM files are picked by meta type and not by ending, which is why "/d/none.bam" with its
    // empty MetaType is left out.
    EXPECT_EQ(dataset.BamFilenames(), std::vector<std::string>{"/d/a.bam"});
    // Only top-level resources are listed here, without indices or nested files.
    EXPECT_EQ(dataset.ResolvedResourceIds(), (std::vector<std::string>{"/d/a.bam", "/d/none.bam"}));
    // Unlike AttributeValue on an element, this accessor inserts the missing attribute with an
    // empty value, so a mere read changes the dataset.
    EXPECT_EQ(dataset.Attribute("Missing"), "");
    EXPECT_TRUE(dataset.Root().Attributes().contains("Missing"));
}

TEST(DataSetFacade, OpensBamResourcesBesideTheDocument)
{
    if (!HaveSamtools()) GTEST_SKIP() << "samtools not found";
    const ScratchDir dir;
    fs::create_directories(dir.Path() / "data");
    const std::string bam = WriteBam(dir, "data/reads", UnsortedSam());
    dir.Write("data/set.xml",
              "<SubreadSet><ExternalResources>"
              "<ExternalResource MetaType=\"Helvix.SubreadFile.SubreadBamFile\" "
              "ResourceId=\"reads.bam\"/></ExternalResources></SubreadSet>");
    // The stored id is just "reads.bam"; it opens only because it is resolved against the
    // directory of set.xml, whatever the working directory is.
    DataSet dataset{dir / "data/set.xml"};
    const std::vector<BamFile> files = dataset.BamFiles();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(files[0].Filename(), bam);
    // A resource is given the base directory by its caller, so the dataset's path has to be passed
    // along.
    EXPECT_EQ(dataset.ExternalResources()[0].ToBamFile(dataset.Path()).Filename(), bam);
    EXPECT_EQ(dataset.ExternalResources().BamFiles(dataset.Path()).size(), 1U);
    EXPECT_EQ(ExternalResource{files[0]}.ResourceId(), bam);
    EXPECT_EQ(DataSet{files[0]}.Type(), DataSet::SUBREAD);
    DataSet sorted{WriteBam(dir, "sorted", SortedSam())};
    EXPECT_EQ(ErrorText([&] { static_cast<void>(sorted.SequencingChemistries()); }),
              "[hxbam] dataset ERROR: only Helvix BAMs are supported for fetching chemistry info");
}

TEST(DataSetFacade, FindsTheBamFilesOfAnXmlFileInEveryForm)
{
    // The BAM files named below are never created: this test compares names only and therefore
    // needs no samtools.
    const ScratchDir dir;
    fs::create_directories(dir.Path() / "sub");
    fs::create_directories(dir.Path() / "other");
    const std::string bamResource =
        "<ExternalResource MetaType=\"Helvix.SubreadFile.SubreadBamFile\" ResourceId=\"";
    dir.Write("sub/x.xml", "<SubreadSet><ExternalResources>" + bamResource + "a.bam\"/>" +
                               bamResource + "/abs/b.bam\"/></ExternalResources></SubreadSet>");
    dir.Write("other/y.xml", "<SubreadSet><ExternalResources>" + bamResource +
                                 "c.bam\"/></ExternalResources></SubreadSet>");
    dir.Write("list.fofn", "sub/x.xml\n");

    // Named relative to the working directory, which is not the XML file's;
    // the previous one comes back even when a load throws.
    struct WorkingDirectory
    {
        // The member initialiser runs before the constructor body, so the old directory is
        // recorded before it is changed.
        fs::path previous = fs::current_path();
        explicit WorkingDirectory(const fs::path& path) { fs::current_path(path); }
        ~WorkingDirectory() { fs::current_path(previous); }
    };
    // Alone, the file's path stays as relative as its name was: each name is
    // compared as the file it opens from there.
    const auto files = [](DataSet dataset) {
        // fs::absolute uses the working directory at the moment of the call, so this helper must
        // run while the scratch directory is still current.
        std::vector<std::string> names = dataset.BamFilenames();
        for (std::string& name : names)
            name = fs::absolute(name).lexically_normal().string();
        return names;
    };
    std::vector<std::string> alone;
    std::vector<std::string> fofn;
    std::vector<std::string> listOfOne;
    std::vector<std::string> listOfTwo;
    {
        // Loading and name conversion both happen inside this block; the result vectors are
        // declared outside it so that the checks can run after the old directory is restored.
        const WorkingDirectory inside{dir.Path()};
        alone = files(DataSet{"sub/x.xml"});
        fofn = files(DataSet{"list.fofn"});
        listOfOne = files(DataSet{std::vector<std::string>{"sub/x.xml"}});
        // The two XML files lie in different directories, so no single dataset path could serve
        // both. Each id has to be tied to its own file's directory on loading, giving sub/a.bam
        // and other/c.bam.
        listOfTwo = files(DataSet{std::vector<std::string>{"sub/x.xml", "other/y.xml"}});
    }
    // The working directory is normally reported with symbolic links resolved, so the expected
    // names need the canonical form of the scratch path.
    const std::string cwd = fs::canonical(dir.Path()).string();
    const std::vector<std::string> expected{cwd + "/sub/a.bam", "/abs/b.bam"};
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(fofn, expected);
    EXPECT_EQ(listOfOne, expected);
    EXPECT_EQ(listOfTwo,
              (std::vector<std::string>{cwd + "/sub/a.bam", "/abs/b.bam", cwd + "/other/c.bam"}));
}
