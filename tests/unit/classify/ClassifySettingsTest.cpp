/*
 * Checks how a classify command line turns into settings or into a refusal. Build parses the
 * arguments and constructs the settings, ErrorOf turns whatever that throws into text, and the
 * tests compare fields or messages with the expected ones. Each fixture test starts from a fresh
 * scratch folder of default inputs and then removes, replaces or adds files, so the order of file
 * changes and checks inside a test matters. The last two tests call the prefix and motif functions
 * directly and need no files.
 */
#include "ErrorText.h"
#include "ScratchDir.h"
#include "classify/ClassifySettings.h"

#include <hxcopper/cli2/CommandLineParser.h>
#include <hxcopper/utility/Alarm.h>

#include <gtest/gtest.h>
#include <htslib/bgzf.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;

// A folder with a complete set of small classify inputs; each test changes
// what it needs.
class ClassifySettingsTest : public ::testing::Test
{
protected:
    ClassifySettingsTest()
    {
        // The same non-empty line goes into each file, indexes included, and Build accepts them:
        // the settings do not need real sequence or index content here. genome.fa.gz is therefore
        // plain text in spite of its name, which the compressed genome test relies on.
        for (const char* name : {"iso.gtf", "ann.gtf", "ann.gtf.tvi", "genome.fa", "genome.fa.fai",
                                 "genome.fa.gz", "genome.fa.gz.fai", "genome.fa.gz.gzi", "cage.bed",
                                 "cage.bed.tvi", "polya.txt", "counts.txt"})
            Write(name, "chr1\t1\t2\n");
    }
    std::string Path(const std::string& name) const { return dir_ / name; }
    void Write(const std::string& name, const std::string& text) const { dir_.Write(name, text); }

    // Takes the arguments without the program name, which is put in front here as the parser's
    // first entry. The list is taken by value, so a test can pass the same list again. Folders
    // made for the output are recorded in made_, which outlives the returned settings.
    ClassifySettings Build(std::vector<std::string> arguments)
    {
        const CLI_v2::CommandLineParser parser{ClassifySettings::CreateCLI()};
        arguments.insert(arguments.begin(), "tarsel classify");
        return ClassifySettings{parser.Parse(arguments), made_};
    }
    // The three positional arguments in the order the command expects: isoforms, annotation,
    // genome. The list is a new one on each call, so tests append options to it freely.
    std::vector<std::string> Inputs() const
    {
        return {Path("iso.gtf"), Path("ann.gtf"), Path("genome.fa")};
    }

    // The message of whatever Build throws.
    std::string ErrorOf(std::vector<std::string> arguments)
    {
        try {
            // The settings are dropped at once; what counts is whether building them throws.
            Build(std::move(arguments));
        } catch (const Utility::AlarmException& e) {
            // Handlers are tried in order, so this one stands before the general one: an alarm is
            // read through Message() and not through what().
            return e.Message();
        } catch (const std::exception& e) {
            return e.what();
        }
        // Tests compare with this text to state that a command line is accepted.
        return "no error";
    }

    // Must stay declared before made_: members are destroyed in reverse order, so made_ takes its
    // folders back while this one still exists.
    Testing::ScratchDir dir_;
    // The folders the settings made, taken back before the scratch folder
    // goes.
    MadeDirectories made_;
};

