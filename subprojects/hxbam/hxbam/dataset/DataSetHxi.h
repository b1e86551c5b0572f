#pragma once

// The companion indexes of a dataset's BAM files: merged into one
// HxiRawData, or loaded side by side.

#include <hxbam/bam/companion/HxiRawData.h>

namespace Helvix {
namespace BAM {

class DataSet;

// Makes data the merge of the .hxi of every BAM file of the dataset
// (DataSet::BamFiles), in the dataset's order: sections Mapped and Barcode,
// every row's fileNumber the position of its BAM file, no ReferenceData, no
// file name (AppendHxiRawData tells the rows). A dataset without BAM files
// gives the current version and no rows. A BAM file without its .hxi fails
// with LoadHxiFile's "could not open file for reading"; on any failure data
// is left as it was.
void LoadHxiFromDataSet(HxiRawData& data, DataSet& dataset);

// A new HxiRawData holding that merge.
HxiRawData HxiRawDataFromDataSet(DataSet& dataset);

// The .hxi of every BAM file of the dataset, each loaded on its own.
HxiRawDataList LoadHxiFiles(DataSet& dataset);

}  // namespace BAM
}  // namespace Helvix
