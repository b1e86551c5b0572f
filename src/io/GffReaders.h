#pragma once

// Pull readers of GFF3/GTF files: records, transcripts (a transcript record
// and the records after it), genes (a gene record and its transcripts) and
// isoforms. Grouping follows the order of lines and the feature-type sets,
// never the Parent or ID attributes. Leading "##" lines are the header.

#include "io/GffRecord.h"
#include "io/Isoform.h"

#include <hxbam/QueryBase.h>

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace Helvix {
namespace Transcript {

class GffReader : public Utility::QueryBase<GffRecord>
{
public:
    // Opens the file as plain text. Throws GffFileException when it cannot
    // be opened or holds nothing after its header lines.
    GffReader(const std::string& fileName, GffGeneNameRequired geneNameRequired);
    // Reads the caller's stream from its current position; the caller keeps
    // the stream alive.
    GffReader(std::istream& in, GffGeneNameRequired geneNameRequired);

    bool GetNext(GffRecord& record) override;

    // The file name, or empty when reading a caller's stream.
    const std::string& FileName() const { return fileName_; }

private:
    void ReadHeader();

    std::string fileName_;
    std::unique_ptr<std::ifstream> file_;
    std::istream* in_;
    std::string pending_;
    GffGeneNameRequired geneNameRequired_;
};

class GffTranscriptReader : public Utility::QueryBase<GffTranscript>
{
public:
    GffTranscriptReader(const std::string& fileName, GffGeneNameRequired geneNameRequired);
    GffTranscriptReader(std::istream& in, GffGeneNameRequired geneNameRequired);

    // Throws GffRecordException when a transcript fails validation, and
    // GffFileException when the input has exon records but no transcript
    // record at all (it would otherwise read as empty).
    bool GetNext(GffTranscript& transcript) override;

private:
    std::unique_ptr<GffReader> reader_;
    std::optional<GffRecord> lookAhead_;
    bool anyTranscript_ = false;
    bool skippedExon_ = false;
};

class GffGeneReader : public Utility::QueryBase<GffGene>
{
public:
    GffGeneReader(const std::string& fileName, GffGeneNameRequired geneNameRequired);
    GffGeneReader(std::istream& in, GffGeneNameRequired geneNameRequired);

    // Throws GffRecordException when a gene fails validation, and
    // GffFileException when the input does not begin with a gene record.
    bool GetNext(GffGene& gene) override;

private:
    std::unique_ptr<GffReader> reader_;
    std::optional<GffRecord> lookAhead_;
};

class GffTranscriptReader2 : public Utility::QueryBase<Isoform>
{
public:
    GffTranscriptReader2(const std::string& fileName, GffGeneNameRequired geneNameRequired);
    GffTranscriptReader2(std::istream& in, GffGeneNameRequired geneNameRequired);

    // Also throws when a transcript has no exon records (see MakeIsoform).
    bool GetNext(Isoform& isoform) override;

private:
    std::unique_ptr<GffTranscriptReader> reader_;
    GffTranscript transcript_;
};

// The first problem of a transcript or gene, or nothing when it is valid.
std::optional<std::string> ValidateTranscript(const GffTranscript& transcript);
std::optional<std::string> ValidateGene(const GffGene& gene);

}  // namespace Transcript
}  // namespace Helvix
