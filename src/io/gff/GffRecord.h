#pragma once

// One line of a GFF3 or GTF file, the transcript and gene groupings the
// readers build from such lines, and the two exceptions every GFF operation
// raises for bad input.

#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {

// Whether gene, transcript and exon records must carry a gene_name attribute.
// Reference annotations and gene-level files need it; isoform files do not.
enum class GffGeneNameRequired : int32_t
{
    YES = 0,
    NO = 1
};

// Feature-type names, compared byte for byte. They decide which records need
// which attributes, how records group into transcripts and genes, and which
// children become exons. Defined here, so that every file including this
// header has them initialised before its own statics may use them.
inline const std::set<std::string> GeneTypes{"gene", "protein_coding_gene"};
inline const std::set<std::string> TranscriptTypes{"transcript", "mRNA"};
inline const std::set<std::string> ExonTypes{"exon"};

// Which of the type sets above a record's type is in; the readers group
// records by it, once per record instead of a set search per question.
enum class GffFeatureKind : uint8_t
{
    OTHER,
    GENE,
    TRANSCRIPT,
    EXON
};

// The kind of a feature type: a name of one of the sets above, or OTHER.
GffFeatureKind FeatureKindOf(std::string_view type);

struct GffRecord
{
    std::string seqid;
    std::string source;
    std::string type;
    int32_t start = 0;  // 1-based, as in the file
    int32_t end = 0;    // 1-based, inclusive
    std::optional<float> score;
    // True for every strand other than "+": "-", "." and "?" classify as minus.
    bool minus = false;
    std::optional<std::string> frame;
    std::string attributes;  // column 9 exactly as read
    std::string geneId;
    std::string transcriptId;
    std::string geneName;
    // The strand column as read when it was neither "+" nor "-" (for example
    // "." or "?"), so that writing the record back does not turn an
    // unstranded record into a minus-strand one. Empty otherwise.
    std::string strandText;
    // Set from type by the parsers; a record built by hand keeps OTHER.
    GffFeatureKind kind = GffFeatureKind::OTHER;

    // Field by field: the readers swap records for every line they group,
    // and a whole-record std::swap moved every string three times.
    friend void swap(GffRecord& a, GffRecord& b) noexcept
    {
        using std::swap;
        swap(a.seqid, b.seqid);
        swap(a.source, b.source);
        swap(a.type, b.type);
        swap(a.start, b.start);
        swap(a.end, b.end);
        swap(a.score, b.score);
        swap(a.minus, b.minus);
        swap(a.frame, b.frame);
        swap(a.attributes, b.attributes);
        swap(a.geneId, b.geneId);
        swap(a.transcriptId, b.transcriptId);
        swap(a.geneName, b.geneName);
        swap(a.strandText, b.strandText);
        swap(a.kind, b.kind);
    }

    // Trims and parses one line. Format errors, including a start, end or
    // score that is not a number or does not fit, raise GffRecordException.
    static GffRecord FromLine(std::string line, GffGeneNameRequired geneNameRequired);
    // The same without taking a copy of the line; the readers use it so that
    // their line buffer keeps its capacity from line to line.
    static GffRecord ParseLine(std::string_view line, GffGeneNameRequired geneNameRequired);
    // The same into `record`, whose strings keep their memory: a reader
    // reuses one record from line to line. After a failure the record's
    // fields mean nothing.
    static void ParseLine(std::string_view line, GffGeneNameRequired geneNameRequired,
                          GffRecord& record);
};

// One line parsed in place: views into the line, for readers that take a
// few fields of many lines. ParseGffLineView checks and fails exactly as
// GffRecord::ParseLine does (ParseLine is this plus copies into strings).
struct GffLineView
{
    std::string_view seqid;
    std::string_view source;
    std::string_view type;
    int32_t start = 0;
    int32_t end = 0;
    std::optional<float> score;
    bool minus = false;
    std::string_view strandText;  // as GffRecord::strandText
    std::string_view frame;       // empty for "."
    std::string_view attributes;
    std::string_view geneId;
    std::string_view transcriptId;
    std::string_view geneName;
    GffFeatureKind kind = GffFeatureKind::OTHER;
};
void ParseGffLineView(std::string_view line, GffGeneNameRequired geneNameRequired,
                      GffLineView& view);

// A coordinate of one to nine plain digits into `value`, as the line
// parsers read one at once; false for any other text (which they read the
// general way).
bool ReadPlainCoordinate(std::string_view text, int32_t& value);

// What a reader of many lines keeps of the last transcript line's attribute
// column: the exons after it repeat that column, or add pieces to its end
// (an exon number), so a line whose column begins with the same text takes
// the ids read there and reads only what follows.
struct GffAttributeMemo
{
    std::string text;
    // Where each id's value lies in text (gene_id, transcript_id, gene_name);
    // an empty length for an id the text lacks.
    std::array<std::pair<std::size_t, std::size_t>, 3> ids{};
};
// The same, remembering transcript lines' attributes in `memo`: the view is
// exactly what the plain form gives.
void ParseGffLineView(std::string_view line, GffGeneNameRequired geneNameRequired,
                      GffLineView& view, GffAttributeMemo& memo);

struct GffTranscript
{
    GffRecord record;
    std::vector<GffRecord> children;
};

struct GffGene
{
    GffRecord record;
    std::vector<GffTranscript> transcripts;
};

// The GFF line of a record, without a newline.
std::string FormatGffLine(const GffRecord& record);

// A GFF input that cannot be read at all.
class GffFileException : public std::exception
{
public:
    explicit GffFileException(const std::string& reason);
    const char* what() const noexcept override;
    // Names the file, just before the closing documentation line.
    void AddLocation(const std::string& fileName);

private:
    std::string message_;
};

// A record that is malformed or fails validation; names the record's text.
class GffRecordException : public std::exception
{
public:
    GffRecordException(const std::string& reason, const std::string& record);
    const char* what() const noexcept override;

    // Adds where the record stands, just before the closing documentation
    // line: the file (when known) and the 1-based line (when above zero).
    void AddLocation(const std::string& fileName, int64_t line);

private:
    std::string message_;
};

}  // namespace Transcript
}  // namespace Helvix