TEST_F(ClassifySettingsTest, DerivesOutputNamesAndReadsEveryOption)
{
    auto arguments = Inputs();
    // The motif list has a blank at each end on purpose; the check of CanonicalSites below expects
    // both to be dropped.
    arguments.insert(arguments.end(), {"-d",
                                       Path("out"),
                                       "--window",
                                       "30",
                                       "--min-ref-length",
                                       "100",
                                       "--is-fusion",
                                       "--gene-id",
                                       "--polya-search-distance",
                                       "40",
                                       "--sites",
                                       " GTAG,GCAG ",
                                       "--fl",
                                       Path("counts.txt"),
                                       "--cage-peak",
                                       Path("cage.bed"),
                                       "--poly-a",
                                       Path("polya.txt"),
                                       "-j",
                                       "1"});
    const ClassifySettings settings = Build(arguments);
    // The fixture does not make this folder, so its presence shows that building the settings
    // created it.
    EXPECT_TRUE(fs::is_directory(Path("out")));
    // The prefix "iso" comes from the input name iso.gtf, as no prefix is given; the four output
    // names differ just in what follows it.
    EXPECT_EQ(settings.ClassificationFile, Path("out") + "/iso_classification.txt");
    EXPECT_EQ(settings.JunctionFile, Path("out") + "/iso_junctions.txt");
    EXPECT_EQ(settings.ReportFile, Path("out") + "/iso.report.json");
    EXPECT_EQ(settings.SummaryFile, Path("out") + "/iso.summary.txt");
    EXPECT_EQ(settings.Window, 30);
    EXPECT_EQ(settings.MinRefLength, 100);
    EXPECT_TRUE(settings.IsFusion);
    EXPECT_TRUE(settings.UseGeneId);
    // Not among the arguments, so this is the value without the option, as it is for the three Rts
    // fields at the end.
    EXPECT_FALSE(settings.NoFilter);
    EXPECT_EQ(settings.PolyASearchDistance, 40);
    EXPECT_EQ(settings.CanonicalSites, (std::set<std::string>{"GCAG", "GTAG"}));
    EXPECT_EQ(settings.FlncFile, Path("counts.txt"));
    EXPECT_EQ(settings.CagePeakFile, Path("cage.bed"));
    EXPECT_EQ(settings.PolyAFile, Path("polya.txt"));
    EXPECT_EQ(settings.AnnotationFile, Path("ann.gtf"));
    EXPECT_EQ(settings.FastaFile, Path("genome.fa"));
    EXPECT_EQ(settings.NumThreads, 1u);
    EXPECT_EQ(settings.RtsMinRepeatLength, 8);
    EXPECT_TRUE(settings.RtsAllowMismatch);
    EXPECT_EQ(settings.RtsWiggle, 1);
}

// An extra positional value is refused (RefusesNegativeCountsOfBasesAndExtraArguments).
TEST_F(ClassifySettingsTest, Defaults)
{
    const ClassifySettings settings = Build(Inputs());
    EXPECT_EQ(settings.OutputDirectory, ".");
    // The folder "." is joined like any other, hence the leading "./" in the name.
    EXPECT_EQ(settings.ClassificationFile, "./iso_classification.txt");
    EXPECT_EQ(settings.CanonicalSites, (std::set<std::string>{"ATAC", "GCAG", "GTAG"}));
    EXPECT_EQ(settings.Window, 20);
    EXPECT_EQ(settings.MinRefLength, 200);
    EXPECT_EQ(settings.PolyASearchDistance, 50);
    // Only a lower bound is checked, so the test does not depend on a particular default number of
    // threads.
    EXPECT_GE(settings.NumThreads, 1u);
}

// A compressed genome is known by its content: BGZF needs its .gzi whatever
// its name, and a plain genome named "*.gz" does not.
TEST_F(ClassifySettingsTest, CompressedFastaNeedsItsGziAndSkipsTheGzipTest)
{
    // A failed ASSERT leaves this lambda and not the test, which then goes on with whatever file
    // is there.
    const auto writeBgzf = [this](const std::string& name) {
        BGZF* out = bgzf_open(Path(name).c_str(), "w");
        ASSERT_NE(out, nullptr);
        const std::string text = ">chr1\nACGT\n";
        ASSERT_EQ(bgzf_write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        // Closing writes out the buffered data and the end-of-file block, so the file is complete
        // only after this call.
        ASSERT_EQ(bgzf_close(out), 0);
    };
    const ClassifySettings plain = Build({Path("iso.gtf"), Path("ann.gtf"), Path("genome.fa.gz")});
    EXPECT_EQ(plain.FastaFile, Path("genome.fa.gz"));
    // The first build had the .gzi in place. Taking it away and building again shows that the
    // ending .gz alone does not call for one.
    fs::remove(Path("genome.fa.gz.gzi"));
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), Path("ann.gtf"), Path("genome.fa.gz")}), "no error");

    // The first name replaces the plain genome with BGZF content; the second has BGZF content
    // under a name that does not hint at it. Both must ask for the .gzi.
    for (const std::string name : {"genome.fa.gz", "packed.fa"}) {
        SCOPED_TRACE(name);
        writeBgzf(name);
        // A .fai line for the sequence just written: name, 4 bases, first base at byte 6 of the
        // uncompressed text (after ">chr1" and its newline), 4 bases a line, 5 bytes a line with
        // the newline.
        Write(name + ".fai", "chr1\t4\t6\t4\t5\n");
        // packed.fa has no .gzi yet; remove returns false for a missing file and does not throw,
        // so one line serves both names.
        fs::remove(Path(name + ".gzi"));
        EXPECT_EQ(ErrorOf({Path("iso.gtf"), Path("ann.gtf"), Path(name)}),
                  "file: '" + Path(name + ".gzi") + "' does not exist. Use 'samtools faidx " +
                      Path(name) + "' to generate it.");
        // A .gzi starts with a 64-bit count of entries, so eight zero bytes are an index with no
        // entries, enough to be accepted here.
        Write(name + ".gzi", std::string(8, '\0'));
        EXPECT_EQ(ErrorOf({Path("iso.gtf"), Path("ann.gtf"), Path(name)}), "no error");
    }
}

