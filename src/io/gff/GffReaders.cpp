#include "io/gff/GffReaders.h"

#include <hxbam/text/PlainText.h>
#include <hxcopper/utility/ErrnoText.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <utility>

namespace Helvix {
namespace Transcript {

namespace {

// A validation problem and the record it concerns: `transcript` and `child`
// index the gene's transcripts and the transcript's children; -1 means the
// enclosing record itself.
struct Problem
{
    std::string text;
    std::ptrdiff_t transcript = -1;
    std::ptrdiff_t child = -1;
};

std::optional<Problem> CheckTranscript(const GffTranscript& transcript)
{
    const GffRecord& t = transcript.record;
    if (t.start < 1) {
        return Problem{"transcript start (" + std::to_string(t.start) + ") must be >= 1"};
    }
    if (t.end < t.start) {
        return Problem{"transcript start (" + std::to_string(t.start) +
                       ") must be <= transcript end (" + std::to_string(t.end) + ")"};
    }
    for (std::size_t i = 0; i < transcript.children.size(); ++i) {
        const GffRecord& child = transcript.children[i];
        // Built only on failure: this loop runs for every child of every transcript.
        auto problem = [&child, i](const std::string& text) {
            return Problem{"transcript has a child " + Utility::VisibleText(child.type) +
                               " record that " + text,
                           -1, static_cast<std::ptrdiff_t>(i)};
        };
        if (child.transcriptId != t.transcriptId) {
            return problem("does not match the transcript id (" +
                           Utility::VisibleText(child.transcriptId) +
                           " != " + Utility::VisibleText(t.transcriptId) + ")");
        }
        if (child.start < t.start) {
            return problem("starts before the transcript start (" + std::to_string(child.start) +
                           " < " + std::to_string(t.start) + ")");
        }
        if (child.end > t.end) {
            return problem("ends after the transcript end (" + std::to_string(child.end) + " > " +
                           std::to_string(t.end) + ")");
        }
        // An exon ending before it starts cannot become the half-open
        // interval [start - 1, end) that the interval trees keep; refused
        // here in the trees' words, it gains the record, file and line.
        if (child.kind == GffFeatureKind::EXON && child.end < child.start) {
            return Problem{"Cannot store invalid interval: (" + std::to_string(child.start - 1) +
                               "," + std::to_string(child.end) + ")",
                           -1, static_cast<std::ptrdiff_t>(i)};
        }
    }
    return std::nullopt;
}

std::optional<Problem> CheckGene(const GffGene& gene)
{
    const GffRecord& g = gene.record;
    if (g.start < 1) {
        return Problem{"gene start (" + std::to_string(g.start) + ") must be >= 1"};
    }
    if (g.end < g.start) {
        return Problem{"gene start (" + std::to_string(g.start) + ") must be <= gene end (" +
                       std::to_string(g.end) + ")"};
    }
    for (std::size_t i = 0; i < gene.transcripts.size(); ++i) {
        const GffRecord& t = gene.transcripts[i].record;
        const auto at = static_cast<std::ptrdiff_t>(i);
        if (t.start < g.start) {
            return Problem{"gene has a child transcript that starts before the gene start (" +
                               std::to_string(t.start) + " < " + std::to_string(g.start) + ")",
                           at};
        }
        if (t.end > g.end) {
            return Problem{"gene has a child transcript that ends after the gene end (" +
                               std::to_string(t.end) + " > " + std::to_string(g.end) + ")",
                           at};
        }
        if (auto problem = CheckTranscript(gene.transcripts[i])) {
            return Problem{"gene has a child transcript with error: " + problem->text, at,
                           problem->child};
        }
    }
    return std::nullopt;
}

// The number of newlines in the first `length` bytes of the stream, or -1
// when they cannot be read. Leaves the stream where and as it was.
int64_t NewlinesBefore(std::istream& in, std::streamoff length)
{
    const std::ios_base::iostate state = in.rdstate();
    in.clear();
    const std::streampos back = in.tellg();
    in.seekg(0);
    int64_t count = 0;
    std::array<char, 65536> buffer;
    while (length > 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::streamoff>(
                                   length, static_cast<std::streamoff>(buffer.size()))));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            break;
        }
        for (std::streamsize i = 0; i < got; ++i) {
            count += buffer[static_cast<std::size_t>(i)] == '\n';
        }
        length -= got;
    }
    const bool complete = length == 0;
    in.clear();
    if (back != std::streampos(-1)) {
        in.seekg(back);
    }
    in.clear(state);
    return complete ? count : -1;
}

