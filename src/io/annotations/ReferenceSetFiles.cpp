/*
 * Reads a dataset XML file and picks out the names of the reference files a run uses, each
 * recognised by its meta type. The text is read whole and parsed, then the top-level resources are
 * gathered before the supplemental ones, so the last name gathered for a field is the one kept. A
 * field with no matching resource keeps its default, and one with several gets a logged warning.
 * Names are passed on as the dataset spells them; whether a named file exists is a separate check.
 */
#include "io/annotations/ReferenceSetFiles.h"

#include <hxbam/dataset/DataSet.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/FileError.h>
#include <hxcopper/utility/StringUtils.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Helvix {
namespace Transcript {

namespace {

// The fields in the order a reader lists them, with their meta types.
struct Field
{
    const char* metaType;
    // A pointer to member, so that one loop can fill whichever string of the result a row stands
    // for.
    std::string ReferenceSetFiles::*name;
};
// A row's position here is also its slot in NamesByField, so a new row is gathered and assigned
// with no other change in this file.
constexpr Field Fields[] = {
    {AnnotationMetaType, &ReferenceSetFiles::referenceAnnotation},
    {FastaMetaType, &ReferenceSetFiles::referenceFasta},
    {"Helvix.ReferenceFile.CagePeakFile", &ReferenceSetFiles::cagePeaks},
    {"Helvix.ReferenceFile.PolyAMotifFile", &ReferenceSetFiles::polyAMotifs},
    {"Helvix.ReferenceFile.IntropolisFile", &ReferenceSetFiles::intropolis},
};
constexpr std::size_t FieldCount = std::size(Fields);

// Every name of each field's meta type, in visiting order.
using NamesByField = std::array<std::vector<std::string>, FieldCount>;

// Appends to what `names` already holds, so the order of calls decides which name comes last.
// Resources of other meta types are passed over.
void TakeNames(const BAM::internal::ElementList<BAM::ExternalResource>& resources,
               NamesByField& names)
{
    for (const BAM::ExternalResource& resource : resources) {
        const std::string& metaType = resource.MetaType();
        for (std::size_t field = 0; field < FieldCount; ++field) {
            if (metaType == Fields[field].metaType) {
                names[field].push_back(resource.ResourceId());
                break;
            }
        }
    }
}

}  // namespace

std::string ReadDataSetText(const std::string& filename)
{
    std::error_code error;
    const auto status = std::filesystem::status(filename, error);
    if (!std::filesystem::exists(status))
        throw std::runtime_error{"dataset file " + Utility::Quoted(filename) + " does not exist"};
    // Links are followed, so a link to a regular file passes while a directory or a pipe is
    // refused before it is opened.
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error{"dataset file " + Utility::Quoted(filename) +
                                 " is not a regular file"};
    // Cleared so that a failed open does not report an error left by an earlier call.
    errno = 0;
    std::ifstream in{filename, std::ios::binary};
    if (!in) Utility::ThrowFileError("", "open dataset file", filename, errno);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ReferenceSetFiles LoadReferenceSetFiles(const std::string& filename)
{
    // Read outside the wrapper below, as these errors name the file themselves.
    const std::string xml = ReadDataSetText(filename);
    return WithDataSetName(filename, [&xml, &filename] {
        std::istringstream in{xml};
        return LoadReferenceSetFiles(in, filename);
    });
}

void WarnRepeatedMetaType(const std::string& dataset, const std::string& metaType,
                          const std::vector<std::string>& ids, const std::string& used)
{
    // Counts entries, not distinct names: the same file listed twice is warned about too.
    if (ids.size() < 2) return;
    std::string listed;
    for (const std::string& id : ids)
        listed.append(listed.empty() ? "'" : ", '").append(Utility::VisibleText(id)).append("'");
    HX_LOG_WARN << "dataset '" << Utility::VisibleText(dataset) << "' names " << ids.size()
                << " files of MetaType " << metaType << ": " << listed << "; '"
                << Utility::VisibleText(used) << "' is used";
}

void CheckDataSetMember(const std::string& member, const std::string& dataset)
{
    std::error_code error;
    if (std::filesystem::exists(member, error)) return;
    throw std::runtime_error{"file: " + Utility::Quoted(member) + " named in dataset " +
                             Utility::Quoted(dataset) +
                             " does not exist (names in a dataset are taken relative to the "
                             "working directory, not to the dataset's folder)"};
}

ReferenceSetFiles LoadReferenceSetFiles(std::istream& in, const std::string& name)
{
    const std::string xml{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    BAM::DataSet dataset = BAM::DataSet::FromXml(xml);
    NamesByField names;
    TakeNames(dataset.ExternalResources(), names);
    // With a.gtf at the top level and b.gtf supplemental, both annotations, the slot holds {a.gtf,
    // b.gtf} and b.gtf is used.
    TakeNames(dataset.SupplementalResources(), names);
    ReferenceSetFiles files;
    for (std::size_t field = 0; field < FieldCount; ++field) {
        if (names[field].empty()) continue;
        // The last one named wins: a supplemental resource replaces a
        // top-level one of the same meta type.
        files.*Fields[field].name = names[field].back();
        WarnRepeatedMetaType(name, Fields[field].metaType, names[field], names[field].back());
    }
    return files;
}

}  // namespace Transcript
}  // namespace Helvix
