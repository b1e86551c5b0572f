#include "io/tables/ClassificationWriter.h"

#include <utility>

namespace Helvix {
namespace Transcript {

ClassificationWriter::ClassificationWriter(const std::filesystem::path& path,
                                           std::vector<std::string> sampleNames)
    : codec_{MakeClassificationCodec(ClassificationVersion::V3, std::move(sampleNames))}
{
    auto header = codec_->Header();
    for (const auto& name : header) {
        row_[name].clear();
    }
    writer_ = std::make_unique<CSV::CsvWriter>(path.string(), std::move(header), '\t');
}

void ClassificationWriter::Write(Classification& record)
{
    codec_->Encode(record, row_);
    writer_->Write(row_);
}

void ClassificationWriter::Close() { writer_->Close(); }

}  // namespace Transcript
}  // namespace Helvix
