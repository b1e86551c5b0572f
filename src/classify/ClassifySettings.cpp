#include "classify/ClassifySettings.h"

#include "ToolInterface.h"
#include "io/FileUtils.h"
#include "io/annotations/ReferenceSetFiles.h"
#include "io/index/TviIndex.h"

#include <hxbam/text/FileUtils.h>
#include <hxcopper/cli2/Option.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::Option ReferenceSet{
R"({
    "names" : ["r", "ref"],
    "description" : [
        "ReferenceSet dataset XML. May be used in place of the reference annotation ",
        "and sequence positional arguments, but the dataset MUST provide these inputs. ",
        "May (optionally) provide supplemental reference resources such as the polyA ",
        "motif and CAGE peak input files."
    ],
    "type" : "file"
})"};

using SharedOptions::OutputDirectory;

const CLI_v2::Option OutputPrefix{
R"({
    "names" : ["o", "out-prefix"],
    "description" : [
        "Prefix for all output files. If not specified, the primary input isoform file ",
        "will be used to determine the prefix. Example: 'my_isoforms.gff' input ",
        "will yield output prefix 'my_isoform'."
    ],
    "type" : "string"
})"};

const CLI_v2::Option Flnc{
R"({
    "names" : ["fl", "flnc"],
    "description" : "Full-length Helvix abundance file.",
    "type" : "file"
})"};

const CLI_v2::Option CagePeak{
R"({
    "names" : ["cage-peak"],
    "description" : [
        "CAGE peak data in BED format. Associated .tvi file is required. ",
        "Use 'tarsel index' to generate one."
    ],
    "type" : "file"
})"};

const CLI_v2::Option PolyA{
R"({
    "names" : ["poly-a"],
    "description" : "Ranked list of polyA motifs, one per line.",
    "type" : "file"
})"};

const CLI_v2::Option Coverage{
R"({
    "names" : ["c", "coverage"],
    "description" : [
        "Junction coverage data. Associated .tvi file is required. ",
        "Use 'tarsel index' to generate one."
    ],
    "type" : "file"
})"};

const CLI_v2::Option GeneId{
R"({
    "names" : ["gene-id"],
    "description" : "Use gene ID instead of gene name, e.g. 'ENSG00000206195.11' rather than 'DUXAP8'"
})"};

const CLI_v2::Option Sites{
R"({
    "names" : ["sites"],
    "description" : "Comma-separated list of splice sites to be considered as canonical.",
    "type" : "string",
    "default" : "GTAG,GCAG,ATAC"
})"};

const CLI_v2::Option Window{
R"({
    "names" : ["window"],
    "description" : "Size of the window in the genomic DNA screened for Adenine content downstream of TTS.",
    "type" : "int"
})", 20};

const CLI_v2::Option MinRefLength{
R"({
    "names" : ["min-ref-length"],
    "description" : "Minimum reference transcript length.",
    "type" : "int"
})", 200};

const CLI_v2::Option IsFusion{
R"({
    "names" : ["is-fusion"],
    "description" : "Input are fusion isoforms."
})"};

const CLI_v2::Option PolyASearchDistance{
R"({
    "names" : ["polya-search-distance"],
    "description" : [
        "Look within this distance (bp), upstream of 3' end, ",
        "for the highest ranking polyA motif signal."
    ],
    "type" : "int"
})", 50};

const CLI_v2::Option NoFilter{
R"({
    "names" : ["no-filter"],
    "description" : "Do not filter during classify.",
    "type" : "bool",
    "hidden" : true
})"};

const CLI_v2::PositionalArgument Isoforms{
R"({
    "name" : "isoforms.gff",
    "description" : "Isoforms to classify.",
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Annotations{
R"({
    "name" : "annotations.gtf",
    "description" : "Reference annotation GTF. Associated .tvi file is required. Use 'tarsel index' to generate one.",
    "type" : "file"
})"};

