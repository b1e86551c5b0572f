#pragma once

#include <hxcopper/publication/InterruptRemoval.h>
#include <hxcopper/publication/RunJournal.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

// How prepare and sort treat an input file.
enum class FileType : int32_t
{
    TRANSCRIPT_ANNOTATION = 1,
    GENE_ANNOTATION = 2,
    OTHER_TEXT = 3,
    FASTA = 4
};

// An input must exist, be a regular file (no directory, pipe or device), be
// non-empty, hold no alignments (BAM, CRAM, SAM) and, unless skipGzipCheck is
// set, must not be gzip-compressed. Throws std::runtime_error naming the
// path; a missing file's text ends with ". " and `missingAdvice` when that is
// given (what makes the file, or where it is looked for), an empty file's
// with "; " and `emptyAdvice` (what makes it again).
void CheckInputFile(const std::filesystem::path& path, bool skipGzipCheck = false,
                    std::string_view missingAdvice = {}, std::string_view emptyAdvice = {});

// CheckInputFile for each (path, skipGzipCheck) pair, in order.
void CheckInputFiles(const std::vector<std::pair<std::filesystem::path, bool>>& files);

// Fails, saying what the file is, when htslib takes it for alignments
// (BAM, CRAM or SAM).
void CheckNotAlignments(const std::filesystem::path& path);

// CheckNotAlignments, then fails when the file cannot be read or starts with
// the gzip magic bytes (which BGZF shares).
void CheckNotGzipped(const std::filesystem::path& path);

// Logs a warning when something already exists at the path, unless it is a
// special file (Utility::IsSpecialFile), which is written in place and so
// never overwritten. First settles its folder (Utility::SettleOutputFolders:
// a run stopped there is finished, what ended runs left goes), so that the
// warning speaks of what stands; fails only where that fails.
void CheckOutputFile(const std::filesystem::path& path);

void CheckOutputFiles(const std::vector<std::filesystem::path>& paths);

// Creates one directory level with permission bits 0755 (parents are not
// created). A name that already exists, of whatever kind, is accepted as it
// is; any other failure throws std::runtime_error "Could not create directory
// '<path>', reason: " and the system's text.
void EnsureDirectory(const std::string& path);

// The directories a run makes for its outputs, taken back unless the run
// keeps them: a failed run, or one stopped by a signal before it publishes
// (each is listed for Utility::InterruptRemoval as it is made), leaves no
// folder it made. Only what is empty is removed (an rmdir, newest first),
// so nothing put there meanwhile is lost.
class MadeDirectories
{
public:
    MadeDirectories() = default;
    ~MadeDirectories();
    MadeDirectories(MadeDirectories&&) = default;
    MadeDirectories& operator=(MadeDirectories&&) = delete;
    MadeDirectories(const MadeDirectories&) = delete;
    MadeDirectories& operator=(const MadeDirectories&) = delete;

    // EnsureDirectory, remembering the directory when it was made now. A
    // folder named as the lock file of runs publishing into its parent, or
    // a link that leads to one so named, dangling or not
    // (Utility::FolderLocks::LeadsToLockFileName), is refused before
    // anything is made: Utility::AlarmException "output folder '<path>' has the name of
    // the lock file of runs publishing into its folder".
    // With `listed`, the folder is listed in its parent's journal
    // (Utility::RunJournal), so that a run killed outright leaves it to
    // the next run publishing into the parent to remove while empty: for
    // folders made inside an output folder (make-seurat's matrix folders).
    void Ensure(const std::string& path, bool listed = false);
    // The run succeeded: everything made stays.
    void Keep() { made_.clear(); }

private:
    // Each folder made, as the journal of its parent lists it (a
    // run killed outright leaves it to the next run publishing there to
    // remove while empty) and as the interrupt handler knows it.
    struct Made
    {
        std::unique_ptr<Utility::RunJournal::Entry> entry;  // goes last
        std::unique_ptr<Utility::InterruptRemoval> removal;
    };
    std::vector<Made> made_;
};

// Removes every file named by a value, in key order; missing files are fine.
void RemoveFiles(const std::map<std::string, std::filesystem::path>& files);

// The name prepare gives its grouped copy of an annotation or table: the
// input's extension (from its last ".", unless that is the name's first
// character) preceded by ".sorted", so dir/genes.gtf gives
// dir/genes.sorted.gtf and a name without extension gets ".sorted" appended.
std::filesystem::path SortedCopyName(const std::filesystem::path& input);

// A shell command that recompresses a gzip file as BGZF beside it:
// "zcat g.fa.gz | bgzip > g.fa.bgz" (a name not ending in ".gz" gets ".bgz"
// appended). Ordinary gzip cannot be read from the middle; BGZF, which
// samtools and prepare can index, can. For a message: the names in it are
// shown as VisibleText shows them.
std::string BgzipRecompressCommand(const std::string& gzipFile);

// The way to mend the .fai of a genome that no longer matches it: "delete
// the index and make it again with 'tarsel prepare <fasta>' (or 'samtools
// faidx <fasta>')".
std::string FaiRemakeAdvice(const std::string& fasta);

// For a name given where a file with an index goes: when the name is that
// of an index (".tvi", ".fai"), the advice to give the file it indexes in
// its place; otherwise empty.
std::string IndexGivenAdvice(const std::string& file);

// True for names ending in ".fasta" or ".fa" (byte-wise, case-sensitive).
bool IsFastaName(std::string_view filename);

// From the name alone, except for .gff/.gtf files, whose first record (after
// "#" lines) tells gene from transcript annotation.
FileType DetectFileType(const std::string& filename);

// What a file plainly holds, told from its first 64 KiB for saying that an
// input was given in another's place. Empty lines and "#" lines are passed
// over; the first other line makes the file FASTA when it begins with ">",
// GFF/GTF when it has nine or more tab-separated columns with whole numbers
// in the fourth and fifth (start and end), and anything else UNKNOWN. A
// file that is compressed (gzip, BGZF), is not a regular file or cannot be
// read is UNKNOWN: not looked into, the input checks word what is wrong.
enum class ContentKind
{
    UNKNOWN,
    FASTA,
    GFF_GTF
};
ContentKind PeekContentKind(const std::filesystem::path& path);

}  // namespace Transcript
}  // namespace Helvix
