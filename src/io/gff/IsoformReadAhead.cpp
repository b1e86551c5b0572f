#include "io/gff/IsoformReadAhead.h"

#include "io/gff/QuickIsoformParser.h"

#include <hxbam/text/RangeFile.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>

#include <pthread.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

namespace Helvix {
namespace Transcript {
namespace {

using PieceBuffer = IsoformReadAhead::PieceBuffer;
using PieceBuffers = IsoformReadAhead::PieceBuffers;

// Whether the line is a transcript record: the streaming reader ends the
// transcript before it there, so a piece may begin with it. Gene records
// end a transcript too but do not begin one, and a piece holding exon
// records without any transcript would look like a file without any.
bool BeginsTranscript(std::string_view line)
{
    if (line.empty() || line.front() == '#') return false;
    const std::size_t seqidEnd = line.find('\t');
    if (seqidEnd == std::string_view::npos) return false;
    const std::size_t sourceEnd = line.find('\t', seqidEnd + 1);
    if (sourceEnd == std::string_view::npos) return false;
    const std::size_t typeEnd = line.find('\t', sourceEnd + 1);
    if (typeEnd == std::string_view::npos) return false;
    return FeatureKindOf(line.substr(sourceEnd + 1, typeEnd - sourceEnd - 1)) ==
           GffFeatureKind::TRANSCRIPT;
}

// An isoform takes a transcript line and an exon line at the least, of
// about 100 bytes each in the GTFs tools write: a piece's list reserved by
// this holds all its isoforms but for files of very short lines, whose list
// grows as it fills.
constexpr std::size_t kBytesPerIsoformAtLeast = 256;

// The isoforms of bytes [start, end) of the file from views of its lines;
// false when the record reader must read them (or says why it cannot).
// The piece is read whole into a buffer of `buffers`, kept from piece to
// piece: a reader per piece read past its end and faulted in a fresh
// buffer each time. Fewer bytes than the piece holds means the file became
// shorter since it was cut: its last line may be cut off in the middle and
// the pieces after it are gone, so that is an error, not an end.
bool ParsePieceQuickly(const BAM::RangeFile& file, const std::string& fileName, int64_t start,
                       int64_t end, PieceBuffers& buffers, std::vector<Isoform>& isoforms)
{
    // A piece is about kPieceBytes, but one transcript of many exons may
    // stretch it: a buffer grown beyond this goes after its piece.
    constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
    std::unique_ptr<PieceBuffer> kept = buffers.TakeOrMake();
    PieceBuffer& buffer = *kept;
    const auto size = static_cast<std::size_t>(end - start);
    if (buffer.size < size) {
        // Pieces differ by where their cut falls: room for an eighth more
        // spares the thread a fresh buffer for each slightly longer one.
        const std::size_t room = size + size / 8;
        buffer.bytes.reset();  // before the new one: the two need not coexist
        buffer.bytes.reset(new char[room]);
        buffer.size = room;
    }
    const ssize_t got = file.ReadAt(buffer.bytes.get(), size, static_cast<uint64_t>(start));
    if (got >= 0 && static_cast<std::size_t>(got) < size) {
        throw GffFileException{"could not read file " + Utility::VisibleText(fileName) +
                               ": it became shorter while it was read"};
    }
    // Room for the most isoforms the piece can hold, about: grown as they
    // come, the list was moved four times and its last two blocks (a
    // fifth of a MB) were fresh pages, a third of the piece's parse.
    isoforms.reserve(size / kBytesPerIsoformAtLeast + 1);
    const bool parsed = [&] {
        if (got < 0) return false;
        QuickIsoformParser parser{GffGeneNameRequired::NO};
        std::string_view rest{buffer.bytes.get(), static_cast<std::size_t>(got)};
        while (!rest.empty()) {
            const std::size_t newline = rest.find('\n');
            if (!parser.Add(rest.substr(0, newline), isoforms)) return false;
            if (newline == std::string_view::npos) break;
            rest.remove_prefix(newline + 1);
        }
        return parser.Finish(isoforms);
    }();
    if (buffer.size <= kKeptBytes) buffers.Give(std::move(kept));
    return parsed;
}

void NameThread()
{
    // Named for profilers and debuggers; the name is for show only.
    ::pthread_setname_np(::pthread_self(), "tarsel-reader");
}

}  // namespace

IsoformReadAhead::IsoformReadAhead(const std::string& fileName)
    : fileName_{fileName}
    , inPieces_{false}
    , reader_{std::make_unique<GffTranscriptReader2>(fileName, GffGeneNameRequired::NO)}
    , queue_{std::make_unique<Parallel::WorkQueue<std::vector<Isoform>>>(1, kBatchesAhead)}
{
    for (std::size_t i = 0; i < kBatchesAhead; ++i)
        RequestBatch();
}

IsoformReadAhead::IsoformReadAhead(const std::string& fileName, Parallel::ThreadPool& pool,
                                   std::size_t piecesAhead, int64_t pieceBytes)
    : fileName_{fileName}
    , inPieces_{true}
    , pieceBytes_{std::max<int64_t>(1, pieceBytes)}
    , pool_{&pool}
{
    // The first piece opens the file as the streaming reader does, so that
    // a file that cannot be read, or holds nothing but a header, fails
    // alike; the splitter's own opening only needs to succeed when it does.
    std::error_code error;
    fileSize_ = static_cast<int64_t>(std::filesystem::file_size(fileName, error));
    auto file = std::make_shared<BAM::RangeFile>();
    if (error || fileSize_ == 0 || !splitter_.Open(fileName, kSplitterBytes) ||
        !file->Open(fileName)) {
        const GffTranscriptReader2 probe{fileName, GffGeneNameRequired::NO};
        fileSize_ = 0;
    }
    // The first piece begins where the first line does: after a byte-order
    // mark, which the splitter has passed over on opening.
    firstPiece_ = nextPiece_ = std::min(splitter_.Offset(), fileSize_);
    file_ = std::move(file);
    for (std::size_t i = 0; i < std::max<std::size_t>(piecesAhead, 1); ++i)
        RequestPiece();
}

std::vector<Isoform> IsoformReadAhead::Next()
{
    if (inPieces_) return NextPiece();
    while (ready_.empty() && !ended_) {
        if (!queue_->ConsumeWith(
                [this](std::vector<Isoform>&& batch) { ready_.push_back(std::move(batch)); })) {
            ended_ = true;
            queue_->Join();  // raises the failure that stopped the queue
        }
    }
    if (ready_.empty()) return {};
    std::vector<Isoform> batch = std::move(ready_.front());
    ready_.pop_front();
    if (batch.empty()) {
        ended_ = true;
    } else {
        RequestBatch();
    }
    return batch;
}

std::vector<Isoform> IsoformReadAhead::NextPiece()
{
    while (true) {
        if (failure_) {
            ended_ = true;
            pieces_.clear();
            std::rethrow_exception(std::exchange(failure_, nullptr));
        }
        if (pieces_.empty()) return {};
        const std::shared_ptr<Piece> piece = pieces_.front();
        pool_->WaitUntil([&piece] { return piece->done.load(); });
        pieces_.pop_front();
        failure_ = piece->failure;
        if (!failure_) RequestPiece();
        // A piece of gene records alone holds no isoform; that is no end.
        if (!piece->isoforms.empty()) return std::move(piece->isoforms);
    }
}

void IsoformReadAhead::RequestBatch()
{
    queue_->ProduceWith([this] {
        NameThread();
        std::vector<Isoform> batch;
        batch.reserve(kBatchSize);
        Isoform isoform;
        while (batch.size() < kBatchSize && reader_->GetNext(isoform)) {
            batch.push_back(std::move(isoform));
            isoform = Isoform{};
        }
        return batch;
    });
}

void IsoformReadAhead::RequestPiece()
{
    if (nextPiece_ >= fileSize_) return;
    const int64_t start = nextPiece_;
    const int64_t end = NextPieceStart(start + pieceBytes_);
    nextPiece_ = end;
    // A piece after the first begins with a transcript record, and the
    // first ends at one: none is the whole file but for the only piece.
    const bool wholeFile = start == firstPiece_ && end == fileSize_;
    auto piece = std::make_shared<Piece>();
    pieces_.push_back(piece);
    // The task owns what it uses: the reader may be gone before it runs.
    pool_->SubmitFirst(
        [piece, file = file_, buffers = buffers_, fileName = fileName_, start, end, wholeFile] {
            try {
                if (ParsePieceQuickly(*file, fileName, start, end, *buffers, piece->isoforms)) {
                    piece->done.store(true);
                    return;
                }
                piece->isoforms.clear();
                GffTranscriptReader2 reader{fileName, GffGeneNameRequired::NO, start, end};
                if (!wholeFile) reader.TranscriptSeenElsewhere();
                piece->isoforms.reserve(kPieceIsoformsGuess);
                Isoform isoform;
                while (reader.GetNext(isoform)) {
                    piece->isoforms.push_back(std::move(isoform));
                    isoform = Isoform{};
                }
            } catch (...) {
                piece->failure = std::current_exception();
            }
            piece->done.store(true);
        });
}

int64_t IsoformReadAhead::NextPieceStart(int64_t from)
{
    if (from >= fileSize_) return fileSize_;
    // The line that holds the byte before `from` ends where the next begins.
    splitter_.Seek(from - 1);
    bool partial = true;
    while (true) {
        switch (splitter_.Read(scanned_)) {
            case BAM::LineReader::ReadStatus::Line:
                break;
            case BAM::LineReader::ReadStatus::End:
                return fileSize_;
            case BAM::LineReader::ReadStatus::Failed:
                throw GffFileException{"could not read file " + Utility::VisibleText(fileName_) +
                                       ": " + Utility::ErrnoText()};
        }
        if (!std::exchange(partial, false) && BeginsTranscript(scanned_)) {
            return std::min(fileSize_, splitter_.LineOffset());
        }
    }
}

}  // namespace Transcript
}  // namespace Helvix
