/*
 * Loads one companion index per BAM handle into a shared list, in the same order; the single-file
 * overload copies its handle into a vector, which opens that file again.
 */
#include "BamFileHxi.h"

#include <memory>

namespace Helvix {
namespace BAM {

HxiRawDataList LoadHxiFiles(const std::vector<BamFile>& files)
{
    auto list = std::make_shared<std::vector<std::shared_ptr<HxiRawData>>>();
    list->reserve(files.size());
    for (const BamFile& file : files)
        list->push_back(std::make_shared<HxiRawData>(file.HxiFilename()));
    return list;
}

HxiRawDataList LoadHxiFiles(const BamFile& file)
{
    return LoadHxiFiles(std::vector<BamFile>{file});
}

}  // namespace BAM
}  // namespace Helvix
