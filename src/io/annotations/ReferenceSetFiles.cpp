#include "io/annotations/ReferenceSetFiles.h"

#include <hxbam/dataset/DataSet.h>

#include <fstream>
#include <iterator>

namespace Helvix {
namespace Transcript {

namespace {

void TakeNames(const BAM::internal::ElementList<BAM::ExternalResource>& resources,
               ReferenceSetFiles& files)
{
    for (const BAM::ExternalResource& resource : resources) {
        const std::string& metaType = resource.MetaType();
        const std::string& id = resource.ResourceId();
        if (metaType == "Helvix.ReferenceFile.ReferenceAnnotationFile")
            files.referenceAnnotation = id;
        else if (metaType == "Helvix.ReferenceFile.ReferenceFastaFile")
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

ReferenceSetFiles LoadReferenceSetFiles(const std::string& filename)
{
    std::ifstream in{filename, std::ios::binary};
    return LoadReferenceSetFiles(in);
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