// A line that begins with "#" holds no record in GTF or GFF3, wherever it
// stands: "##" lines at the top are the header (prepare and sort copy those
// from the file themselves), any other is a comment. IsoQuant and StringTie
// write one at the top, Ensembl GTFs begin with "#!genome-build", FLAIR
// puts one mid-file.
bool IsCommentLine(const std::string& line) { return !line.empty() && line.front() == '#'; }

std::string InFile(const std::string& fileName, const char* lead = " in file ")
{
    return fileName.empty() ? std::string{} : lead + Utility::VisibleText(fileName);
}

}  // namespace

void GffInputOrigin::Locate(GffRecordException& error, int64_t line) const
{
    if (startOffset > 0) {
        // Only reference annotations read from mid-file, and only an error
        // pays for this count.
        const int64_t before = stream != nullptr
                                   ? NewlinesBefore(*stream, startOffset)
                                   : BAM::LineReader::LinesBefore(fileName, startOffset);
        line = before < 0 ? 0 : before + line;
    }
    error.AddLocation(fileName, line);
}

GffReader::GffReader(const std::string& fileName, GffGeneNameRequired geneNameRequired,
                     int64_t startOffset, int64_t endOffset)
    : endOffset_{endOffset}, geneNameRequired_{geneNameRequired}
{
    origin_.fileName = fileName;
    // Caught here rather than as an empty header, so the message names the
    // file that is missing.
    if (!file_.Open(fileName)) {
        throw GffFileException{"could not open" + InFile(fileName, " file ") + ": " +
                               Utility::ErrnoText()};
    }
    // Reading from the first line (after a byte-order mark) is reading the
    // whole file.
    if (startOffset <= file_.Offset()) startOffset = 0;
    origin_.startOffset = startOffset;
    if (startOffset > 0) file_.Seek(startOffset);
    ReadHeader();
}

GffReader::GffReader(std::istream& in, GffGeneNameRequired geneNameRequired, std::string fileName)
    : in_{&in}, geneNameRequired_{geneNameRequired}
{
    origin_.fileName = std::move(fileName);
    origin_.stream = &in;
    // Unknown (-1) for a stream that cannot seek; lines then count from here.
    origin_.startOffset = std::max<std::streamoff>(in.tellg(), 0);
    errno = 0;
    ReadHeader();
}

bool GffReader::ReadLine()
{
    if (in_ == nullptr) {
        switch (file_.Read(pending_)) {
            case BAM::LineReader::ReadStatus::Line:
                if (endOffset_ >= 0 && file_.LineOffset() >= endOffset_) {
                    pending_.clear();
                    return false;
                }
                return true;
            case BAM::LineReader::ReadStatus::End:
                return false;
            case BAM::LineReader::ReadStatus::Failed:
                break;
        }
    } else {
        if (ReadStreamLine()) return true;
        if (!in_->bad()) return false;
    }
    // A failed read is no end of input: the records after it would be
    // missing without a word.
    throw GffFileException{"could not read" + InFile(origin_.fileName, " file ") + ": " +
                           Utility::ErrnoText()};
}

bool GffReader::ReadStreamLine()
{
    // Judged as the file reader judges its lines; a stream read from
    // mid-file is no file's start.
    const bool atStart = streamLines_ == 0 && origin_.startOffset == 0;
    if (!BAM::GetPlainTextLine(*in_, pending_, atStart, streamLines_ + 1, origin_.fileName))
        return false;
    ++streamLines_;
    return true;
}

