// A fuzz target over the reader of a run's journal and of the record of
// moves appended to it, by which a run finishes another's stopped moves:
// the file it reads may have been cut, damaged or edited by anyone with the
// account's rights, so any text has to read without fault, and whatever
// reads as usable has to be a record the finisher can act on safely. Each
// input is read as a record and as a journal, as it is and sealed again
// (checksum and outcome check made anew, as an account editing its own
// record could), so that edits get past the checksum to the checks of the
// steps themselves.

#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/publication/RunJournal.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

using Helvix::Utility::PublicationRecord;
using Helvix::Utility::RecordedId;
using Helvix::Utility::RunJournal;

namespace {

using State = PublicationRecord::State;

// The text with what is not printable escaped, so that a failing input can
// be seen and written back.
std::string Visible(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// A broken invariant is a fault: said with the text that broke it, then
// the process aborts, which libFuzzer and the replay both report.
void Require(bool holds, const char* what, std::string_view text)
{
    if (holds) return;
    std::fprintf(stderr, "publication record fuzz: %s\n--- the text read ---\n%s\n--- end ---\n",
                 what, Visible(text).c_str());
    std::abort();
}

std::uint64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The text's steps (every line before its end line, or the whole text
// where it has none) sealed again: an end line counting their bytes with
// their checksum, and an outcome line checked against it.
std::string Resealed(std::string steps, PublicationRecord::Outcome outcome)
{
    if (const std::size_t end = steps.find("\nend\t"); end != std::string::npos)
        steps.resize(end + 1);
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(Fnv1a64(steps)));
    const std::string text = steps + "end\t" + std::to_string(steps.size()) + "\t" + sum + "\n";
    return text + PublicationRecord::OutcomeLine(text, outcome);
}

bool SameRecord(const PublicationRecord& a, const PublicationRecord& b)
{
    if (a.run != b.run || a.outcome != b.outcome || a.folders.size() != b.folders.size() ||
        a.scratch.size() != b.scratch.size() || a.moves.size() != b.moves.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.folders.size(); ++i) {
        if (a.folders[i].path != b.folders[i].path || a.folders[i].id != b.folders[i].id)
            return false;
    }
    for (std::size_t i = 0; i < a.scratch.size(); ++i) {
        const auto& x = a.scratch[i];
        const auto& y = b.scratch[i];
        if (x.folder != y.folder || x.name != y.name || x.id != y.id) return false;
    }
    for (std::size_t i = 0; i < a.moves.size(); ++i) {
        const auto& x = a.moves[i];
        const auto& y = b.moves[i];
        if (x.folder != y.folder || x.output != y.output || x.kept != y.kept ||
            x.earlier != y.earlier || x.temporary != y.temporary || x.fresh != y.fresh) {
            return false;
        }
    }
    return true;
}

// What every reading of any text has to hold.
void CheckReading(std::string_view text)
{
    const PublicationRecord::Reading read = PublicationRecord::Read(text);
    if (read.state == State::Damaged) {
        Require(!read.problem.empty(), "a damaged reading without its problem", text);
        return;
    }
    Require(read.problem.empty(), "a problem told of a record not damaged", text);
    const PublicationRecord& record = read.record;
    // Every name once in its folder: a second step on one name would act
    // on what the first left.
    std::set<std::pair<std::size_t, std::string>> names;
    for (const auto& scratch : record.scratch) {
        Require(scratch.folder < record.folders.size(), "a scratch folder past the folders", text);
        Require(names.insert({scratch.folder, scratch.name}).second, "a scratch name given twice",
                text);
    }
    for (const auto& move : record.moves) {
        Require(move.folder < record.folders.size(), "a move into a folder past the folders", text);
        Require(!move.output.empty() && !move.temporary.empty(),
                "a move without its output or temporary", text);
        Require(move.kept.empty() == !move.earlier.known,
                "an earlier file's identity without its kept name, or the other way", text);
        Require(move.fresh.known, "a new file without its identity", text);
        for (const std::string* name : {&move.output, &move.kept, &move.temporary}) {
            if (!name->empty()) {
                Require(names.insert({move.folder, *name}).second, "a name given twice", text);
            }
        }
    }
    if (read.state != State::Whole) return;
    Require(!record.folders.empty() && !record.moves.empty(),
            "a whole record without folders or moves", text);
    // Written again, a whole record reads back whole as the same record,
    // and cut anywhere it reads as cut.
    const std::string again = record.Text();
    const PublicationRecord::Reading reread = PublicationRecord::Read(again);
    Require(reread.state == State::Whole, "a whole record's own text does not read whole", again);
    Require(SameRecord(reread.record, record), "a whole record's own text reads as another", text);
    for (const std::size_t cut : {again.size() / 3, again.size() / 2, again.size() - 1}) {
        Require(PublicationRecord::Read(std::string_view{again}.substr(0, cut)).state == State::Cut,
                "a whole record's text cut short does not read as cut", again);
    }
}

// What every reading of any text as a journal has to hold: every name it
// lists is one within its folder, and the record it holds reads as the
// record reader reads that part alone.
void CheckJournal(std::string_view text)
{
    const RunJournal::Reading read = RunJournal::Read(text);
    for (const auto& [kind, name] : read.things) {
        Require(!name.empty() && name != "." && name != ".." &&
                    name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "a listed name that is no name within its folder", text);
    }
    for (const auto& [name, identity] : read.identities) {
        Require(name.find('/') == std::string::npos && identity.find(':') != std::string::npos,
                "an identity line read as something else", text);
    }
    if (read.recordAt == std::string::npos) return;
    Require(read.recordAt < text.size(), "a record found past the journal's end", text);
    const PublicationRecord::Reading alone = PublicationRecord::Read(text.substr(read.recordAt));
    Require(alone.state == read.record.state && SameRecord(alone.record, read.record.record),
            "the journal's record reads otherwise than the record alone", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckReading(text);
    CheckJournal(text);
    // The outcome line resealed as any of those a run writes, chosen by the
    // input, so that each is met without reading every input four times;
    // and appended to what a journal lists, as a run writes it.
    static constexpr PublicationRecord::Outcome kOutcomes[] = {
        PublicationRecord::Outcome::Open, PublicationRecord::Outcome::Earlier,
        PublicationRecord::Outcome::New, PublicationRecord::Outcome::Done};
    const std::string resealed = Resealed(text, kOutcomes[size % 4]);
    CheckReading(resealed);
    CheckJournal("f a.tmp.AbCdEf\n= 1:2 a.tmp.AbCdEf\nfolder /elsewhere\n" + resealed);
    return 0;
}
