#include "io/FileUtils.h"

#include "io/gff/GffRecord.h"

#include <hxbam/text/FileUtils.h>
#include <hxbam/text/TextFileReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/Alarm.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace Helvix {
namespace Transcript {
namespace {

// How the checks below name the file: "file: '<path>'".
std::string FileLabel(const std::filesystem::path& path)
{
    return "file: " + Utility::Quoted(path.string());
}

// After mkdir failed with error: a name that exists already is accepted.
void DirectoryMade(const std::string& path, int error)
{
    if (error == EEXIST) return;
    throw std::runtime_error{"Could not create directory " + Utility::Quoted(path) +
                             ", reason: " + Utility::ErrnoText(error)};
}

FileType DetectAnnotationType(const std::string& filename)
{
    BAM::TextFileReader reader{filename};
    std::string line;
    int64_t lineNumber = 0;
    do {
        if (!reader.GetNext(line)) return FileType::OTHER_TEXT;
        ++lineNumber;
    } while (line.front() == '#');

    // Every tab and every space separates; adjacent separators give empty
    // fields.
    const auto fields = Utility::SplitViews(line, "\t ");
    if (fields.size() < 3) {
        GffRecordException error{"too few fields detected", line};
        error.AddLocation(filename, lineNumber);
        throw error;
    }
    const std::string type{fields[2]};
    if (GeneTypes.contains(type)) return FileType::GENE_ANNOTATION;
    if (TranscriptTypes.contains(type)) return FileType::TRANSCRIPT_ANNOTATION;
    GffFileException error{"file must begin with either a gene or transcript record"};
    error.AddLocation(filename);
    throw error;
}

}  // namespace

void CheckInputFile(const std::filesystem::path& path, bool skipGzipCheck,
                    std::string_view missingAdvice, std::string_view emptyAdvice)
{
    if (!std::filesystem::exists(path)) {
        std::string message = FileLabel(path) + " does not exist";
        if (!missingAdvice.empty()) message.append(". ").append(missingAdvice);
        throw std::runtime_error{message};
    }
    const std::filesystem::file_status status = std::filesystem::status(path);
    if (std::filesystem::is_directory(status))
        throw std::runtime_error{FileLabel(path) + " is a directory, not a file"};
    // A pipe nobody writes would block the run for ever at its first read,
    // and a device may never end: an input is read from a file.
    if (!std::filesystem::is_regular_file(status)) {
        throw std::runtime_error{FileLabel(path) +
                                 " is not a regular file (a pipe, a device or a socket cannot be "
                                 "read as an input)"};
    }
    if (std::filesystem::file_size(path) == 0) {
        std::string message = FileLabel(path) + " is empty";
        if (!emptyAdvice.empty()) message.append("; ").append(emptyAdvice);
        throw std::runtime_error{message};
    }
    if (skipGzipCheck)
        CheckNotAlignments(path);
    else
        CheckNotGzipped(path);
}

void CheckInputFiles(const std::vector<std::pair<std::filesystem::path, bool>>& files)
{
    for (const auto& [path, skipGzipCheck] : files)
        CheckInputFile(path, skipGzipCheck);
}

void CheckNotAlignments(const std::filesystem::path& path)
{
    // A BAM file is gzip too, and a SAM file is text: either would fail
    // later with a puzzling line error, or be read as text that holds
    // nothing of use, so say what the file is instead.
    const std::string alignments = BAM::AlignmentFormatName(path.string());
    if (!alignments.empty())
        throw std::runtime_error{FileLabel(path) + " is a " + alignments +
                                 " file (alignments), not the plain text this input must be"};
}

void CheckNotGzipped(const std::filesystem::path& path)
{
    CheckNotAlignments(path);
    const BAM::GzipMagic magic = BAM::ReadGzipMagic(path.string());
    if (magic == BAM::GzipMagic::CANNOT_OPEN)
        throw std::runtime_error{FileLabel(path) + " cannot be opened"};
    if (magic == BAM::GzipMagic::TOO_SHORT)
        throw std::runtime_error{FileLabel(path) + " cannot be read, may be truncated"};
    if (magic == BAM::GzipMagic::PRESENT) {
        throw std::runtime_error{
            FileLabel(path) +
            " is gzipped. Gzipped data is not supported. Please unzip to plain text. Note that "
            "this may require sorting and indexing the new text file if a .tvi file is required. "
            "See tarsel sort' and 'tarsel index' for usage.\n"};
    }
}

void CheckOutputFile(const std::filesystem::path& path)
{
    // A run stopped in the folder is finished first, and what ended runs
    // left there goes: the warning speaks of what stands.
    Utility::SettleOutputFolders({path.string()});
    // A terminal, a pipe or a device is written where it stands (and
    // /dev/stdout leads to whatever the shell made of standard output):
    // nothing there is overwritten, so a warning would only alarm.
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::status(path, error)) &&
        !Utility::IsSpecialFile(path.string()))
        HX_LOG_WARN << FileLabel(path) << " already exits. Overwriting!";
}