void GffReader::ReadHeader()
{
    while (true) {
        // Nothing but header lines (or a file that cannot be read at all)
        // gives the system's word for it, if any.
        errno = 0;
        if (!(in_ == nullptr ? file_.Read(pending_) == BAM::LineReader::ReadStatus::Line
                             : ReadStreamLine())) {
            ThrowNoRecord();
        }
        // A range read in pieces may end within the header: it then holds
        // no record, and the line after it is the next range's.
        if (in_ == nullptr && endOffset_ >= 0 && file_.LineOffset() >= endOffset_) {
            pending_.clear();
            return;
        }
        ++lineNumber_;
        // Comments before the first record count as header, so that a file
        // of nothing else fails here like one of "##" lines alone.
        if (!IsCommentLine(pending_)) {
            return;
        }
    }
}

void GffReader::ThrowNoRecord() const
{
    const int error = errno;
    std::string reason = Utility::ErrnoText(error);
    // Without a system error the input simply ended: say what that means
    // for the place reading began.
    if (error == 0) {
        if (origin_.startOffset > 0) {
            reason += "; no record at byte offset " + std::to_string(origin_.startOffset) +
                      ", where its index " + Utility::Quoted(origin_.fileName + ".tvi") +
                      " places a reference: the index does not match the file (make it again "
                      "with '" +
                      Utility::ShellCommand({"tarsel", "index", origin_.fileName}) + "')";
        } else {
            reason += "; the file holds no record (it is empty or has only \"#\" lines)";
        }
    }
    GffFileException exception{reason};
    exception.AddLocation(origin_.fileName);
    throw exception;
}

bool GffReader::GetNext(GffRecord& record)
{
    // An empty pending line counts as none, which passes over one blank
    // line right after the header; a blank line anywhere else is an error.
    if (pending_.empty()) {
        do {
            if (!ReadLine()) {
                pending_.clear();
                return false;
            }
            ++lineNumber_;
        } while (IsCommentLine(pending_));
    }
    try {
        GffRecord::ParseLine(pending_, geneNameRequired_, record);
    } catch (GffRecordException& error) {
        origin_.Locate(error, lineNumber_);
        throw;
    }
    pending_.clear();
    return true;
}

GffRecordStream::GffRecordStream(const std::string& fileName, GffGeneNameRequired geneNameRequired,
                                 int64_t startOffset, int64_t endOffset)
    : reader_{std::make_unique<GffReader>(fileName, geneNameRequired, startOffset, endOffset)}
    , origin_{reader_->Origin()}
{}

GffRecordStream::GffRecordStream(std::istream& in, GffGeneNameRequired geneNameRequired,
                                 std::string fileName)
    : reader_{std::make_unique<GffReader>(in, geneNameRequired, std::move(fileName))}
    , origin_{reader_->Origin()}
{}

GffRecord* GffRecordStream::Peek()
{
    if (held_) {
        return &*lookAhead_;
    }
    if (!reader_) {
        return nullptr;
    }
    if (!lookAhead_) {
        lookAhead_.emplace();
    }
    if (!reader_->GetNext(*lookAhead_)) {
        Close();
        return nullptr;
    }
    lookAheadLine_ = reader_->LineNumber();
    held_ = true;
    return &*lookAhead_;
}

GffRecord GffRecordStream::Take()
{
    held_ = false;
    return std::move(*lookAhead_);
}

void GffRecordStream::TakeInto(GffRecord& into)
{
    held_ = false;
    swap(into, *lookAhead_);
}

void GffRecordStream::Close()
{
    reader_.reset();
    lookAhead_.reset();
    held_ = false;
}