// The motif list is read through the text reader, which decompresses by
// content; the indexed inputs still have to be plain text.
TEST_F(ClassifySettingsTest, CompressedMotifListIsAcceptedWhateverItsName)
{
    // Writes ordinary gzip and not BGZF. gzclose writes the remaining data and the trailer, so the
    // file can be read back only after it.
    const auto writeGzip = [this](const std::string& name) {
        gzFile out = gzopen(Path(name).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        const std::string text = "AATAAA\n";
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        gzclose(out);
    };
    // The second name overwrites the fixture's plain polya.txt, so the same compressed content is
    // tried with and without the ending.
    for (const std::string name : {"polya.txt.gz", "polya.txt"}) {
        writeGzip(name);
        auto arguments = Inputs();
        arguments.insert(arguments.end(), {"--poly-a", Path(name)});
        EXPECT_EQ(Build(arguments).PolyAFile, Path(name)) << name;
    }
    writeGzip("cage.bed");
    auto arguments = Inputs();
    arguments.insert(arguments.end(), {"--cage-peak", Path("cage.bed")});
    // rfind with position 0 gives 0 only when the message starts with this text; what follows it
    // is left open.
    EXPECT_EQ(ErrorOf(arguments).rfind("file: '" + Path("cage.bed") + "' is gzipped.", 0), 0u);
}

TEST_F(ClassifySettingsTest, RefusesEachBadCommandLine)
{
    const std::string refs = "Missing required reference files. See --help for usage.";
    // An option but no positional argument: the isoform file is what is reported missing.
    EXPECT_EQ(ErrorOf({"--out-prefix", "x"}),
              "Missing required input files. See --help for usage.");
    // With one or two positional arguments and no dataset the reference is incomplete, and both
    // cases give the same message.
    EXPECT_EQ(ErrorOf({Path("iso.gtf")}), refs);
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), Path("ann.gtf")}), refs);
    // refs.fasta does not exist either, yet the message is not about that: the ending is judged
    // before the file is looked for.
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", "refs.fasta"}),
              "Could not get reference annotation filename from XML.");
    // A dataset is known by its name's ending in any letter case.
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", "refs.XML"}),
              "dataset file 'refs.XML' does not exist");
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", Path("none.referenceset.xml")}),
              "dataset file '" + Path("none.referenceset.xml") + "' does not exist");
    // The name has the right ending and exists, so this reaches the check that it is a regular
    // file.
    fs::create_directory(Path("folder.xml"));
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", Path("folder.xml")}),
              "dataset file '" + Path("folder.xml") + "' is not a regular file");
    // Positional references and a dataset together are refused, not chosen.
    auto both = Inputs();
    // refs.xml is not written in this test, so the message also shows that the conflict is found
    // before the dataset is looked for.
    both.insert(both.end(), {"-r", Path("refs.xml")});
    EXPECT_EQ(ErrorOf(both), "--ref '" + Path("refs.xml") +
                                 "' and the annotation and genome given as arguments both name "
                                 "the reference: give one or the other.");
}

