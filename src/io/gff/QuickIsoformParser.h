#pragma once

// Isoforms made from views of GTF or GFF lines, for readers that take many
// transcripts at once: the record reader makes a record of strings of every
// line and swaps it into place, which was most of the reading. Anything out
// of the ordinary (a line or a transcript the record reader would refuse, a
// blank line) stops it, and the caller reads the same text with the record
// reader, which says what it says of it. What it accepts gives the isoforms
// that reader gives.

#include "io/gff/GffRecord.h"
#include "io/gff/Isoform.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Helvix {
namespace Transcript {

class QuickIsoformParser
{
public:
    explicit QuickIsoformParser(GffGeneNameRequired geneNameRequired)
        : geneNameRequired_{geneNameRequired}
    {}

    // One line without its newline; the isoform it completes, if any, is
    // appended to `done`. False when the record reader must read the text.
    bool Add(std::string_view line, std::vector<Isoform>& done);
    // At the end of the text: completes the last transcript. False as above,
    // and when the text held no transcript at all.
    bool Finish(std::vector<Isoform>& done);

private:
    bool Close(std::vector<Isoform>& done);
    // An exon line of the open transcript that differs from the last one
    // only in its two coordinates; false when it does not (it is then read
    // whole).
    bool AddLikeLastExon(std::string_view raw);
    bool AddExon(int32_t start, int32_t end);
    void RememberExonLine(std::string_view raw);

    GffGeneNameRequired geneNameRequired_;
    GffLineView line_;
    GffAttributeMemo memo_;
    // The last exon line of the open transcript, when its attribute column
    // is the transcript's (as in collapsed long-read isoforms): its text before
    // the start column and from the tab after the end column. Only the two
    // numbers between them then need reading in the exon lines that follow.
    std::string exonHead_;
    std::string exonTail_;
    bool exonShape_ = false;
    Isoform isoform_;
    // Gathered here, then copied at their size: growing each isoform's own
    // list was an allocation per doubling.
    std::vector<std::pair<int32_t, int32_t>> exons_;
    int64_t length_ = 0;
    bool open_ = false;  // a transcript takes the lines that follow
    bool anyTranscript_ = false;
};

}  // namespace Transcript
}  // namespace Helvix
