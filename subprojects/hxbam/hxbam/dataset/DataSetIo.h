#pragma once

// Dataset documents from files and back: a dataset XML file, a BAM file, a
// FASTA file, a file of file names (FOFN), or a list of any of these loaded
// one by one and merged into the first. Endings are compared without regard
// to letter case.
//
// What it guards against:
// - A FOFN that lists itself, or FOFNs that list each other, would load
//   without end: the FOFNs being read are tracked by canonical path and a
//   cycle is an error naming the FOFN, as is nesting deeper than
//   MaxFofnDepth.
// - A dataset XML named inside a FOFN or a list keeps its relative
//   ResourceIds meaning "beside that XML file": they are resolved against its
//   directory when it is loaded, since the merged dataset's own directory is
//   the working directory.
// - A BAM file without its BGZF end-of-file marker (cut short) is refused
//   with a message of its own.
// - Saving builds the whole text first, writes it to a temporary file
//   beside the target and renames it into place only after the write, flush
//   and close succeeded; a full disk is an error and leaves no file.

#include <hxbam/dataset/ElementClasses.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace Helvix {
namespace Utility {
class Publication;
}
namespace BAM {

// FOFNs nested deeper than this are refused.
constexpr std::size_t MaxFofnDepth = 32;

class DataSetFileException : public std::exception
{
public:
    // "[hxbam] dataset I/O ERROR: <reason>:\n  file: <name>", then the
    // reason line of errno when it is set.
    DataSetFileException(const std::string& filename, const std::string& reason);
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

std::unique_ptr<DataSetBase> DataSetFromUri(const std::string& uri);
// Throws on an empty list; the second and further datasets are merged into
// the first. Every XML file of the list, however long, has its relative
// resources resolved against its own folder.
std::unique_ptr<DataSetBase> DataSetFromUris(const std::vector<std::string>& uris);
// One name, as a list of one, except that an XML file keeps its resources as
// stored (the caller resolves them against the file's folder).
std::unique_ptr<DataSetBase> DataSetFromOneUri(const std::string& uri);
std::unique_ptr<DataSetBase> DataSetFromXmlString(const std::string& xml);

// `publication` (may be null) is the run's: a file it lists waits for its
// Publish.
void DataSetToFile(const DataSetBase& dataset, const std::string& filename, int pathMode,
                   Utility::Publication* publication = nullptr);
void DataSetToStream(const DataSetBase& dataset, std::ostream& out, int pathMode);

}  // namespace BAM
}  // namespace Helvix