// A reference-set document naming its files by meta type; each entry is
// (meta type, resource id), the last two go to SupplementalResources.
std::string ReferenceSetXml(const std::vector<std::pair<std::string, std::string>>& top,
                            const std::vector<std::pair<std::string, std::string>>& supplemental)
{
    // Types and names go into the attributes unescaped, so callers must pass text without quotes,
    // ampersands or angle brackets.
    const auto resources = [](const auto& entries) {
        std::string xml;
        for (const auto& [metaType, id] : entries)
            xml += "<ExternalResource MetaType=\"" + metaType + "\" ResourceId=\"" + id + "\"/>";
        return xml;
    };
    return "<ReferenceSet><ExternalResources>" + resources(top) +
           "</ExternalResources><SupplementalResources>" + resources(supplemental) +
           "</SupplementalResources></ReferenceSet>";
}

TEST_F(ClassifySettingsTest, TakesTheReferenceFilesFromADataset)
{
    const std::string prefix = "Helvix.ReferenceFile.";
    // The lower-case entry must not displace ann.gtf. ignored.gtf and unused.tab do not exist in
    // the scratch folder, and the build still succeeds, so neither entry leads to a refusal.
    Write("refs.xml", ReferenceSetXml({{prefix + "ReferenceFastaFile", Path("genome.fa")},
                                       {prefix + "ReferenceAnnotationFile", Path("ann.gtf")},
                                       {prefix + "referenceannotationfile", "ignored.gtf"}},
                                      {{prefix + "CagePeakFile", Path("cage.bed")},
                                       {prefix + "PolyAMotifFile", Path("polya.txt")},
                                       {prefix + "IntropolisFile", "unused.tab"}}));
    // The dataset and --poly-a both name a motif file. The dataset's wins, and options.txt, which
    // the test does not create, causes no error.
    const ClassifySettings settings =
        Build({Path("iso.gtf"), "-r", Path("refs.xml"), "--poly-a", "options.txt"});
    EXPECT_EQ(settings.AnnotationFile, Path("ann.gtf"));
    EXPECT_EQ(settings.FastaFile, Path("genome.fa"));
    EXPECT_EQ(settings.CagePeakFile, Path("cage.bed"));
    EXPECT_EQ(settings.PolyAFile, Path("polya.txt"));

    // A dataset without evidence clears the evidence options.
    Write("plain.xml", ReferenceSetXml({{prefix + "ReferenceFastaFile", Path("genome.fa")},
                                        {prefix + "ReferenceAnnotationFile", Path("ann.gtf")}},
                                       {}));
    // cage.bed exists with its index, so the empty field below comes from the dataset naming no
    // peak file and not from a bad option.
    const ClassifySettings plain =
        Build({Path("iso.gtf"), "-r", Path("plain.xml"), "--cage-peak", Path("cage.bed")});
    EXPECT_EQ(plain.CagePeakFile, "");
    EXPECT_EQ(plain.PolyAFile, "");

    // a.gtf does not exist, but the absent genome entry is reported: entries are looked up before
    // the files they name are checked. The same holds for g.fa in the next case.
    Write("nofasta.xml", ReferenceSetXml({{prefix + "ReferenceAnnotationFile", "a.gtf"}}, {}));
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", Path("nofasta.xml")}),
              "Could not get reference sequence filename from XML. The dataset '" +
                  Path("nofasta.xml") +
                  "' has no resource of MetaType Helvix.ReferenceFile.ReferenceFastaFile.");
    Write("noann.xml", ReferenceSetXml({{prefix + "ReferenceFastaFile", "g.fa"}}, {}));
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", Path("noann.xml")}),
              "Could not get reference annotation filename from XML. The dataset '" +
                  Path("noann.xml") +
                  "' has no resource of MetaType Helvix.ReferenceFile.ReferenceAnnotationFile.");
    // The root element is not closed, so parsing fails. The start and end of the message are
    // compared, leaving the parser's own wording in between open.
    Write("broken.xml", "<ReferenceSet>");
    const std::string broken = ErrorOf({Path("iso.gtf"), "-r", Path("broken.xml")});
    EXPECT_EQ(broken.rfind("[hxbam] XML reader ERROR", 0), 0U) << broken;
    EXPECT_TRUE(broken.ends_with("\n  file: " + Path("broken.xml"))) << broken;

    // A name in the dataset is read from the working directory.
    Write("moved.xml", ReferenceSetXml({{prefix + "ReferenceFastaFile", Path("genome.fa")},
                                        {prefix + "ReferenceAnnotationFile", "ann.gtf"}},
                                       {}));
    // ann.gtf does lie beside moved.xml in the scratch folder, so resolving the name against the
    // dataset's folder would find it and this check would fail.
    EXPECT_EQ(ErrorOf({Path("iso.gtf"), "-r", Path("moved.xml")}),
              "file: 'ann.gtf' named in dataset '" + Path("moved.xml") +
                  "' does not exist (names in a dataset are taken relative to the working "
                  "directory, not to the dataset's folder)");
}