bool GffTranscriptGrouper::Next(GffRecordStream& records, GffTranscript& transcript)
{
    // The records of the transcript before lend their memory to this one's:
    // each is swapped for the record the stream parsed, and the stream
    // parses the next line into the one it got back.
    for (GffRecord& child : transcript.children)
        spare_.push_back(std::move(child));
    transcript.children.clear();
    GffRecord* next = records.Peek();
    if (next == nullptr) {
        transcript.record = GffRecord{};
        return false;
    }
    while (next->kind != GffFeatureKind::TRANSCRIPT) {
        skippedExon_ = skippedExon_ || next->kind == GffFeatureKind::EXON;
        records.Skip();
        next = records.Peek();
        if (next == nullptr) {
            // Without this, an annotation of exon lines alone would load as
            // empty and every isoform would look novel.
            if (!anyTranscript_ && skippedExon_) {
                throw GffFileException{"no transcript records were found" +
                                       InFile(records.FileName()) +
                                       ": exon records must follow a transcript or mRNA record"};
            }
            transcript.record = GffRecord{};
            return false;
        }
    }
    anyTranscript_ = true;
    transcriptLine_ = records.PeekLine();
    records.TakeInto(transcript.record);
    childLines_.clear();

    while ((next = records.Peek()) != nullptr) {
        if (next->kind == GffFeatureKind::TRANSCRIPT || next->kind == GffFeatureKind::GENE) {
            break;
        }
        childLines_.push_back(records.PeekLine());
        if (spare_.empty()) {
            transcript.children.emplace_back();
        } else {
            transcript.children.push_back(std::move(spare_.back()));
            spare_.pop_back();
        }
        records.TakeInto(transcript.children.back());
    }
    if (auto problem = CheckTranscript(transcript)) {
        // The record quoted is the one on the line named: a child's fault
        // shows the child's own line.
        const bool ofChild = problem->child >= 0;
        const auto child = static_cast<std::size_t>(problem->child);
        GffRecordException error{
            problem->text, FormatGffLine(ofChild ? transcript.children[child] : transcript.record)};
        records.Origin().Locate(error, ofChild ? childLines_[child] : transcriptLine_);
        throw error;
    }
    return true;
}

bool GffTranscriptReader::GetNext(GffTranscript& transcript)
{
    return grouper_.Next(*this, transcript);
}

bool GffGeneReader::GetNext(GffGene& gene)
{
    gene.record = GffRecord{};
    gene.transcripts.clear();
    GffRecord* next = Peek();
    if (next == nullptr) {
        return false;
    }
    // Taking a transcript for the gene would drop its exons and report the
    // whole file as empty. After the first gene the record held here is
    // always the next gene.
    if (next->kind != GffFeatureKind::GENE) {
        const std::string type = next->type;
        Close();
        throw GffFileException{"a gene-level file must begin with a gene record, found a " +
                               Utility::VisibleText(type) + " record first" + InFile(FileName())};
    }
    geneLine_ = PeekLine();
    gene.record = Take();
    recordLines_.clear();
    transcriptAt_.clear();

    while ((next = Peek()) != nullptr) {
        if (next->kind == GffFeatureKind::GENE) {
            break;
        }
        if (next->kind == GffFeatureKind::TRANSCRIPT) {
            transcriptAt_.push_back(recordLines_.size());
            recordLines_.push_back(PeekLine());
            gene.transcripts.push_back(GffTranscript{Take(), {}});
        } else if (!gene.transcripts.empty()) {
            recordLines_.push_back(PeekLine());
            gene.transcripts.back().children.push_back(Take());
        } else {
            // Records between a gene and its first transcript belong to none.
            Skip();
        }
    }
    if (auto problem = CheckGene(gene)) {
        // The record quoted is the one on the line named: the gene's, a
        // transcript's or one of its children's.
        const GffRecord* record = &gene.record;
        int64_t line = geneLine_;
        if (problem->transcript >= 0) {
            const auto at = static_cast<std::size_t>(problem->transcript);
            const GffTranscript& transcript = gene.transcripts[at];
            record = problem->child < 0
                         ? &transcript.record
                         : &transcript.children[static_cast<std::size_t>(problem->child)];
            // A transcript's children follow its own line in recordLines_,
            // and child -1 is the transcript record itself.
            line = recordLines_[transcriptAt_[at] + static_cast<std::size_t>(problem->child + 1)];
        }
        GffRecordException error{problem->text, FormatGffLine(*record)};
        Origin().Locate(error, line);
        throw error;
    }
    return true;
}

bool GffTranscriptReader2::GetNext(Isoform& isoform)
{
    isoform = Isoform{};
    if (!grouper_.Next(*this, transcript_)) {
        return false;
    }
    try {
        isoform = MakeIsoform(std::move(transcript_));
    } catch (GffRecordException& error) {
        Origin().Locate(error, grouper_.TranscriptLine());
        throw;
    }
    return true;
}

}  // namespace Transcript
}  // namespace Helvix
