#pragma once

// Pull readers of GFF3/GTF files: records, transcripts (a transcript record
// and the records after it), genes (a gene record and its transcripts) and
// isoforms. Grouping follows the order of lines and the feature-type sets,
// never the Parent or ID attributes. Leading "##" lines are the header; any
// other line that begins with "#" is a comment and skipped wherever it is.

#include "io/gff/GffRecord.h"
#include "io/gff/Isoform.h"

#include <hxbam/text/LineReader.h>
#include <hxbam/text/QueryBase.h>

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {

// Where a reader's lines come from, kept apart from the reader so that
// errors found after it has closed its file can still name the place.
class GffInputOrigin
{
public:
    // Adds the file name (if any) and the line in the file to the error.
    // `line` counts from where reading began; for a caller's stream that
    // began mid-file the lines before it are counted only here, on error,
    // by reading the stream from its beginning again.
    void Locate(GffRecordException& error, int64_t line) const;

    std::string fileName;            // empty for a caller's unnamed stream
    std::istream* stream = nullptr;  // the caller's stream, else null
    std::streamoff startOffset = 0;  // where reading the file or stream began
};

class GffReader : public Utility::QueryBase<GffRecord>
{
public:
    // Opens the file as plain text and reads from the byte offset on (a
    // line's start) up to the line that begins at endOffset (-1: the end of
    // the file). Throws GffFileException when it cannot be opened or holds
    // nothing but header and comment lines there.
    GffReader(const std::string& fileName, GffGeneNameRequired geneNameRequired,
              int64_t startOffset = 0, int64_t endOffset = -1);
    // Reads the caller's stream from its current position; the caller keeps
    // the stream alive. `fileName`, when the stream reads a file, is only
    // named in errors.
    GffReader(std::istream& in, GffGeneNameRequired geneNameRequired, std::string fileName = {});

    // A malformed line raises GffRecordException naming the file (when this
    // reader opened it) and the line; the transcript and gene readers do the
    // same for the records that fail their validation.
    bool GetNext(GffRecord& record) override;

    // The file name, or empty when reading a caller's unnamed stream.
    const std::string& FileName() const { return origin_.fileName; }
    const GffInputOrigin& Origin() const { return origin_; }
    // The line, counted from where reading began and including header,
    // comment and blank lines, of the record GetNext returned last.
    int64_t LineNumber() const { return lineNumber_; }

private:
    void ReadHeader();
    // The input ended (or failed) before its first record: a
    // GffFileException naming the file, with the system's reason or, when
    // there is none, what an input without a record means.
    [[noreturn]] void ThrowNoRecord() const;
    // The next line of the file or stream; false at its end. A failed read
    // throws GffFileException with the system's reason.
    bool ReadLine();
    // The next line of the caller's stream into pending_, its text judged
    // as a file's; false at its end.
    bool ReadStreamLine();

    GffInputOrigin origin_;
    int64_t lineNumber_ = 0;
    BAM::LineReader file_;        // open when this reader opened the file
    int64_t endOffset_ = -1;      // where the file's lines stop counting, or -1
    std::istream* in_ = nullptr;  // the caller's stream, else null
    int64_t streamLines_ = 0;     // the lines read from it
    std::string pending_;
    GffGeneNameRequired geneNameRequired_;
};

// The records of one input with one record of look-ahead, which the
// transcript, gene and isoform readers share: they decide where a group ends
// by the record after it. The file is closed at the end of input; the origin
// stays, so that errors found afterwards still name the place.
class GffRecordStream
{
public:
    GffRecordStream(const std::string& fileName, GffGeneNameRequired geneNameRequired,
                    int64_t startOffset = 0, int64_t endOffset = -1);
    GffRecordStream(std::istream& in, GffGeneNameRequired geneNameRequired,
                    std::string fileName = {});

    // The next record, read when none is held; null at the end of input.
    GffRecord* Peek();
    // The line of the record Peek returned.
    int64_t PeekLine() const { return lookAheadLine_; }
    // Hands over the record Peek returned; the next Peek reads on.
    GffRecord Take();
    // The same by swapping with `into`, whose memory the stream then reuses
    // for the next line.
    void TakeInto(GffRecord& into);
    // Drops the record Peek returned.
    void Skip() { held_ = false; }
    // Ends the input early: Peek returns null from now on.
    void Close();

    // The file name, or empty when reading a caller's unnamed stream.
    const std::string& FileName() const { return origin_.fileName; }
    const GffInputOrigin& Origin() const { return origin_; }

private:
    std::unique_ptr<GffReader> reader_;
    GffInputOrigin origin_;
    // Kept engaged once read, so that the next record is parsed into the
    // storage of the last one.
    std::optional<GffRecord> lookAhead_;
    int64_t lookAheadLine_ = 0;
    bool held_ = false;
};

// Groups a stream's records into transcripts: a transcript or mRNA record
// and the records after it up to the next transcript or gene record. What
// it keeps between calls belongs to one input; the transcript and isoform
// readers each own one.
class GffTranscriptGrouper
{
public:
    // Throws GffRecordException when a transcript fails validation, and
    // GffFileException when the input has exon records but no transcript
    // record at all (it would otherwise read as empty).
    bool Next(GffRecordStream& records, GffTranscript& transcript);

    // The line of the transcript record Next returned last.
    int64_t TranscriptLine() const { return transcriptLine_; }

    // For a piece of a file that holds a transcript record elsewhere: exon
    // records without one are then no sign of a file without any.
    void TranscriptSeenElsewhere() { anyTranscript_ = true; }

private:
    int64_t transcriptLine_ = 0;
    std::vector<int64_t> childLines_;  // reused from transcript to transcript
    std::vector<GffRecord> spare_;     // records of earlier transcripts, for their memory
    bool anyTranscript_ = false;
    bool skippedExon_ = false;
};

class GffTranscriptReader : public Utility::QueryBase<GffTranscript>, private GffRecordStream
{
public:
    using GffRecordStream::GffRecordStream;

    // See GffTranscriptGrouper::Next.
    bool GetNext(GffTranscript& transcript) override;

    // The line of the transcript record GetNext returned last, counted as
    // GffRecordStream::LineNumber counts.
    int64_t TranscriptLine() const { return grouper_.TranscriptLine(); }

    using GffRecordStream::Origin;

private:
    GffTranscriptGrouper grouper_;
};

class GffGeneReader : public Utility::QueryBase<GffGene>, private GffRecordStream
{
public:
    using GffRecordStream::GffRecordStream;

    // Throws GffRecordException when a gene fails validation, and
    // GffFileException when the input does not begin with a gene record.
    bool GetNext(GffGene& gene) override;

private:
    int64_t geneLine_ = 0;
    // Lines of the gene's transcripts and their children, in that order,
    // and where each transcript's own line stands in that list.
    std::vector<int64_t> recordLines_;
    std::vector<std::size_t> transcriptAt_;
};

class GffTranscriptReader2 : public Utility::QueryBase<Isoform>, private GffRecordStream
{
public:
    using GffRecordStream::GffRecordStream;

    // As GffTranscriptReader, and also throws when a transcript has no exon
    // records (see MakeIsoform).
    bool GetNext(Isoform& isoform) override;

    // See GffTranscriptGrouper::TranscriptSeenElsewhere.
    void TranscriptSeenElsewhere() { grouper_.TranscriptSeenElsewhere(); }

private:
    GffTranscriptGrouper grouper_;
    GffTranscript transcript_;
};

}  // namespace Transcript
}  // namespace Helvix