TEST_F(ClassifySettingsTest, RefusesNegativeCountsOfBasesAndExtraArguments)
{
    // Each value is passed as an argument of its own, so "-1" has to be read as the value of
    // --window and not as another option. The message then names the option without its dashes:
    // "invalid value '-1' for option 'window'".
    const std::pair<const char*, const char*> negatives[] = {
        {"window", "-1"}, {"polya-search-distance", "-5"}, {"min-ref-length", "-5"}};
    for (const auto& [option, value] : negatives) {
        auto arguments = Inputs();
        arguments.insert(arguments.end(), {std::string{"--"} + option, value});
        EXPECT_EQ(ErrorOf(arguments), std::string{"invalid value '"} + value + "' for option '" +
                                          option + "' (allowed: a whole number, 0 or more)");
    }
    // Zero is the lowest accepted value, so the three options are tried right on the limit.
    auto arguments = Inputs();
    arguments.insert(arguments.end(),
                     {"--window", "0", "--polya-search-distance", "0", "--min-ref-length", "0"});
    const ClassifySettings settings = Build(arguments);
    EXPECT_EQ(settings.Window, 0);
    EXPECT_EQ(settings.PolyASearchDistance, 0);
    EXPECT_EQ(settings.MinRefLength, 0);

    arguments = Inputs();
    // A fourth positional argument. The file does not exist, but the message is about the number
    // of arguments and not about the file.
    arguments.push_back("extra.gtf");
    EXPECT_EQ(ErrorOf(arguments),
              "Unexpected argument 'extra.gtf': the arguments are isoforms.gff, annotations.gtf "
              "and reference.fa. See --help for usage.");
}

TEST_F(ClassifySettingsTest, MissingInputsAndIndexesAreNamedWithTheirRemedy)
{
    // Each step takes away one file and puts it back before the next check, so that the message
    // can be about that file alone.
    fs::remove(Path("ann.gtf.tvi"));
    // The suggested name has "sorted" set in front of the last ending: ann.gtf becomes
    // ann.sorted.gtf, and further down cage.bed becomes cage.sorted.bed.
    EXPECT_EQ(ErrorOf(Inputs()), "file: '" + Path("ann.gtf.tvi") +
                                     "' does not exist. Use 'tarsel prepare " + Path("ann.gtf") +
                                     "' to sort it and make its index. It writes '" +
                                     Path("ann.sorted.gtf") +
                                     "' and its index: give that file to classify in place of '" +
                                     Path("ann.gtf") + "'.");
    Write("ann.gtf.tvi", "chr1\t0\t1\n");
    fs::remove(Path("genome.fa.fai"));
    EXPECT_EQ(ErrorOf(Inputs()), "file: '" + Path("genome.fa.fai") +
                                     "' does not exist. Use 'samtools faidx " + Path("genome.fa") +
                                     "' to generate it.");
    // Put back so that the peak file's index is the one thing missing in the next check.
    Write("genome.fa.fai", "chr1\t1\t6\t1\t2\n");

    auto arguments = Inputs();
    arguments.insert(arguments.end(), {"--cage-peak", Path("cage.bed")});
    // The index is asked for because --cage-peak names the file; the builds above, without that
    // option, did not look at it.
    fs::remove(Path("cage.bed.tvi"));
    EXPECT_EQ(ErrorOf(arguments), "file: '" + Path("cage.bed.tvi") +
                                      "' does not exist. Use 'tarsel prepare " + Path("cage.bed") +
                                      "' to sort it and make its index. It writes '" +
                                      Path("cage.sorted.bed") +
                                      "' and its index: give that file to classify in place of '" +
                                      Path("cage.bed") + "'.");

    // cage.bed.tvi is still missing here, which does no harm: Inputs() does not name the peak
    // file.
    Write("iso.gtf", "");
    EXPECT_EQ(ErrorOf(Inputs()), "file: '" + Path("iso.gtf") + "' is empty");
    fs::remove(Path("iso.gtf"));
    EXPECT_EQ(ErrorOf(Inputs()), "file: '" + Path("iso.gtf") + "' does not exist");
}

