/*
 * Loads dataset objects from files, lists or XML text and writes them back out. The public loaders
 * each create a fresh LoadContext and hand it to LoadUri, which picks a loader by file ending, or
 * to LoadUris, which loads several names and merges them. A FOFN leads back into LoadUris, so
 * loading is recursive, and the shared context carries the open FOFNs and the path rule down that
 * recursion. Saving goes through DataSetXmlWriter, either straight to a stream or by way of an
 * OutputFile that is committed last.
 */
#include <hxbam/dataset/DataSetIo.h>
#include <hxbam/dataset/DataSetXmlReader.h>
#include <hxbam/dataset/DataSetXmlWriter.h>
#include <hxbam/text/FileUtils.h>
#include <hxcopper/publication/FileTargets.h>
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/publication/Publication.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace Helvix {
namespace BAM {

namespace {

// The size test must come first, since stepping back from the end by more than the text's length
// is undefined. The casts to unsigned char are needed because toupper is undefined for negative
// values other than EOF.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(),
                      text.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                      });
}

// What loading needs to know beyond the name: the FOFNs open above it and
// whether XML resources must be pinned to their file's directory.
struct LoadContext
{
    // Used as a stack: LoadFofn pushes its canonical path before loading the names and pops it
    // afterwards.
    std::vector<std::string> openFofns;
    bool resolveXmlResources = false;
};

// Declared ahead because LoadFofn calls it, while it reaches LoadFofn again through LoadUri.
std::unique_ptr<DataSetBase> LoadUris(const std::vector<std::string>& uris, LoadContext& context);

void ResolveResources(internal::DataSetElement& list, const std::string& directory);

// Rewrites the resource's own id, those of its file indices and, by mutual recursion with
// ResolveResources, those of resources nested at any depth, all against the same directory.
void ResolveResource(ExternalResource& resource, const std::string& directory)
{
    resource.ResourceId(ResolvedFilePath(resource.ResourceId(), directory));
    if (resource.ContainsChild("FileIndices")) {
        FileIndices& indices = resource.FileIndices();
        for (std::size_t i = 0; i < indices.Children().size(); ++i) {
            FileIndex& index = indices.Child<FileIndex>(i);
            index.ResourceId(ResolvedFilePath(index.ResourceId(), directory));
        }
    }
    if (resource.ContainsChild("ExternalResources"))
        ResolveResources(resource.ExternalResources(), directory);
}

void ResolveResources(internal::DataSetElement& list, const std::string& directory)
{
    for (std::size_t i = 0; i < list.Children().size(); ++i)
        ResolveResource(list.Child<ExternalResource>(i), directory);
}

std::unique_ptr<DataSetBase> LoadXml(const std::string& uri, const LoadContext& context)
{
    // Cleared so that the reason line of a failed open cannot come from an earlier, unrelated
    // error.
    errno = 0;
    std::ifstream in{uri, std::ios::binary};
    if (!in) throw DataSetFileException{uri, "could not open XML file for reading"};
    std::unique_ptr<DataSetBase> dataset = DataSetXmlReader::FromStream(in);
    // Must happen before any merge: afterwards the resources of several XML files share one list,
    // and the folder each came from is no longer known here.
    if (context.resolveXmlResources) {
        const std::string directory = DirectoryName(uri);
        if (dataset->ContainsChild("ExternalResources"))
            ResolveResources(dataset->ExternalResources(), directory);
        if (dataset->ContainsChild("SupplementalResources"))
            ResolveResources(dataset->SupplementalResources(), directory);
    }
    return dataset;
}

std::unique_ptr<DataSetBase> LoadBam(const std::string& uri)
{
    const BamFile file{uri};
    if (!file.HasEof() && uri != "-") {
        throw std::runtime_error{
            "[hxbam] dataset I/O ERROR: BAM file has no BGZF end-of-file marker (truncated?):\n"
            "  file: " +
            uri};
    }
    std::unique_ptr<DataSetBase> dataset;
    // The header's sort order decides the type, and with it what can be merged: operator+= refuses
    // differing types, so a list mixing coordinate-sorted BAM files with others throws.
    if (file.Header().SortOrder() == "coordinate")
        dataset = std::make_unique<AlignmentSet>();
    else
        dataset = std::make_unique<SubreadSet>();
    dataset->ExternalResources().Add(ExternalResource{file});
    return dataset;
}