void CheckOutputFiles(const std::vector<std::filesystem::path>& paths)
{
    // Every folder settled together, under all their locks at once.
    std::vector<std::string> names;
    for (const auto& path : paths)
        names.push_back(path.string());
    Utility::SettleOutputFolders(names);
    for (const auto& path : paths)
        CheckOutputFile(path);
}

void EnsureDirectory(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) == 0) return;
    DirectoryMade(path, errno);
}

MadeDirectories::~MadeDirectories()
{
    // Each unlisted from its folder's journal once removed: the
    // journal, which goes with the last thing it lists, would keep a
    // folder made earlier from being empty.
    for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
        made->removal->RemoveNow();
        made->removal.reset();
        made->entry.reset();
    }
}

void MadeDirectories::Ensure(const std::string& path, bool listed)
{
    // Runs publishing into the folder that holds it would take it for
    // their lock file, and publish unlocked; reached through a link too.
    if (Utility::FolderLocks::LeadsToLockFileName(path)) {
        Utility::RaiseAlarm(Utility::AlarmKind::CommandLineArgsError,
                            "output folder " + Utility::Quoted(path) + " has " +
                                Utility::FolderLocks::ReservedNameText(path));
    }
    std::unique_ptr<Utility::RunJournal::Entry> entry;
    if (listed) {
        entry = std::make_unique<Utility::RunJournal::Entry>(
            path, Utility::RunJournal::Kind::EmptyFolder);
    }
    auto made = std::make_unique<Utility::InterruptRemoval>(
        Utility::InterruptRemoval::Kind::EmptyFolder, path,
        [](char* name) { return ::mkdir(name, 0755) == 0 ? 0 : errno; });
    if (made->Error() == 0) {
        if (entry) entry->Made();
        made_.push_back(Made{std::move(entry), std::move(made)});
        return;
    }
    DirectoryMade(path, made->Error());
}

void RemoveFiles(const std::map<std::string, std::filesystem::path>& files)
{
    for (const auto& [key, path] : files)
        std::filesystem::remove(path);
}

std::filesystem::path SortedCopyName(const std::filesystem::path& input)
{
    return input.parent_path() / (input.stem().string() + ".sorted" + input.extension().string());
}

std::string BgzipRecompressCommand(const std::string& gzipFile)
{
    const std::string_view name{gzipFile};
    const std::string_view base = name.ends_with(".gz") ? name.substr(0, name.size() - 3) : name;
    return "zcat " + Utility::VisibleText(gzipFile) + " | bgzip > " + Utility::VisibleText(base) +
           ".bgz";
}

std::string FaiRemakeAdvice(const std::string& fasta)
{
    const std::string shown = Utility::VisibleText(fasta);
    return "delete the index and make it again with 'tarsel prepare " + shown +
           "' (or 'samtools faidx " + shown + "')";
}

std::string IndexGivenAdvice(const std::string& file)
{
    const std::string_view name{file};
    for (const std::string_view suffix : {".tvi", ".fai"}) {
        if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
        return Utility::Quoted(file) + " is an index (" + std::string{suffix} +
               "), not the file it indexes: give " +
               Utility::Quoted(std::string{name.substr(0, name.size() - suffix.size())}) +
               " in its place.";
    }
    return {};
}

bool IsFastaName(std::string_view filename)
{
    return filename.ends_with(".fasta") || filename.ends_with(".fa");
}

FileType DetectFileType(const std::string& filename)
{
    // Byte-wise and case-sensitive: "reads.FA" or "genes.gtf.gz" are other text.
    const std::string_view name{filename};
    if (name.ends_with(".gff") || name.ends_with(".gtf")) return DetectAnnotationType(filename);
    if (IsFastaName(name)) return FileType::FASTA;
    return FileType::OTHER_TEXT;
}

ContentKind PeekContentKind(const std::filesystem::path& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return ContentKind::UNKNOWN;
    if (BAM::ReadGzipMagic(path.string()) != BAM::GzipMagic::ABSENT) return ContentKind::UNKNOWN;
    // Alignments are named for what they are by the input check.
    if (!BAM::AlignmentFormatName(path.string()).empty()) return ContentKind::UNKNOWN;
    // Read as every reader reads text: past a byte-order mark, and refused
    // in another encoding or with classic-Mac line ends.
    const std::string head = BAM::ReadTextStart(path.string(), 64 * 1024);
    // The last line may be cut short: enough to see its first character,
    // and a record's columns up to the ninth.
    for (const std::string_view line : Utility::SplitViews(head, '\n')) {
        const std::string_view text = Utility::Trim(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '>') return ContentKind::FASTA;
        const auto columns = Utility::SplitViews(line, '\t');
        const auto whole = [](std::string_view column) {
            return !column.empty() && column.find_first_not_of("0123456789") == std::string::npos;
        };
        return columns.size() >= 9 && whole(columns[3]) && whole(columns[4]) ? ContentKind::GFF_GTF
                                                                             : ContentKind::UNKNOWN;
    }
    return ContentKind::UNKNOWN;
}

}  // namespace Transcript
}  // namespace Helvix
