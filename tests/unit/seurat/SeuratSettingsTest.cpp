/*
 * Checks how the command line of make-seurat becomes a SeuratSettings object, and what its
 * construction does on disk. Parse runs the real parser on an argument list and builds the
 * settings, which derive the output prefix, the paths of the tables and the matrix folders, create
 * those folders and check the inputs. The tests compare the derived fields, the folders and the
 * exact error texts. The helpers for the prefix, the prefilter table, directories and dataset XML
 * are also called directly.
 */
#include "SeuratTestKit.h"
#include "io/FileUtils.h"
#include "seurat/SeuratSettings.h"

#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Helvix::Transcript;
namespace Testing = Helvix::Testing;
namespace fs = std::filesystem;

namespace {

class Settings : public testing::Test
{
protected:
    Settings()
    {
        dedup_ = dir_.Write("dedup.fa", ">molecule/1\nAC\n");
        groups_ = dir_.Write("groups.txt", "HX.1.1\tmolecule/1\n");
    }

    // Takes the list by value because it puts the program name in front, where the parser expects
    // it. Failure tests call it directly to leave out arguments that ParseWith would add.
    static SeuratSettings Parse(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "make-seurat");
        const Helvix::CLI_v2::CommandLineParser parser{MakeSeuratInterface()};
        return SeuratSettings{parser.Parse(arguments)};
    }

    // Supplies valid dedup and group files, so a test sets just what it is about. The
    // classification table goes last as the positional argument.
    SeuratSettings ParseWith(const std::string& classification,
                             std::vector<std::string> more = {}) const
    {
        std::vector<std::string> arguments{"--dedup", dedup_, "-g", groups_};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(classification);
        return Parse(arguments);
    }

    Testing::ScratchDir dir_;
    std::string dedup_;
    std::string groups_;
};

// Cutting ".filtered_lite_classification" out of the input's name gives
// my_isoforms_classification.txt; as that file exists, it becomes the prefilter table and a second
// annotated table gets a name. The out folder is given without a slash and gains one, and parsing
// alone already creates the two matrix folders.
TEST_F(Settings, FilteredTableGivesPrefixPrefilterAndEveryName)
{
    const std::string filtered =
        dir_.Write("my_isoforms_classification.filtered_lite_classification.txt", "x\n");
    const std::string unfiltered = dir_.Write("my_isoforms_classification.txt", "x\n");
    const std::string out = (dir_ / "out");
    const SeuratSettings settings = ParseWith(filtered, {"-d", out, "--keep-novel-genes"});

    EXPECT_FALSE(settings.NoExtraBase);
    EXPECT_FALSE(settings.IsClustered);
    EXPECT_TRUE(settings.KeepNovelGenes);
    EXPECT_FALSE(settings.KeepRiboMitoGenes);
    EXPECT_EQ(settings.DedupFile, dedup_);
    EXPECT_EQ(settings.GroupFile, groups_);
    EXPECT_EQ(settings.ClassificationFile, filtered);
    EXPECT_EQ(settings.PrefilterClassificationFile, unfiltered);
    EXPECT_EQ(settings.Annotations, "");
    EXPECT_EQ(settings.OutPrefix, "my_isoforms");
    EXPECT_EQ(settings.OutDir, out + "/");
    EXPECT_EQ(settings.IsoformMatrixDir, out + "/isoforms_seurat/");
    EXPECT_EQ(settings.GeneMatrixDir, out + "/genes_seurat/");
    EXPECT_EQ(settings.InfoCsv, out + "/my_isoforms.info.csv");
    EXPECT_EQ(settings.AnnotatedInfoCsv, out + "/my_isoforms.annotated.info.csv");
    EXPECT_EQ(settings.AnnotatedPrefilterInfoCsv,
              out + "/my_isoforms.annotated-prefilter.info.csv");
    EXPECT_TRUE(fs::is_directory(out + "/isoforms_seurat"));
    EXPECT_TRUE(fs::is_directory(out + "/genes_seurat"));
}

// The unfiltered table is optional: without it both prefilter paths stay empty and parsing still
// succeeds.
TEST_F(Settings, NoPrefilterTableWhenTheUnfilteredOneIsMissing)
{
    const std::string filtered =
        dir_.Write("run_classification.filtered_lite_classification.txt", "x\n");
    const SeuratSettings settings = ParseWith(filtered, {"-d", (dir_ / "out")});
    EXPECT_EQ(settings.PrefilterClassificationFile, "");
    EXPECT_EQ(settings.AnnotatedPrefilterInfoCsv, "");
}