std::unique_ptr<DataSetBase> LoadFofn(const std::string& uri, LoadContext& context)
{
    errno = 0;
    std::ifstream in{uri, std::ios::binary};
    if (!in) throw DataSetFileException{uri, "could not open FOFN for reading"};

    std::error_code error;
    // The canonical form makes different spellings of one path, such as "a.fofn" and "./a.fofn",
    // compare equal. If it cannot be worked out, the name as given is used.
    std::string canonical = std::filesystem::weakly_canonical(uri, error).string();
    if (error) canonical = uri;
    // Only FOFNs still being read are searched. Naming the same FOFN twice side by side is
    // therefore no cycle, and its contents are loaded twice.
    if (std::find(context.openFofns.begin(), context.openFofns.end(), canonical) !=
        context.openFofns.end()) {
        throw std::runtime_error{
            "[hxbam] dataset I/O ERROR: file of file names lists itself, directly or through "
            "another one:\n  file: " +
            Utility::VisibleText(uri)};
    }
    // With 32 FOFNs already open, the 33rd is refused.
    if (context.openFofns.size() >= MaxFofnDepth) {
        throw std::runtime_error{
            "[hxbam] dataset I/O ERROR: files of file names nested deeper than " +
            std::to_string(MaxFofnDepth) + " levels:\n  file: " + Utility::VisibleText(uri)};
    }

    const std::string directory = DirectoryName(uri);
    std::vector<std::string> names = ReadLines(in);
    // Names are relative to the FOFN's own folder, not to the working directory.
    for (std::string& name : names)
        name = ResolvedFilePath(name, directory);

    // The path and the flag hold only while the listed names load, then both are put back. A throw
    // skips the restoring, which does no harm because the context is local to the public call and
    // ends with it.
    context.openFofns.push_back(canonical);
    const bool resolve = context.resolveXmlResources;
    context.resolveXmlResources = true;
    std::unique_ptr<DataSetBase> dataset = LoadUris(names, context);
    context.resolveXmlResources = resolve;
    context.openFofns.pop_back();
    return dataset;
}

// The ending alone decides; the content is not looked at to choose a loader. A name with none of
// the known endings throws.
std::unique_ptr<DataSetBase> LoadUri(const std::string& uri, LoadContext& context)
{
    if (EndsWithIgnoringCase(uri, ".xml")) return LoadXml(uri, context);
    if (EndsWithIgnoringCase(uri, ".bam")) return LoadBam(uri);
    if (EndsWithIgnoringCase(uri, ".fofn")) return LoadFofn(uri, context);
    if (EndsWithIgnoringCase(uri, ".fasta") || EndsWithIgnoringCase(uri, ".fsa") ||
        EndsWithIgnoringCase(uri, ".fa")) {
        auto dataset = std::make_unique<ReferenceSet>();
        dataset->ExternalResources().Add(
            ExternalResource{"Helvix.ReferenceFile.ReferenceFastaFile", uri});
        return dataset;
    }
    throw std::runtime_error{"[hxbam] dataset I/O ERROR: unsupported extension:\n  file: " +
                             Utility::VisibleText(uri)};
}

// Loads every name before the first merge, then adds the second and later datasets to the first in
// list order. The first therefore sets the type of the result, and a single name is returned
// without a merge. An empty list throws, which also covers a FOFN that yields no names.
std::unique_ptr<DataSetBase> LoadUris(const std::vector<std::string>& uris, LoadContext& context)
{
    if (uris.empty()) throw std::runtime_error{"[hxbam] dataset I/O ERROR: empty input URI list"};
    std::vector<std::unique_ptr<DataSetBase>> datasets;
    datasets.reserve(uris.size());
    for (const std::string& uri : uris)
        datasets.push_back(LoadUri(uri, context));
    for (std::size_t i = 1; i < datasets.size(); ++i)
        *datasets.front() += *datasets[i];
    // front() gives a reference to an element, and a unique_ptr cannot be copied, so the move has
    // to be explicit.
    return std::move(datasets.front());
}

}  // namespace