const CLI_v2::PositionalArgument Reference{
R"({
    "name" : "reference.fa",
    "description" : "Reference FASTA, may be gzipped [.gz]. Associated .fai file is required. Use 'samtools faidx' to generate one.",
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames

using Utility::AlarmKind;

constexpr char ToolName[] = "tarsel classify";

// Swapped positional arguments would otherwise be told to index a file
// that is no such input ("samtools faidx isoforms.gtf", "tarsel prepare
// genome.fa"): an input plainly of another kind than its place wants is
// named, with the order of the arguments as the help's usage line gives
// it, before any index is looked for.
void CheckPositionalKinds(const ClassifySettings& settings, const CLI_v2::Results& options)
{
    struct Place
    {
        const std::string& file;
        ContentKind wrong;
        const char* kind;
        const char* place;
    };
    const Place places[] = {
        {settings.IsoformFile, ContentKind::FASTA, "FASTA", "the isoforms (GFF/GTF) go"},
        {settings.AnnotationFile, ContentKind::FASTA, "FASTA",
         "the reference annotation (GTF) goes"},
        {settings.FastaFile, ContentKind::GFF_GTF, "GFF/GTF", "the reference FASTA goes"}};
    for (const auto& [file, wrong, kind, place] : places) {
        if (PeekContentKind(file) != wrong) continue;
        std::string order = std::string{ToolName} + " [options]";
        for (const std::string& name : options.PositionalArgumentNames())
            order += " <" + name + ">";
        Utility::RaiseAlarm(AlarmKind::CommandLineArgsError,
                            "'" + Utility::VisibleText(file) + "' is a " + kind +
                                " file, given where " + place + ": the order is '" + order + "'.");
    }
}

// Fills the annotation and FASTA names from the positional values, or says
// what is missing.
void ParseReferenceFilenames(ClassifySettings& settings, const CLI_v2::Results& options)
{
    const auto& positional = options.PositionalArguments();
    const std::string referenceSet = static_cast<std::string>(options[OptionNames::ReferenceSet]);
    if (positional.size() >= 3) {
        // Either form names the whole reference; taking one silently would
        // classify against files the user may not have meant.
        if (!referenceSet.empty()) {
            Utility::RaiseAlarm(AlarmKind::CommandLineArgsError,
                                "--ref " + Utility::Quoted(referenceSet) +
                                    " and the annotation and genome given as arguments both "
                                    "name the reference: give one or the other.");
        }
        settings.AnnotationFile = positional[1];
        settings.FastaFile = positional[2];
        return;
    }
    if (positional.size() != 1 || referenceSet.empty()) {
        Utility::RaiseAlarm(AlarmKind::CommandLineArgsError,
                            "Missing required reference files. See --help for usage.");
    }
    const bool isDataSet = Utility::EndsWithIgnoringCase(referenceSet, "xml");
    if (isDataSet) {
        // The dataset's names replace the CAGE and polyA options even when
        // it names no such file: the dataset describes the whole reference.
        const ReferenceSetFiles files = LoadReferenceSetFiles(referenceSet);
        struct Replaced
        {
            const std::string& given;
            const std::string& named;
            const char* option;
            const char* evidence;
        };
        const Replaced replaced[] = {
            {settings.CagePeakFile, files.cagePeaks, "--cage-peak", "CAGE peak"},
            {settings.PolyAFile, files.polyAMotifs, "--poly-a", "polyA motif"}};
        for (const auto& [given, named, option, evidence] : replaced) {
            if (given.empty()) continue;
            if (!named.empty()) {
                HX_LOG_WARN << option << " " << Utility::Quoted(given)
                            << " is ignored: with --ref the dataset "
                            << Utility::Quoted(referenceSet) << " names that input";
            } else {
                // The option is dropped all the same, and the run then has
                // no such evidence at all: every one of its columns is NA.
                HX_LOG_WARN << option << " " << Utility::Quoted(given)
                            << " is ignored: with --ref the dataset "
                            << Utility::Quoted(referenceSet)
                            << " stands for that input, and it names no " << evidence
                            << " file, so no " << evidence << " evidence is used";
            }
        }
        settings.AnnotationFile = files.referenceAnnotation;
        settings.FastaFile = files.referenceFasta;
        settings.CagePeakFile = files.cagePeaks;
        settings.PolyAFile = files.polyAMotifs;
    }
    const auto lacking = [&](const char* metaType) {
        if (!isDataSet) return std::string{};
        return std::string{" The dataset '"} + referenceSet + "' has no resource of MetaType " +
               metaType + ".";
    };
    if (!settings.AnnotationFile.empty()) {
        if (!settings.FastaFile.empty()) {
            for (const std::string* member : {&settings.AnnotationFile, &settings.FastaFile,
                                              &settings.CagePeakFile, &settings.PolyAFile}) {
                if (!member->empty()) CheckDataSetMember(*member, referenceSet);
            }
            return;
        }
        Utility::RaiseAlarm(
            AlarmKind::FileNotFoundError,
            "Could not get reference sequence filename from XML." + lacking(FastaMetaType));
    }
    Utility::RaiseAlarm(
        AlarmKind::FileNotFoundError,
        "Could not get reference annotation filename from XML." + lacking(AnnotationMetaType));
}

// One input to check, and what to do when it is a missing index; for a
// .tvi, the file it indexes, which says what to do when the index is empty.
struct InputCheck
{
    std::string path;
    bool skipGzipCheck = false;
    std::string advice;
    std::string indexed{};
};

void CheckInputs(const ClassifySettings& settings)
{
    // prepare indexes a sorted copy under a name of its own, never the file
    // given: naming that copy keeps a user from running prepare and then
    // classify on the same unindexed file again.
    // An index given in place of its file has no index of its own: the
    // file it indexes is what was meant.
    const auto tvi = [](const std::string& file) {
        std::string advice = IndexGivenAdvice(file);
        if (advice.empty()) {
            advice = "Use 'tarsel prepare " + Utility::VisibleText(file) +
                     "' to sort it and make its index. It writes " +
                     Utility::Quoted(SortedCopyName(file).string()) +
                     " and its index: give that file to classify in place of " +
                     Utility::Quoted(file) + ".";
        }
        return InputCheck{file + ".tvi", false, advice, file};
    };
    const std::string& fasta = settings.FastaFile;
    // Compressed by content where the file can be read (a BGZF genome need
    // not be named "*.gz"); the genome reader refuses gzip that is not BGZF.
    const bool readable = std::filesystem::is_regular_file(fasta);
    const BAM::FileCompression compression =
        readable ? BAM::DetectCompression(fasta) : BAM::FileCompression::NONE;
    const bool compressed = readable ? compression != BAM::FileCompression::NONE
                                     : fasta.size() > 1 && fasta.ends_with("gz");
    // Ordinary gzip cannot be indexed by samtools or by prepare: only a BGZF
    // copy of it can.
    const std::string faiAdvice =
        !IndexGivenAdvice(fasta).empty() ? IndexGivenAdvice(fasta)
        : compression == BAM::FileCompression::GZIP
            ? "The genome " + Utility::Quoted(fasta) +
                  " is gzip-compressed but not BGZF, which cannot be indexed: recompress it "
                  "with bgzip ('" +
                  BgzipRecompressCommand(fasta) +
                  "'), index the copy with 'tarsel prepare' or 'samtools faidx' and give "
                  "classify the copy."
            : "Use 'samtools faidx " + Utility::VisibleText(fasta) + "' to generate it.";
    const auto fai = [&faiAdvice](const std::string& file, bool skip) {
        return InputCheck{file + ".fai", skip, faiAdvice};
    };
    std::vector<InputCheck> checks{{settings.IsoformFile, false, {}},
                                   {settings.AnnotationFile, false, {}},
                                   tvi(settings.AnnotationFile)};
    if (compressed) {
        checks.insert(checks.end(),
                      {{fasta, true, {}}, fai(fasta, true), {fasta + ".gzi", true, faiAdvice}});
    } else {
        checks.insert(checks.end(), {{fasta, false, {}}, fai(fasta, false)});
    }
    if (!settings.CagePeakFile.empty())
        checks.insert(checks.end(),
                      {{settings.CagePeakFile, false, {}}, tvi(settings.CagePeakFile)});
    // The motif list is read whole by the text reader, which decompresses
    // gzip and BGZF by their content; only the indexed inputs must be plain.
    if (!settings.PolyAFile.empty()) checks.push_back({settings.PolyAFile, true, {}});
    if (!settings.FlncFile.empty()) checks.push_back({settings.FlncFile, false, {}});
    if (!settings.CoverageFile.empty())
        checks.insert(checks.end(),
                      {{settings.CoverageFile, false, {}}, tvi(settings.CoverageFile)});

    // An index given in place of the isoforms, which need no index of
    // their own, is named for what it is before anything is read. In the
    // places of the files with an index, the index of that index is found
    // missing, and the advice names the file meant.
    const std::string isoformsGiven = IndexGivenAdvice(settings.IsoformFile);
    if (!isoformsGiven.empty()) throw std::runtime_error{isoformsGiven};
    for (const auto& check : checks) {
        // Only an index that lists no reference is worth reading its file
        // for: one of a file of header lines alone is empty as index makes
        // it, and lists their groups alone as prepare makes it.
        std::error_code error;
        const bool regular =
            !check.indexed.empty() && std::filesystem::is_regular_file(check.path, error);
        const bool empty = regular && std::filesystem::file_size(check.path, error) == 0;
        CheckInputFile(check.path, check.skipGzipCheck, check.advice,
                       empty ? EmptyTviAdvice(check.indexed) : std::string{});
        if (regular && TviListsNoReference(check.path)) {
            throw std::runtime_error{"file: " + Utility::Quoted(check.path) +
                                     " lists no reference, only groups of lines that hold none; " +
                                     EmptyTviAdvice(check.indexed)};
        }
    }
}

}  // namespace