TEST_F(ClassifySettingsTest, OutputDirectoryIsCreatedOneLevelOnly)
{
    auto arguments = Inputs();
    // Neither a nor a/b exists, so making a/b fails for want of its parent. The check after it
    // makes sure that a was not created on the way.
    arguments.insert(arguments.end(), {"-d", Path("a/b")});
    EXPECT_EQ(ErrorOf(arguments), "Could not create directory '" + Path("a/b") +
                                      "', reason: No such file or directory");
    EXPECT_FALSE(fs::exists(Path("a")));

    // An existing name of any kind is accepted.
    arguments = Inputs();
    // The prefix p given with -o takes the place of the "iso" cut from the input name, so the
    // table is p_classification.txt.
    arguments.insert(arguments.end(), {"-d", Path("iso.gtf"), "-o", "p"});
    EXPECT_EQ(Build(arguments).ClassificationFile, Path("iso.gtf") + "/p_classification.txt");
}

TEST(DefaultOutputPrefix, CutsTheFileNameAtItsFirstDot)
{
    // The folder part goes first, so the dot in dir.v2 does not count and dir.v2/iso gives iso. In
    // .hidden.gff the first dot is the first character, which leaves an empty prefix.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"data/my_isoforms.gff", "my_isoforms"},
        {"run.collapsed.filtered.gff", "run"},
        {".hidden.gff", ""},
        {"plain", "plain"},
        {"dir.v2/iso", "iso"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(DefaultOutputPrefix(input), expected) << input;
}

TEST(ParseCanonicalSites, ReadsMotifsInAnyCaseAndRefusesOthers)
{
    // Motifs are turned to upper case before they enter the set, so the three spellings of GTAG
    // end as one entry. N is accepted as a base.
    const std::vector<std::pair<std::string, std::set<std::string>>> cases{
        {"GTAG,GCAG,ATAC", {"ATAC", "GCAG", "GTAG"}},
        {" GTAG,GCAG ", {"GCAG", "GTAG"}},
        {"gtag,GTAG,GtAg", {"GTAG"}},
        {"NNNN", {"NNNN"}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ParseCanonicalSites(input), expected) << input;

    // The second text is the piece the message quotes. Blanks are dropped at the ends of the whole
    // list but not after a comma, so "GTAG, GCAG" fails on " GCAG", blank included. An empty piece
    // is refused as well, and "GT,AG" stops at its first bad piece, GT.
    const std::pair<std::string, std::string> refused[] = {
        {"GTAG, GCAG", " GCAG"}, {"GTAG,,ATAC", ""}, {"GT,AG", "GT"},
        {"GTAGC", "GTAGC"},      {"GUAG", "GUAG"},
    };
    for (const auto& [input, piece] : refused) {
        // The init-capture gives the lambda an ordinary reference, because capturing a structured
        // binding by its name is not allowed before C++20.
        EXPECT_EQ(Testing::ErrorText([&input = input] { ParseCanonicalSites(input); }),
                  "invalid value '" + input + "' for option 'sites': '" + piece +
                      "' is no splice-site motif (allowed: comma-separated motifs of four "
                      "bases, the donor's two and the acceptor's two, such as GTAG,GCAG,ATAC)");
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
