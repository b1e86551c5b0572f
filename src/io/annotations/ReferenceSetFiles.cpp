#include "io/annotations/ReferenceSetFiles.h"

#include <hxbam/dataset/DataSet.h>
#include <hxcopper/utility/FileError.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace Helvix {
namespace Transcript {

namespace {

void TakeNames(const BAM::internal::ElementList<BAM::ExternalResource>& resources,
               ReferenceSetFiles& files)
{
    for (const BAM::ExternalResource& resource : resources) {
        const std::string& metaType = resource.MetaType();
        const std::string& id = resource.ResourceId();
        if (metaType == AnnotationMetaType)
            files.referenceAnnotation = id;
        else if (metaType == FastaMetaType)
            files.referenceFasta = id;
        else if (metaType == "Helvix.ReferenceFile.CagePeakFile")
            files.cagePeaks = id;
        else if (metaType == "Helvix.ReferenceFile.PolyAMotifFile")
            files.polyAMotifs = id;
        else if (metaType == "Helvix.ReferenceFile.IntropolisFile")
            files.intropolis = id;
    }
}

}  // namespace

std::string ReadDataSetText(const std::string& filename)
{
    std::error_code error;
    const auto status = std::filesystem::status(filename, error);
    if (!std::filesystem::exists(status))
        throw std::runtime_error{"dataset file '" + filename + "' does not exist"};
    if (!std::filesystem::is_regular_file(status))
        throw std::runtime_error{"dataset file '" + filename + "' is not a regular file"};
    errno = 0;
    std::ifstream in{filename, std::ios::binary};
    if (!in) Utility::ThrowFileError("", "open dataset file", filename, errno);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ReferenceSetFiles LoadReferenceSetFiles(const std::string& filename)
{
    const std::string xml = ReadDataSetText(filename);
    return WithDataSetName(filename, [&xml] {
        std::istringstream in{xml};
        return LoadReferenceSetFiles(in);
    });
}

void CheckDataSetMember(const std::string& member, const std::string& dataset)
{
    std::error_code error;
    if (std::filesystem::exists(member, error)) return;
    throw std::runtime_error{"file: '" + member + "' named in dataset '" + dataset +
                             "' does not exist (names in a dataset are taken relative to the "
                             "working directory, not to the dataset's folder)"};
}

ReferenceSetFiles LoadReferenceSetFiles(std::istream& in)
{
    const std::string xml{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    BAM::DataSet dataset = BAM::DataSet::FromXml(xml);
    ReferenceSetFiles files;
    TakeNames(dataset.ExternalResources(), files);
    TakeNames(dataset.SupplementalResources(), files);
    return files;
}

}  // namespace Transcript
}  // namespace Helvix