TEST_F(Settings, SwitchesAndOptionsAreRead)
{
    const std::string table = dir_.Write("a_classification.txt", "x\n");
    const std::string gtf = dir_.Write("genes.gtf", "chr1\n");
    // The folder already ends in a slash here, and none is added. The table has an unfiltered
    // name, so there is no prefilter table to look for.
    const SeuratSettings settings =
        ParseWith(table, {"-d", (dir_ / "res/"), "-o", "pre", "-a", gtf, "--no-extra-base",
                          "--is-clustered", "--keep-ribo-mito-genes"});
    EXPECT_TRUE(settings.NoExtraBase);
    EXPECT_TRUE(settings.IsClustered);
    EXPECT_FALSE(settings.KeepNovelGenes);
    EXPECT_TRUE(settings.KeepRiboMitoGenes);
    EXPECT_EQ(settings.Annotations, gtf);
    EXPECT_EQ(settings.OutDir, (dir_ / "res/"));
    EXPECT_EQ(settings.InfoCsv, (dir_ / "res/pre.info.csv"));
    EXPECT_EQ(settings.PrefilterClassificationFile, "");
}

struct PrefixCase
{
    std::string input;
    std::string prefix;
};

TEST(DefaultOutPrefix, FromTheClassificationFileName)
{
    const std::vector<PrefixCase> cases{
        {"my_isoforms_classification.filtered_lite_classification.txt", "my_isoforms"},
        {"my_isoforms_classification.txt", "my_isoforms"},
        {"run/sample_classification.txt", "sample"},
        {"/data/run/sample_classification.filtered_lite_classification.txt", "sample"},
        {"isoforms.txt", ""},
        {"sample_filtered_lite_classification.txt", "sample_filtered_lite_classification.txt"},
        {"a_classification.filtered_lite_classification.txt.bak_filtered_lite_classification.txt",
         "a.bak_filtered_lite_classification.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultOutPrefix(c.input), c.prefix) << c.input;
}

// No part of this name can be cut to get an unfiltered one, so the lookup ends at the input, which
// exists. A plain unfiltered name gives an empty result instead.
TEST_F(Settings, PrefilterNameOfAFilteredLookalikeIsTheInputItself)
{
    const std::string table = dir_.Write("sample_filtered_lite_classification.txt", "x\n");
    EXPECT_EQ(FindPrefilterClassification(table), table);
    EXPECT_EQ(FindPrefilterClassification(dir_.Write("s_classification.txt", "x\n")), "");
}

TEST_F(Settings, DotOutDirCreatesNothingAndNoPrefixGivesDotInfo)
{
    const std::string table = dir_.Write("isoforms.txt", "x\n");
    const fs::path cwd = fs::current_path();
    // Without -d the output goes to "./", so the test moves into the scratch folder to keep the
    // new folders out of the real working directory.
    fs::current_path(dir_.Path().string());
    // ErrorText also catches what the settings throw, so the working directory, which the whole
    // process shares, is restored in either case.
    const std::string error = Testing::ErrorText([&] {
        const SeuratSettings settings = ParseWith(table);
        EXPECT_EQ(settings.OutDir, "./");
        EXPECT_EQ(settings.OutPrefix, "");
        // An empty prefix leaves a file name that starts with a dot.
        EXPECT_EQ(settings.InfoCsv, "./.info.csv");
        EXPECT_EQ(settings.IsoformMatrixDir, "./isoforms_seurat/");
    });
    fs::current_path(cwd);
    EXPECT_EQ(error, "no error");
}

struct FailureCase
{
    std::string name;
    std::vector<std::string> arguments;  // "@" stands for the scratch folder
    std::string error;                   // "@" likewise
};

// The order of the checks is part of what is tested. XmlBeforeAnything lacks both the dedup and
// the groups file, yet the error is about the XML, so the annotations are resolved before required
// inputs are checked. NoParentForOutDir shows that a single folder level is created: with a
// missing, a/b fails.
TEST_F(Settings, FailuresInTheirOrder)
{
    const std::string table = dir_.Write("s_classification.txt", "x\n");
    dir_.Write("empty.txt", "");
    // The explicit length keeps the final zero byte, which the constructor from a plain literal
    // would drop.
    dir_.Write("zipped.txt", std::string{"\x1f\x8b\x08\x00", 4});
    const std::string d = dir_.Path().string();
    const std::vector<FailureCase> cases{
        {"NoDedup",
         {"-g", groups_, table},
         "Missing required input: dedup FASTA. See --help for details."},
        {"NoGroups",
         {"--dedup", dedup_, table},
         "Missing required input: groups text file. See --help for details."},
        {"XmlBeforeAnything",
         {"-a", "refs.ReferenceSet.XML", table},
         "[hxbam] dataset I/O ERROR: could not open XML file for reading:\n  file: "
         "refs.ReferenceSet.XML\n  reason: No such file or directory"},
        {"MissingDedup",
         {"--dedup", d + "/none.fa", "-g", groups_, table},
         "file: '" + d + "/none.fa' does not exist"},
        {"EmptyGroups",
         {"--dedup", dedup_, "-g", d + "/empty.txt", table},
         "file: '" + d + "/empty.txt' is empty"},
        {"MissingClassification",
         {"--dedup", dedup_, "-g", groups_, d + "/none.txt"},
         "file: '" + d + "/none.txt' does not exist"},
        {"ZippedAnnotations",
         {"--dedup", dedup_, "-g", groups_, "-a", d + "/zipped.txt", table},
         "file: '" + d +
             "/zipped.txt' is gzipped. Gzipped data is not supported. Please unzip to "
             "plain text. Note that this may require sorting and indexing the new text file if a .tvi "
             "file is required. See tarsel sort' and 'tarsel index' for usage.\n"},
        {"NoParentForOutDir",
         {"--dedup", dedup_, "-g", groups_, "-d", d + "/a/b", table},
         "Could not create directory '" + d + "/a/b', reason: No such file or directory"},
        {"EmptyOutDir",
         {"--dedup", dedup_, "-g", groups_, "-d", "", table},
         "Could not create directory '', reason: No such file or directory"},
        {"PrefixInAMissingFolder",
         {"--dedup", dedup_, "-g", groups_, "-d", d, "-o", "x/y", table},
         "the directory of the info tables does not exist: '" + d + "/x' (out-dir '" + d +
             "/', out-prefix 'x/y')"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Testing::ErrorText([&] { Parse(c.arguments); }), c.error) << c.name;
    // Kept apart from the list because this error is raised by the parser, before any settings are
    // built.
    EXPECT_EQ(Testing::ErrorText([&] {
                  Parse({"--dedup", dedup_, "-g", groups_});
              }),
              "[hxcopper] command line results ERROR: missing value for positional argument: "
              "classification.txt");
}

TEST_F(Settings, AnExistingFileAsOutDirIsAcceptedByTheDirectoryStep)
{
    // The directory step accepts any existing name; writing into it fails
    // later, naming the file.
    const std::string table = dir_.Write("s_classification.txt", "x\n");
    EXPECT_NE(Testing::ErrorText([&] {
                  ParseWith(table, {"-d", dedup_});
              }).find("Could not create directory '" + dedup_ + "/isoforms_seurat/'"),
              std::string::npos);
}

TEST(EnsureDirectory, CreatesOneLevelAndAcceptsWhatExists)
{
    Testing::ScratchDir dir;
    EnsureDirectory((dir / "new"));
    // The two write bits are masked out because they may differ with the umask: modes 0775 and
    // 0755 both compare as 0755, while 0700 fails.
    EXPECT_TRUE(fs::is_directory((dir / "new")));
    EXPECT_EQ((fs::status((dir / "new")).permissions() & fs::perms::all) & ~fs::perms::group_write &
                  ~fs::perms::others_write,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(Testing::ErrorText([&] { EnsureDirectory((dir / "new")); }), "no error");
    // Success means that the name exists, not that it is a folder; a plain file passes too.
    EXPECT_EQ(Testing::ErrorText([&] { EnsureDirectory(dir.Write("file", "x")); }), "no error");
}

// The path is replaced in place by the ResourceId. In top.xml the FASTA entry is skipped and
// first.gtf wins over second.gtf and over the supplemental one; the supplemental list is used when
// the external one is empty. The id is taken as written, so rel/supplemental.gtf is not joined to
// the dataset's folder, and .XML counts as .xml.
TEST(MaybeParseFromXml, TakesTheFirstAnnotationOfTheDataset)
{
    const Testing::ScratchDir dir;
    const auto resource = [](const std::string& metaType, const std::string& id) {
        return "<ExternalResource MetaType=\"Helvix.ReferenceFile." + metaType +
               "\" ResourceId=\"" + id + "\"/>";
    };
    struct Case
    {
        std::string name;
        std::string xml;
        std::string annotations;
    };
    const std::vector<Case> cases{
        {"top.xml",
         "<ReferenceSet><ExternalResources>" + resource("ReferenceFastaFile", "g.fa") +
             resource("ReferenceAnnotationFile", "first.gtf") +
             resource("ReferenceAnnotationFile", "second.gtf") +
             "</ExternalResources><SupplementalResources>" +
             resource("ReferenceAnnotationFile", "supplemental.gtf") +
             "</SupplementalResources></ReferenceSet>",
         "first.gtf"},
        {"supplemental.XML",
         "<ReferenceSet><ExternalResources/><SupplementalResources>" +
             resource("ReferenceAnnotationFile", "rel/supplemental.gtf") +
             "</SupplementalResources></ReferenceSet>",
         "rel/supplemental.gtf"},
    };
    for (const Case& c : cases) {
        std::string annotations = dir.Write(c.name, c.xml);
        MaybeParseFromXml(annotations);
        EXPECT_EQ(annotations, c.annotations) << c.name;
    }
    // No such file is created here, so the name alone decides that a path without the XML ending
    // is left as it is.
    std::string plain = "annotation.gtf";
    MaybeParseFromXml(plain);
    EXPECT_EQ(plain, "annotation.gtf");

    // A dataset that can be read but has no annotation is an error, rather than a path left
    // unchanged.
    std::string none = dir.Write("none.xml", "<ReferenceSet><ExternalResources>" +
                                                 resource("ReferenceFastaFile", "g.fa") +
                                                 "</ExternalResources></ReferenceSet>");
    EXPECT_EQ(Testing::ErrorText<Helvix::Utility::AlarmException>([&] { MaybeParseFromXml(none); }),
              "Dataset XML input is missing reference annotations. The dataset '" + none +
                  "' has no resource of MetaType Helvix.ReferenceFile.ReferenceAnnotationFile.");
}

}  // namespace