CLI_v2::Interface ClassifySettings::CreateCLI()
{
    namespace On = OptionNames;
    CLI_v2::Interface interface =
        MakeToolInterface(ToolName, "Transcript classification", ThreadsOption::KEEP);
    interface.AddOptionGroup("Input/Output",
                             {On::ReferenceSet, On::OutputDirectory, On::OutputPrefix, On::Flnc,
                              On::CagePeak, On::PolyA, On::Coverage, On::GeneId});
    interface.AddOptionGroup("Algorithm Settings",
                             {On::Sites, On::Window, On::MinRefLength, On::IsFusion,
                              On::PolyASearchDistance, On::NoFilter});
    interface.AddPositionalArguments({On::Isoforms, On::Annotations, On::Reference});
    FinishToolInterface(interface);
    return interface;
}

std::string DefaultOutputPrefix(const std::string& isoformFile)
{
    const size_t slash = isoformFile.rfind('/');
    const std::string name =
        slash == std::string::npos ? isoformFile : isoformFile.substr(slash + 1);
    return name.substr(0, name.find('.'));
}

std::set<std::string> ParseCanonicalSites(const std::string& sites)
{
    // The junction table writes motifs in upper case, so "gtag" would match
    // nothing; a piece that is no motif at all ("GT", " GCAG", an empty one
    // between two commas) would quietly make every junction non-canonical.
    std::set<std::string> result;
    for (const std::string_view site : Utility::SplitViews(Utility::Trim(sites), ',')) {
        std::string motif;
        for (const char c : site)
            motif += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (motif.size() != 4 || motif.find_first_not_of("ACGTN") != std::string::npos) {
            throw std::runtime_error{
                "invalid value " + Utility::Quoted(sites) +
                " for option 'sites': " + Utility::Quoted(site) +
                " is no splice-site motif (allowed: comma-separated motifs of four bases, the "
                "donor's two and the acceptor's two, such as GTAG,GCAG,ATAC)"};
        }
        result.insert(std::move(motif));
    }
    return result;
}

