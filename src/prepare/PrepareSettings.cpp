#include "prepare/PrepareSettings.h"

#include "ToolInterface.h"

#include <hxbam/fasta/FastaText.h>
#include <hxbam/text/FileUtils.h>
#include <hxbam/text/PlainText.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/cli2/PositionalArgument.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace Helvix {
namespace Transcript {
namespace {
namespace OptionNames {

// clang-format off
const CLI_v2::PositionalArgument Input{
R"({
    "name" : "input",
    "description" : [
        "Input file(s) for tarsel classify. These include reference annotations ",
        "and isoforms GTF/GFF, reference sequence FASTA, and any other ",
        "supplemental data in BED/TSV formats (e.g. CAGE, Intropolis). ",
        "Multiple files may be listed on the command line, or a file of ",
        "filenames may be provided."
    ],
    "type" : "file"
})"};
// clang-format on

}  // namespace OptionNames

const char* const HelpFooter =
    "Note:\n"
    "    'tarsel prepare' ensures that the data in input files are grouped by reference and\n"
    "    generates a tarsel index (.tvi) for the relevant file types. It will also generate a\n"
    "    FASTA index (.fai) if one is not available.\n"
    "\n"
    "    This deprecates the need for 'tarsel sort' and 'tarsel index'.\n"
    "\n"
    "    See format documentation at README.md (section \"Input formats\") for more "
    "information.\n";

// A ".fofn" name says what the file is even when its first entry is gone;
// any other list is known by its first line naming a file.
bool IsFofnName(const std::filesystem::path& path)
{
    return Utility::EqualsIgnoringCase(path.extension().string(), ".fofn");
}

// The name the type is read from: a compressed file's without its ".gz" or
// ".bgz", so that genome.fa.gz is FASTA.
std::string TypeName(const std::filesystem::path& path, bool compressed)
{
    std::string name = path.string();
    if (!compressed) return name;
    for (const std::string_view suffix : {".gz", ".bgz"}) {
        if (name.ends_with(suffix)) {
            name.resize(name.size() - suffix.size());
            break;
        }
    }
    return name;
}

}  // namespace

PrepareInput::PrepareInput(const std::filesystem::path& path) : Input{path}
{
    CheckInputFile(Input, /*skipGzipCheck=*/true);
    // By content, never by name: a plain file named "x.gz" is plain text
    // and gets a plain copy, and a FASTA is BGZF whatever its name says.
    const BAM::FileCompression compression = BAM::DetectCompression(Input.string());
    const bool compressed = compression != BAM::FileCompression::NONE;
    const std::string typeName = TypeName(Input, compressed);
    // BGZF FASTA is indexed as samtools indexes it (a .fai and a .gzi); any
    // other compressed input is refused (CheckNotGzipped), as are files too
    // short to tell.
    if (!compressed || !IsFastaName(typeName)) CheckNotGzipped(Input);
    if (compression == BAM::FileCompression::GZIP) {
        throw std::runtime_error{"file: " + Utility::Quoted(Input.string()) +
                                 " is gzipped FASTA, but not BGZF: only plain or "
                                 "BGZF-compressed FASTA can be indexed. Please unzip it and "
                                 "compress it again with bgzip. '" +
                                 BgzipRecompressCommand(Input.string()) +
                                 "' makes a BGZF copy beside it."};
    }
    Type = compressed ? FileType::FASTA : DetectFileType(typeName);
    if (Type == FileType::FASTA) {
        Output = Input;
        Index = Input.string() + ".fai";
        return;
    }
    Output = SortedCopyName(Input);
    CheckOutputFile(Output);
    Index = Output.string() + ".tvi";
    CheckOutputFile(Index);
}

std::vector<std::filesystem::path> ReadFileOfFilenames(const std::filesystem::path& path)
{
    // Any failure to query the entry (a line too long for a name, say)
    // means the line names nothing.
    const auto exists = [](const std::string& name) {
        std::error_code error;
        return std::filesystem::exists(name, error);
    };
    std::vector<std::filesystem::path> paths;
    BAM::TextFileReader reader{path.string()};
    std::string line;
    if (!reader.GetNext(line) || (!exists(line) && !IsFofnName(path))) {
        return paths;
    }
    // Once the file is a list, every entry must be there: skipping one would
    // leave the run short of an input without a word.
    do {
        if (!exists(line)) {
            // Shown visibly: a NUL would cut the message before the list.
            throw std::runtime_error{"file: " + Utility::Quoted(line, '\'', 200) +
                                     ", listed in a file of file names, does not exist\n"
                                     "  list: " +
                                     Utility::VisibleText(path.string()) +
                                     "\n"
                                     "  line: " +
                                     std::to_string(reader.LineNumber())};
        }
        paths.emplace_back(line);
    } while (reader.GetNext(line));
    return paths;
}

PrepareSettings::PrepareSettings(const CLI_v2::Results& options)
{
    const auto& values = options.PositionalArguments();
    if (values.empty()) {
        Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError, "No input files provided");
    }
    for (const auto& value : values) {
        std::vector<std::filesystem::path> listed;
        try {
            listed = ReadFileOfFilenames(value);
        } catch (const BAM::PlainTextError& error) {
            // A genome's first lines are judged here first, in a genome's
            // words. A NUL or a CR inside a line is left to the making of
            // its index, which names the sequence whose bases it stands
            // among.
            if (!IsFastaName(TypeName(value, /*compressed=*/true))) throw;
            using Kind = BAM::PlainTextError::Kind;
            if (error.FaultKind() != Kind::Binary &&
                error.FaultKind() != Kind::CarriageReturnInside)
                throw BAM::AsGenomeTextError(error);
        } catch (const std::runtime_error& error) {
            if (IsFastaName(TypeName(value, /*compressed=*/true)))
                throw BAM::AsGenomeTextError(error);
            throw;
        }
        if (listed.empty()) {
            Inputs.emplace_back(value);
            continue;
        }
        for (const auto& path : listed) {
            Inputs.emplace_back(path);
        }
    }
}

CLI_v2::Interface PrepareSettings::CreateCLI()
{
    CLI_v2::Interface interface = MakeToolInterface(
        "tarsel prepare", "Prepare classification input files", ThreadsOption::REMOVE);
    interface.AddPositionalArguments({OptionNames::Input});
    FinishToolInterface(interface, HelpFooter);
    return interface;
}

}  // namespace Transcript
}  // namespace Helvix
