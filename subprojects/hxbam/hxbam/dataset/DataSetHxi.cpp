#include "DataSetHxi.h"

#include "DataSet.h"

#include <hxbam/bam/file/BamFile.h>
#include <hxbam/bam/file/BamFileHxi.h>

#include <utility>
#include <vector>

namespace Helvix {
namespace BAM {

void LoadHxiFromDataSet(HxiRawData& data, DataSet& dataset)
{
    // Merged aside and moved in at the end: a failure half-way leaves
    // nothing of the partial merge behind.
    HxiRawData merged;
    merged.SetSections(HxiSections::Mapped | HxiSections::Barcode);
    const std::vector<BamFile> files = dataset.BamFiles();
    for (std::size_t i = 0; i < files.size(); ++i)
        AppendHxiRawData(merged, HxiRawData{files[i].HxiFilename()}, i);
    data = std::move(merged);
}

HxiRawData HxiRawDataFromDataSet(DataSet& dataset)
{
    HxiRawData data;
    LoadHxiFromDataSet(data, dataset);
    return data;
}

HxiRawDataList LoadHxiFiles(DataSet& dataset) { return LoadHxiFiles(dataset.BamFiles()); }

}  // namespace BAM
}  // namespace Helvix