// Reads errno while building the text, so callers clear it before the operation they report on.
// The class derives from std::exception directly, so a handler for std::runtime_error does not
// catch it.
DataSetFileException::DataSetFileException(const std::string& filename, const std::string& reason)
{
    std::ostringstream text;
    text << "[hxbam] dataset I/O ERROR: " << reason
         << ":\n  file: " << Utility::VisibleText(filename);
    MaybePrintErrnoReason(text);
    message_ = text.str();
}

// The context's flag stays false, so a lone XML file keeps its ids as stored, whereas XML files
// named in a FOFN are still resolved, since LoadFofn turns the flag on.
std::unique_ptr<DataSetBase> DataSetFromUri(const std::string& uri)
{
    LoadContext context;
    return LoadUri(uri, context);
}

std::unique_ptr<DataSetBase> DataSetFromUris(const std::vector<std::string>& uris)
{
    // A merged list has one path, the working directory, so each XML file of
    // it keeps its resources beside itself, however long the list is.
    LoadContext context;
    context.resolveXmlResources = true;
    return LoadUris(uris, context);
}

std::unique_ptr<DataSetBase> DataSetFromOneUri(const std::string& uri)
{
    // An XML file alone keeps its ids as stored: the facade takes the file's
    // folder as the dataset's path and resolves against it when asked.
    LoadContext context;
    return LoadUris(std::vector<std::string>{uri}, context);
}

// There is no file and so no folder here: relative ids stay as the text has them.
std::unique_ptr<DataSetBase> DataSetFromXmlString(const std::string& xml)
{
    if (xml.empty())
        throw std::runtime_error{"[hxbam] dataset I/O ERROR: cannot load from empty XML string"};
    std::istringstream in{xml};
    return DataSetXmlReader::FromStream(in);
}

void DataSetToFile(const DataSetBase& dataset, const std::string& filename, int pathMode,
                   Utility::Publication* publication)
{
    // The whole text first: a document the writer refuses touches no file.
    std::ostringstream text;
    DataSetXmlWriter::ToXml(dataset, text, pathMode);
    const std::string xml = text.str();

    // Cleared after the text is built, so that only opening, writing or committing can set the
    // cause reported below.
    errno = 0;
    std::optional<Utility::OutputFile> out = Utility::OutputFile::TryOpen(filename, publication);
    if (!out) throw DataSetFileException{filename, "could not open XML file for writing"};
    // The file's own errors are told in the dataset's words; errno still
    // holds the cause.
    try {
        out->Write(xml);
    } catch (const std::runtime_error&) {
        throw DataSetFileException{filename, "could not write XML file"};
    }
    // Through the run's publication when it lists the file, so that a run
    // that fails later leaves no dataset behind.
    try {
        // The commit is a separate step after the write: leaving by an exception before it means
        // the target has not been replaced.
        out->Commit();
    } catch (const std::runtime_error&) {
        throw DataSetFileException{filename, "could not move XML file into place"};
    }
}

// Writes directly to the caller's stream, without the complete text that DataSetToFile builds
// first.
void DataSetToStream(const DataSetBase& dataset, std::ostream& out, int pathMode)
{
    DataSetXmlWriter::ToXml(dataset, out, pathMode);
}

// Passes no publication, so the file is put in place by the commit itself and waits for no
// Publish.
void DataSetBase::Save(const std::string& filename, int pathMode) const
{
    DataSetToFile(*this, filename, pathMode);
}

void DataSetBase::SaveToStream(std::ostream& out, int pathMode) const
{
    DataSetToStream(*this, out, pathMode);
}

}  // namespace BAM
}  // namespace Helvix
