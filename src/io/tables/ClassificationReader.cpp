#include "io/tables/ClassificationReader.h"

#include <hxcopper/utility/ConversionError.h>

namespace Helvix {
namespace Transcript {

ClassificationReader::ClassificationReader(const std::filesystem::path& path)
    : reader_{path, '\t'}, codec_{OpenClassificationCodec(path)}
{
    // Every column of the version exists from the start, so that a column
    // the file lacks reads as empty text and rows reuse the map's entries.
    for (const auto& name : codec_->Header()) {
        row_[name].clear();
    }
    codec_->BindRow(row_);
}

bool ClassificationReader::GetNext(Classification& record)
{
    if (!reader_.GetNext(row_)) {
        return false;
    }
    try {
        codec_->Decode(row_, record);
    } catch (Utility::ConversionContext& error) {
        error.SetPlace(reader_.Filename(), reader_.LineNumber());
        throw;
    }
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