ClassifySettings::ClassifySettings(const CLI_v2::Results& options, MadeDirectories& made)
{
    namespace On = OptionNames;
    FlncFile = static_cast<std::string>(options[On::Flnc]);
    CagePeakFile = static_cast<std::string>(options[On::CagePeak]);
    PolyAFile = static_cast<std::string>(options[On::PolyA]);
    CoverageFile = static_cast<std::string>(options[On::Coverage]);
    OutputDirectory = static_cast<std::string>(options[On::OutputDirectory]);
    OutputPrefix = static_cast<std::string>(options[On::OutputPrefix]);
    NumThreads = std::max<uint64_t>(1, options.NumThreads());

    // Counts of bases: a negative window or distance would lie outside the
    // isoform (the adenine window unbounded), a negative minimum length
    // would say nothing.
    Window = NonNegativeInt32(options, On::Window);
    PolyASearchDistance = NonNegativeInt32(options, On::PolyASearchDistance);
    MinRefLength = NonNegativeInt32(options, On::MinRefLength);
    RefuseExtraArguments(options);

    if (options.PositionalArguments().empty()) {
        Utility::RaiseAlarm(AlarmKind::CommandLineArgsError,
                            "Missing required input files. See --help for usage.");
    }
    IsoformFile = options.PositionalArguments().front();
    ParseReferenceFilenames(*this, options);
    // A dataset names the reference files by their kinds; only arguments
    // can be given in the wrong order.
    if (options.PositionalArguments().size() >= 3) CheckPositionalKinds(*this, options);
    CheckInputs(*this);
    // A name that exists already, of any kind, is fine: a regular file then
    // fails at the first write, naming it.
    if (OutputDirectory != ".") made.Ensure(OutputDirectory);

    if (OutputPrefix.empty()) OutputPrefix = DefaultOutputPrefix(IsoformFile);
    const std::string base = OutputDirectory + "/" + OutputPrefix;
    ClassificationFile = base + "_classification.txt";
    JunctionFile = base + "_junctions.txt";
    ReportFile = base + ".report.json";
    SummaryFile = base + ".summary.txt";
    CheckOutputFiles({ClassificationFile, JunctionFile, ReportFile, SummaryFile});

    IsFusion = static_cast<bool>(options[On::IsFusion]);
    NoFilter = static_cast<bool>(options[On::NoFilter]);
    UseGeneId = static_cast<bool>(options[On::GeneId]);
    CanonicalSites = ParseCanonicalSites(static_cast<std::string>(options[On::Sites]));
}

}  // namespace Transcript
}  // namespace Helvix
