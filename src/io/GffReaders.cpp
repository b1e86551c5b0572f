/*
 * Turns annotation text into records, transcripts, genes and isoforms, one line at a time, through
 * readers stacked on each other. GffReader skips the header and parses one line per call. The
 * transcript and gene readers must read one record too far to learn where a group ends, and keep
 * that record in lookAhead_ for the next call. A finished group is validated before it is handed
 * out. At the end of input the stacked readers drop their inner reader, and its absence makes
 * later calls return false.
 */
#include "io/GffReaders.h"

#include <cerrno>

namespace Helvix {
namespace Transcript {

namespace {

// Reads the next record into the slot; an empty slot means end of input.
bool ReadInto(GffReader& reader, std::optional<GffRecord>& slot)
{
    // A slot whose record was moved out still counts as filled, so its object is used again; only
    // a new or reset slot needs one constructed.
    if (!slot) {
        slot.emplace();
    }
    if (!reader.GetNext(*slot)) {
        slot.reset();
        return false;
    }
    return true;
}

std::string InFile(const std::string& fileName)
{
    return fileName.empty() ? std::string{} : " in file " + fileName;
}

}  // namespace

GffReader::GffReader(const std::string& fileName, GffGeneNameRequired geneNameRequired)
    : fileName_{fileName}, geneNameRequired_{geneNameRequired}
{
    // Cleared so that the reason given for a failure cannot stem from an earlier call. A file that
    // does not open is noticed in ReadHeader(), where the first getline fails.
    errno = 0;
    file_ = std::make_unique<std::ifstream>(fileName);
    in_ = file_.get();
    ReadHeader();
}

GffReader::GffReader(std::istream& in, GffGeneNameRequired geneNameRequired)
    : in_{&in}, geneNameRequired_{geneNameRequired}
{
    errno = 0;
    ReadHeader();
}

void GffReader::ReadHeader()
{
    // The first line without "##" already belongs to the body, so it stays in pending_ for
    // GetNext(). Input that ends before such a line, an empty file included, throws.
    while (true) {
        if (!std::getline(*in_, pending_)) {
            throw GffFileException{ErrnoText()};
        }
        if (!(pending_.size() >= 2 && pending_[0] == '#' && pending_[1] == '#')) {
            return;
        }
    }
}

bool GffReader::GetNext(GffRecord& record)
{
    // An empty pending line counts as none, which passes over one blank
    // line right after the header.
    if (pending_.empty() && !std::getline(*in_, pending_)) {
        // A failed read is no end of input: the records after it would be
        // missing without a word.
        if (in_->bad()) {
            throw GffFileException{"could not read" + (fileName_.empty() ? std::string{} : " file " + fileName_) +
                                   ": " + ErrnoText()};
        }
        return false;
    }
    record = GffRecord::ParseLine(pending_, geneNameRequired_);
    // Empty marks the line as used, so that the next call fetches another; without this the same
    // record would come again.
    pending_.clear();
    return true;
}

GffTranscriptReader::GffTranscriptReader(const std::string& fileName,
                                         GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffReader>(fileName, geneNameRequired)}
{}

GffTranscriptReader::GffTranscriptReader(std::istream& in, GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffReader>(in, geneNameRequired)}
{}

bool GffTranscriptReader::GetNext(GffTranscript& transcript)
{
    // Emptied before anything can return false, so the caller never sees the previous transcript
    // again at the end of input.
    transcript.record = GffRecord{};
    transcript.children.clear();
    if (!reader_) {
        return false;
    }
    if (!lookAhead_ && !ReadInto(*reader_, lookAhead_)) {
        reader_.reset();
        return false;
    }
    // Passes over what stands before the next transcript, including a gene record that ended the
    // previous one. Exons met here are only remembered: they become an error if the input ends
    // without a single transcript.
    while (!TranscriptTypes.contains(lookAhead_->type)) {
        skippedExon_ = skippedExon_ || ExonTypes.contains(lookAhead_->type);
        if (!ReadInto(*reader_, lookAhead_)) {
            // Copied because the name belongs to the reader destroyed on the next line.
            const std::string fileName = reader_->FileName();
            reader_.reset();
            // Without this, an annotation of exon lines alone would load as
            // empty and every isoform would look novel.
            if (!anyTranscript_ && skippedExon_) {
                throw GffFileException{
                    "no transcript records were found" + InFile(fileName) +
                    ": exon records must follow a transcript or mRNA record"};
            }
            return false;
        }
    }
    anyTranscript_ = true;
    transcript.record = std::move(*lookAhead_);

    // Given the records transcript, exon, exon, gene, transcript, this loop takes both exons and
    // stops with the gene in lookAhead_. The next call skips that gene and starts at the second
    // transcript.
    while (true) {
        if (!ReadInto(*reader_, lookAhead_)) {
            // The transcript in hand is still validated and returned; it is the following call
            // that reports the end.
            reader_.reset();
            break;
        }
        if (TranscriptTypes.contains(lookAhead_->type) || GeneTypes.contains(lookAhead_->type)) {
            break;
        }
        transcript.children.push_back(std::move(*lookAhead_));
    }
    if (auto problem = ValidateTranscript(transcript)) {
        throw GffRecordException{*problem, FormatGffLine(transcript.record)};
    }
    return true;
}

GffGeneReader::GffGeneReader(const std::string& fileName, GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffReader>(fileName, geneNameRequired)}
{}

GffGeneReader::GffGeneReader(std::istream& in, GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffReader>(in, geneNameRequired)}
{}

bool GffGeneReader::GetNext(GffGene& gene)
{
    gene.record = GffRecord{};
    gene.transcripts.clear();
    if (!reader_) {
        return false;
    }
    // Empty only on the first call. Later it holds the gene that ended the previous group, so the
    // type needs checking just once.
    if (!lookAhead_) {
        if (!ReadInto(*reader_, lookAhead_)) {
            reader_.reset();
            return false;
        }
        // Taking a transcript for the gene would drop its exons and report
        // the whole file as empty.
        if (!GeneTypes.contains(lookAhead_->type)) {
            const std::string type = lookAhead_->type;
            const std::string fileName = reader_->FileName();
            reader_.reset();
            throw GffFileException{"a gene-level file must begin with a gene record, found a " + type +
                                   " record first" + InFile(fileName)};
        }
    }
    gene.record = std::move(*lookAhead_);

    bool more = true;
    while (true) {
        if (!ReadInto(*reader_, lookAhead_)) {
            reader_.reset();
            break;
        }
        if (GeneTypes.contains(lookAhead_->type)) {
            more = false;
            break;
        }
        if (TranscriptTypes.contains(lookAhead_->type)) {
            // Records that follow, if neither gene nor transcript, join the latest transcript
            // whatever id they carry. Nothing is matched by id here; ValidateGene() rejects a
            // child whose transcript id differs.
            gene.transcripts.push_back(GffTranscript{std::move(*lookAhead_), {}});
        } else if (!gene.transcripts.empty()) {
            gene.transcripts.back().children.push_back(std::move(*lookAhead_));
        }
        // Records between a gene and its first transcript belong to none.
    }
    if (auto problem = ValidateGene(gene)) {
        throw GffRecordException{*problem, FormatGffLine(gene.record)};
    }
    return more || GeneTypes.contains(gene.record.type);
}

GffTranscriptReader2::GffTranscriptReader2(const std::string& fileName,
                                           GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffTranscriptReader>(fileName, geneNameRequired)}
{}

GffTranscriptReader2::GffTranscriptReader2(std::istream& in, GffGeneNameRequired geneNameRequired)
    : reader_{std::make_unique<GffTranscriptReader>(in, geneNameRequired)}
{}

bool GffTranscriptReader2::GetNext(Isoform& isoform)
{
    isoform = Isoform{};
    if (!reader_) {
        return false;
    }
    if (!reader_->GetNext(transcript_)) {
        reader_.reset();
        return false;
    }
    // transcript_ may be left moved-from, because the inner reader resets its record and children
    // at the start of each call.
    isoform = MakeIsoform(std::move(transcript_));
    return true;
}

// Stops at the first problem, the transcript's own range before its children. A start equal to the
// end passes. For a transcript from 100 to 200, a child from 150 to 200 passes, while one from 150
// to 201 is reported with "(201 > 200)".
std::optional<std::string> ValidateTranscript(const GffTranscript& transcript)
{
    const GffRecord& t = transcript.record;
    if (t.start < 1) {
        return "transcript start (" + std::to_string(t.start) + ") must be >= 1";
    }
    if (t.end < t.start) {
        return "transcript start (" + std::to_string(t.start) + ") must be <= transcript end (" +
               std::to_string(t.end) + ")";
    }
    for (const auto& child : transcript.children) {
        // Built only on failure: this loop runs for every child of every transcript.
        auto prefix = [&child] { return "transcript has a child " + child.type + " record that "; };
        if (child.transcriptId != t.transcriptId) {
            return prefix() + "does not match the transcript id (" + child.transcriptId +
                   " != " + t.transcriptId + ")";
        }
        if (child.start < t.start) {
            return prefix() + "starts before the transcript start (" + std::to_string(child.start) +
                   " < " + std::to_string(t.start) + ")";
        }
        if (child.end > t.end) {
            return prefix() + "ends after the transcript end (" + std::to_string(child.end) + " > " +
                   std::to_string(t.end) + ")";
        }
    }
    return std::nullopt;
}

// Children are not compared with the gene directly: ValidateTranscript() holds them within their
// transcript, and the transcript is held within the gene here. A child's problem comes back with
// the gene's prefix in front of the transcript's text.
std::optional<std::string> ValidateGene(const GffGene& gene)
{
    const GffRecord& g = gene.record;
    if (g.start < 1) {
        return "gene start (" + std::to_string(g.start) + ") must be >= 1";
    }
    if (g.end < g.start) {
        return "gene start (" + std::to_string(g.start) + ") must be <= gene end (" +
               std::to_string(g.end) + ")";
    }
    for (const auto& transcript : gene.transcripts) {
        const GffRecord& t = transcript.record;
        if (t.start < g.start) {
            return "gene has a child transcript that starts before the gene start (" +
                   std::to_string(t.start) + " < " + std::to_string(g.start) + ")";
        }
        if (t.end > g.end) {
            return "gene has a child transcript that ends after the gene end (" +
                   std::to_string(t.end) + " > " + std::to_string(g.end) + ")";
        }
        if (auto problem = ValidateTranscript(transcript)) {
            return "gene has a child transcript with error: " + *problem;
        }
    }
    return std::nullopt;
}

}  // namespace Transcript
}  // namespace Helvix
