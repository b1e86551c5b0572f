/*
 * Builds reads and cuts them down to a window. ClipToQuery works in query coordinates: it has
 * ClipCigarToQuery turn them into an offset, then changes the read in place through
 * ClipReadFields. SubRead works in positions of the bases and returns a new read, leaving the old
 * one as it was. Both run CheckWindow on a series before Window copies from it.
 */
#include "Read.h"

#include <bitset>
#include <ostream>
#include <stdexcept>
#include <utility>

namespace Helvix {
namespace Data {
namespace {

// Absent kinetics pass, but kinetics that are present and empty fail for a read with bases. Id and
// Seq must already be set, since the count and the message use them.
void CheckLength(const Read& read, const std::optional<Frames>& frames, const char* feature)
{
    if (frames && frames->Data().size() != read.NumBases()) {
        throw std::invalid_argument{
            "[hxcopper] read (name=" + read.Name() + ") ERROR: features " + feature +
            "/seq are of mismatched length: " + std::to_string(frames->Data().size()) + " vs " +
            std::to_string(read.NumBases())};
    }
}

// [offset, offset + count) of a series, which must hold it.
template <typename Series>
void CheckWindow(const Series& series, std::size_t offset, std::size_t count, const char* what)
{
    // The offset is tested first so that the subtraction cannot wrap, and subtracting avoids a sum
    // that could overflow. With 10 values and offset 4, a count of 6 passes and a count of 7
    // throws.
    if (!series.empty() && (offset > series.size() || count > series.size() - offset)) {
        throw std::out_of_range{std::string{"[hxcopper] read ERROR: the "} + what + " hold " +
                                std::to_string(series.size()) + " values, not the window [" +
                                std::to_string(offset) + ", " + std::to_string(offset + count) +
                                ")"};
    }
}

// Copies through the iterator-pair constructor, so it serves QualityValues as well as frame data.
// It checks nothing itself: offset + count must not exceed the size of the series.
template <typename Series>
Series Window(const Series& series, std::size_t offset, std::size_t count)
{
    const auto first = series.begin() + static_cast<std::ptrdiff_t>(offset);
    return Series(first, first + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

// seq is copied into the delegated call, not moved: braced arguments are evaluated left to right,
// so a move would empty it before seq.size() is read for the query end.
Read::Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr)
    : Read{name, seq, std::move(qualities), 0, static_cast<std::int32_t>(seq.size()), snr}
{}

Read::Read(const std::string& name, std::string seq, QualityValues qualities, std::int32_t qStart,
           std::int32_t qEnd, SNR snr)
    : Id{name}
    , Seq{std::move(seq)}
    , Qualities{std::move(qualities)}
    , QueryStart{qStart}
    , QueryEnd{qEnd}
    , SignalToNoise{snr}
{}

Read::Read(const std::string& name, std::string seq, QualityValues qualities, std::int32_t qStart,
           std::int32_t qEnd, SNR snr, Frames pw, Frames ipd)
    : Read{name, std::move(seq), std::move(qualities), qStart, qEnd, snr}
{
    PulseWidth = std::move(pw);
    IPD = std::move(ipd);
}

Read::Read(ReadId id, std::string seq, std::optional<Frames> pw, std::optional<Frames> ipd,
           LocalContextFlags flags, Data::ReadAccuracy accuracy, SNR snr, std::string model)
    : Id{std::move(id)}
    , Seq{std::move(seq)}
    , PulseWidth{std::move(pw)}
    , IPD{std::move(ipd)}
    , Flags{flags}
    , ReadAccuracy{accuracy}
    , SignalToNoise{snr}
    , Model{std::move(model)}
    , FullLength{IsFullLength(flags)}
{
    // The parameter id has been moved from by now, so the range is read from the member.
    if (Id.QueryInterval) {
        QueryStart = Id.QueryInterval->Start();
        QueryEnd = Id.QueryInterval->End();
    }
    CheckLength(*this, PulseWidth, "PW");
    CheckLength(*this, IPD, "IPD");
}

void Read::ClipToQuery(std::int32_t start, std::int32_t end)
{
    if (start <= QueryStart && QueryEnd <= end) return;
    QueryClipRequest request;
    request.OldQueryStart = QueryStart;
    request.OldQueryEnd = QueryEnd;
    request.TargetQueryStart = start;
    request.TargetQueryEnd = end;
    request.OldReferenceStart = -1;
    request.IsMapped = false;
    const auto result = ClipCigarToQuery(request);
    ClipReadFields(*this, result, start, end);
}

void ClipReadFields(Read& read, const CigarClipResult& result, std::int32_t queryStart,
                    std::int32_t queryEnd)
{
    // Both values are cast to an unsigned type below, where a negative one would become a huge
    // offset or count. Equal ends are allowed and keep nothing.
    if (queryEnd < queryStart || result.ClipOffset < 0) {
        throw std::out_of_range{"[hxcopper] read ERROR: cannot keep the query range [" +
                                std::to_string(queryStart) + ", " + std::to_string(queryEnd) + ")"};
    }
    // With a ClipOffset of 20 and the query range [120, 150), count is 30 and positions 20 to 49
    // of each series are kept.
    const auto offset = static_cast<std::size_t>(result.ClipOffset);
    const auto count = static_cast<std::size_t>(queryEnd - queryStart);
    // Every series is checked before any is cut, so a bad window changes
    // nothing.
    CheckWindow(read.Seq, offset, count, "bases");
    CheckWindow(read.Qualities, offset, count, "qualities");
    if (read.PulseWidth) CheckWindow(read.PulseWidth->Data(), offset, count, "pulse widths");
    if (read.IPD) CheckWindow(read.IPD->Data(), offset, count, "inter-pulse durations");

    if (!read.Seq.empty()) read.Seq = read.Seq.substr(offset, count);
    if (!read.Qualities.empty()) read.Qualities = Window(read.Qualities, offset, count);
    // The new bounds are those the clip result reports, not the arguments. Id is left alone, so
    // Name() gives the same name as before the cut.
    read.QueryStart = result.QueryStart;
    read.QueryEnd = result.QueryEnd;
    for (auto* frames : {&read.PulseWidth, &read.IPD}) {
        if (*frames && !(*frames)->Data().empty()) {
            (*frames)->SetData(Window((*frames)->Data(), offset, count));
        }
    }
}

Read SubRead(const Read& read, std::int32_t start, std::int32_t end)
{
    // Sign and order are tested before end is cast, so the cast never sees a negative number. Both
    // bounds count from the first base, whatever QueryStart is.
    if (start < 0 || end < start || static_cast<std::size_t>(end) > read.NumBases()) {
        throw std::out_of_range{"[hxcopper] read (name=" + read.Name() + ") ERROR: window [" +
                                std::to_string(start) + ", " + std::to_string(end) +
                                ") lies outside its " + std::to_string(read.NumBases()) + " bases"};
    }
    const auto offset = static_cast<std::size_t>(start);
    const auto count = static_cast<std::size_t>(end - start);
    const auto cut = [&](const std::optional<Frames>& frames) -> std::optional<Frames> {
        if (!frames) return std::nullopt;
        CheckWindow(frames->Data(), offset, count, "kinetics");
        return Frames{Window(frames->Data(), offset, count)};
    };
    CheckWindow(read.Qualities, offset, count, "qualities");
    // This constructor takes the query range from the id, so the new read carries the id's whole
    // range, or -1 without one, and not the window's.
    Read sub{read.Id,
             read.Seq.substr(offset, count),
             cut(read.PulseWidth),
             cut(read.IPD),
             read.Flags,
             read.ReadAccuracy,
             read.SignalToNoise,
             read.Model};
    if (!read.Qualities.empty()) sub.Qualities = Window(read.Qualities, offset, count);
    return sub;
}

// Gives one read per interval in the given order, also for overlapping or repeated intervals. If
// SubRead refuses one, its exception ends the call and no reads are returned.
std::vector<Read> SubReads(const Read& read, const std::vector<Interval>& intervals)
{
    std::vector<Read> reads;
    reads.reserve(intervals.size());
    for (const auto& interval : intervals) {
        reads.push_back(SubRead(read, interval.Start(), interval.End()));
    }
    return reads;
}

std::ostream& operator<<(std::ostream& out, const Read& read)
{
    out << std::boolalpha << "Read(Id=" << read.Id << ", Seq=" << read.Seq << ", PulseWidth=";
    if (read.PulseWidth) {
        out << *read.PulseWidth;
    } else {
        out << "None";
    }
    out << ", Qualities=" << read.Qualities << ", IPD=";
    if (read.IPD) {
        out << *read.IPD;
    } else {
        out << "None";
    }
    // Flags print as eight binary digits, so a value of 3 shows as 00000011.
    out << ", QueryStart=" << read.QueryStart << ", QueryEnd=" << read.QueryEnd
        << ", Flags=" << std::bitset<8>{read.Flags}
        << ", ReadAccuracy=" << static_cast<double>(read.ReadAccuracy.Value())
        << ", SignalToNoise=" << read.SignalToNoise << ", Model=" << read.Model
        << ", FullLength=" << read.FullLength << ')';
    return out;
}

}  // namespace Data
}  // namespace Helvix
