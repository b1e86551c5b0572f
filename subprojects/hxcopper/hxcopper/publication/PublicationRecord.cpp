/*
 * Turns a publication's moves into the text kept in a journal and reads such text back, judging
 * how much of it can be relied on. Writing goes from Text, which lays down the steps and seals
 * them with a byte count and checksum, to OutcomeLine, whose fixed length lets the outcome be
 * overwritten where OutcomeOffset points. Reading goes through a Reader used once: it takes the
 * text line by line, hands each line's fields to the step for its kind, and collects into one
 * Reading. That Reading starts as Cut, becomes Damaged at the first broken rule, and becomes Whole
 * only after both the end line and the outcome line check out.
 */
#include <hxcopper/publication/FolderLocks.h>
#include <hxcopper/publication/PublicationRecord.h>
#include <hxcopper/utility/StringUtils.h>
#include <hxcopper/utility/TextParsing.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

namespace Helvix {
namespace Utility {
namespace {

// Part of the bytes the end line counts and hashes. Reading skips it without comparing its
// wording, but each of its lines must start with '#': RunJournal::Read finds the start of a record
// by that character.
constexpr std::string_view Header =
    "# tarsel: the moves of a run into the folders below. Should the run stop before their "
    "outcome is done, the next tarsel run of this account into any of them finishes its "
    "moves.\n"
    "# run <id> | folder <n> <real path> <device:inode> | scratch <n> <name> <identity> | "
    "output <n> <name> <earlier file's kept name, - where none stood> <its identity> "
    "<temporary: the new file> <its identity> | end <bytes before it> <checksum> | outcome "
    "open|earlier|new|done <check> (which set stands). An identity is "
    "device:inode:size:mtime:birth time.\n";

// "outcome\t" + a word padded to 7 + "\t" + 16 hex digits + "\n".
constexpr std::size_t OutcomeSize = 8 + 7 + 1 + 16 + 1;
// Each character escaped, and the letter it is written with after "\".
constexpr std::pair<char, char> Escapes[] = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}};

std::uint64_t Fnv1a64(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        // Without the cast a byte above 0x7f would be sign-extended where char is signed, flipping
        // the upper bits of the hash and making the checksum depend on the platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Padded with zeros, so 255 gives 00000000000000ff: the outcome line's length depends on this
// fixed width. Readers compare the text itself, so capitals or missing zeros count as a mismatch.
std::string Hex16(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, value);
    return text;
}

bool LettersOrDigits(std::string_view text, std::size_t count)
{
    return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// A name the publication may give an output: one within its folder, none
// of the names runs reserve.
bool OutputName(std::string_view name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return false;
    return !FolderLocks::IsReservedName(name);
}

// Whether name is output followed by infix and six letters or digits, as
// the publication names kept files and temporaries.
bool NamedBeside(std::string_view name, std::string_view output, std::string_view infix)
{
    // The length is compared first, which keeps both substr calls in range. With output "out.o"
    // and infix ".tmp.", the name must have 5 + 5 + 6 = 16 characters, as "out.o.tmp.a1B2c3" has.
    return name.size() == output.size() + infix.size() + 6 && name.starts_with(output) &&
           name.substr(output.size(), infix.size()) == infix &&
           LettersOrDigits(name.substr(output.size() + infix.size()), 6);
}

// Each word is padded to seven characters, so that one outcome can overwrite another without
// moving a byte. The padding counts as part of the word, both in the check value and when it is
// read back.
std::string_view OutcomeWord(PublicationRecord::Outcome outcome)
{
    switch (outcome) {
        case PublicationRecord::Outcome::Earlier:
            return "earlier";
        case PublicationRecord::Outcome::New:
            return "new    ";
        case PublicationRecord::Outcome::Done:
            return "done   ";
        default:
            return "open   ";
    }
}

// The checksum of the end line that text (a record, its end line last or
// followed by its outcome line) holds.
std::string_view ChecksumOf(std::string_view text)
{
    // Searching for the tab and newline around "end" cannot hit a name, since EscapedName leaves
    // neither in one. The result is a view into text, and is empty where no end line stands.
    const std::size_t end = text.rfind("\nend\t");
    if (end == std::string_view::npos) return {};
    std::string_view line = text.substr(end + 1);
    line = line.substr(0, line.find('\n'));
    const std::size_t tab = line.rfind('\t');
    return tab == std::string_view::npos ? std::string_view{} : line.substr(tab + 1);
}

// Hashing the record's checksum together with the padded word ties the two: an outcome line taken
// from another record, or a new word beside the old check value, is refused by EndLine.
std::string OutcomeCheck(std::string_view checksum, std::string_view word)
{
    return Hex16(Fnv1a64(std::string{checksum} + "\t" + std::string{word}));
}

// Reads a record line by line; each kind of line has a step of its own.
class Reader
{
public:
    explicit Reader(std::string_view text) : text_{text} {}

    // Running out of complete lines is no error: the state stays Cut and the steps read so far are
    // returned. The result is moved out, so a Reader serves for one call.
    PublicationRecord::Reading Read()
    {
        // Looked for in the whole text before any line is read, so that it is found after the end
        // line too. The position reported counts from 1.
        if (const std::size_t nul = text_.find('\0'); nul != std::string_view::npos)
            return Damaged("a NUL byte at byte " + std::to_string(nul + 1));
        while (at_ < text_.size() && !done_) {
            const std::size_t newline = text_.find('\n', at_);
            // A line cut short: the record was cut while it was written.
            if (newline == std::string_view::npos) break;
            // EndLine depends on both positions: start_ is where the current line begins, and at_,
            // already moved on, is where the outcome line should begin.
            start_ = at_;
            const std::string_view line = text_.substr(at_, newline - at_);
            at_ = newline + 1;
            where_ = "line " + std::to_string(++number_);
            if (line.find('\r') != std::string_view::npos)
                return Damaged(where_ + " holds a carriage return (CR LF line ends?)");
            // Comments are accepted only ahead of the run line, yet they count towards the line
            // numbers, the byte count and the checksum.
            if (line.starts_with('#')) {
                if (!record_.run.empty()) return Damaged(where_ + " is a comment among the steps");
                continue;
            }
            if (!Step(SplitViews(line, '\t'))) return std::move(reading_);
        }
        return std::move(reading_);
    }

private:
    // False once the reading is damaged.
    bool Step(const std::vector<std::string_view>& fields)
    {
        const std::string_view kind = fields[0];
        if (kind == "run") return RunLine(fields);
        if (record_.run.empty()) return Fail(where_ + " comes before the run line");
        if (kind == "folder") return FolderLine(fields);
        if (kind == "scratch") return ScratchLine(fields);
        if (kind == "output") return OutputLine(fields);
        if (kind == "end") return EndLine(fields);
        return Fail(where_ + " is not a line of a record");
    }

    bool RunLine(const std::vector<std::string_view>& fields)
    {
        // Named by its journal's twelve letters or digits (sixteen hex
        // digits before runs were).
        const std::string_view id = fields.size() == 2 ? fields[1] : std::string_view{};
        const bool letters = LettersOrDigits(id, 12);
        const bool hex = id.size() == 16 && id.find_first_not_of("0123456789abcdef") == id.npos;
        if (!record_.run.empty() || !(letters || hex)) {
            return Fail(where_ + " is not the run line a record begins with");
        }
        record_.run = fields[1];
        return true;
    }

    bool FolderLine(const std::vector<std::string_view>& fields)
    {
        const bool four = fields.size() == 4;
        // Folders must be numbered without gaps and in order: after two folder lines only 3 is
        // accepted. So folder n sits at index n - 1, which is what FolderNumber relies on.
        const auto n = four ? DecimalAtMost(fields[1], record_.folders.size() + 1) : std::nullopt;
        const auto path = four ? UnescapedName(fields[2]) : std::nullopt;
        if (!n || *n != record_.folders.size() + 1 || !path || !path->starts_with('/'))
            return Fail(where_ + " is not a folder line of a record");
        const auto id = InodeFrom(fields[3]);
        if (!id) return Fail(where_ + ": the folder's device:inode does not fit its type");
        record_.folders.push_back({*path, *id});
        return true;
    }

    bool ScratchLine(const std::vector<std::string_view>& fields)
    {
        const bool four = fields.size() == 4;
        const auto n = four ? FolderNumber(fields[1]) : std::nullopt;
        const auto name = four ? UnescapedName(fields[2]) : std::nullopt;
        if (!n || !name) return Fail(where_ + " is not a scratch line of a record");
        // The prefix is tested first, as substr would throw on a name shorter than it.
        if (!name->starts_with(FolderLocks::ScratchPrefix) ||
            !LettersOrDigits(std::string_view{*name}.substr(FolderLocks::ScratchPrefix.size()),
                             6)) {
            return Fail(where_ + " names " + Quoted(*name) +
                        ", which is no scratch folder a run makes");
        }
        const auto id = IdentityFrom(fields[3]);
        if (!id) return Fail(where_ + ": an identity that does not fit its type");
        if (!Once(*n, *name)) return false;
        record_.scratch.push_back({*n, *name, *id});
        return true;
    }

    bool OutputLine(const std::vector<std::string_view>& fields)
    {
        const bool seven = fields.size() == 7;
        const auto n = seven ? FolderNumber(fields[1]) : std::nullopt;
        const auto output = seven ? UnescapedName(fields[2]) : std::nullopt;
        const auto kept = seven ? UnescapedName(fields[3]) : std::nullopt;
        const auto temporary = seven ? UnescapedName(fields[5]) : std::nullopt;
        if (!n || !output || !kept || !temporary)
            return Fail(where_ + " is not an output line of a record");
        // "-" cannot be mistaken for a real kept name, which has to carry the output's name, the
        // infix and six more characters.
        PublicationRecord::Move move{*n, *output,    *kept == "-" ? std::string{} : *kept,
                                     {}, *temporary, {}};
        if (!OutputName(move.output) ||
            !NamedBeside(move.temporary, move.output, FolderLocks::TemporaryInfix) ||
            (!move.kept.empty() &&
             !NamedBeside(move.kept, move.output, FolderLocks::EarlierInfix))) {
            return Fail(where_ + " names files the publication never makes");
        }
        // The kept name and the earlier identity must agree: without a kept name only "-" is
        // accepted, giving an empty identity, and with one the field must read as an identity.
        const auto earlier =
            move.kept.empty()
                ? (fields[4] == "-" ? std::optional<RecordedId>{RecordedId{}} : std::nullopt)
                : IdentityFrom(fields[4]);
        const auto fresh = IdentityFrom(fields[6]);
        if (!earlier || !fresh) return Fail(where_ + ": an identity that does not fit its type");
        // All three names are claimed together with the scratch folders' names, so a temporary of
        // one move cannot be the output of another in the same folder. The move is added only
        // after this, so even a Cut record lists checked moves alone.
        for (const std::string* name : {&move.output, &move.kept, &move.temporary}) {
            if (!Once(move.folder, *name)) return false;
        }
        move.earlier = *earlier;
        move.fresh = *fresh;
        record_.moves.push_back(std::move(move));
        return true;
    }

    // The end line, and the outcome line that is all that may follow it.
    bool EndLine(const std::vector<std::string_view>& fields)
    {
        if (fields.size() != 3) return Fail(where_ + " is not the end line of a record");
        // A count that cannot be read is an empty optional, which differs from start_ and so is
        // refused as well. Both count from the record's first byte, not the journal's: with 900
        // bytes before this line, it must say 900.
        if (DecimalAtMost(fields[1], std::numeric_limits<std::uint32_t>::max()) != start_) {
            return Fail("its end line counts " + VisibleText(fields[1]) +
                        " bytes before it, where " + std::to_string(start_) + " stand");
        }
        if (fields[2] != Hex16(Fnv1a64(text_.substr(0, start_))))
            return Fail("its checksum does not match what it holds");
        if (record_.folders.empty() || record_.moves.empty())
            return Fail("it names no folder or no move");
        // Ends the loop in Read, since what follows is handled here. The state is still Cut until
        // the outcome line has been accepted.
        done_ = true;
        const std::string_view rest = text_.substr(at_);
        // The outcome line was being written with the rest.
        if (rest.size() < OutcomeSize && rest.find('\n') == std::string_view::npos) return true;
        // The test above lets through only a rest that has a newline or at least OutcomeSize
        // bytes, so it is not empty and size() - 1 cannot wrap around.
        const std::vector<std::string_view> outcome =
            SplitViews(rest.substr(0, rest.size() - 1), '\t');
        // The exact size also rules out anything after the outcome line, which is why the record
        // has to be the last thing in its journal.
        if (rest.size() != OutcomeSize || !rest.ends_with('\n') || outcome.size() != 3 ||
            outcome[0] != "outcome") {
            return Fail("what follows its end line is not its outcome line");
        }
        using Outcome = PublicationRecord::Outcome;
        std::optional<Outcome> decided;
        for (const Outcome known : {Outcome::Open, Outcome::Earlier, Outcome::New, Outcome::Done}) {
            if (outcome[1] == OutcomeWord(known)) decided = known;
        }
        if (!decided || outcome[2] != OutcomeCheck(fields[2], outcome[1]))
            return Fail("its outcome line is not one a run wrote");
        record_.outcome = *decided;
        reading_.state = PublicationRecord::State::Whole;
        return true;
    }

    // Turns the number written, from 1, into an index from 0: with three folders read, "2" gives
    // 1, while "0" and "4" give none. Only folders already read count, so folder lines must
    // precede the lines that refer to them.
    std::optional<std::size_t> FolderNumber(std::string_view field) const
    {
        const auto n = DecimalAtMost(field, record_.folders.size());
        if (!n || *n == 0) return {};
        return static_cast<std::size_t>(*n - 1);
    }

    // Every name in its folder once: a second step on one name would act on
    // what the first left.
    bool Once(std::size_t folder, const std::string& name)
    {
        // Empty stands for a move with no earlier file, and several moves in one folder may have
        // that.
        if (name.empty()) return true;
        if (std::find(names_.begin(), names_.end(), std::pair{folder, name}) == names_.end()) {
            names_.emplace_back(folder, name);
            return true;
        }
        return Fail(where_ + " names " + Quoted(name) + " again");
    }

    // Returns false so that a step can end with it directly. What was read before the problem
    // stays in the record.
    bool Fail(std::string problem)
    {
        reading_.state = PublicationRecord::State::Damaged;
        reading_.problem = std::move(problem);
        return false;
    }

    PublicationRecord::Reading Damaged(std::string problem)
    {
        Fail(std::move(problem));
        return std::move(reading_);
    }

    std::string_view text_;
    PublicationRecord::Reading reading_;
    // Bound to this object's own reading_, so a copied Reader would still write into the one it
    // was copied from.
    PublicationRecord& record_ = reading_.record;
    std::size_t at_ = 0;
    std::size_t start_ = 0;
    std::size_t number_ = 0;
    std::string where_;
    bool done_ = false;
    std::vector<std::pair<std::size_t, std::string>> names_;
};

}  // namespace

// Leaves no raw tab or newline in a name, which is what allows records to be split at those
// characters. The backslash is escaped too, so the result can be turned back without ambiguity.
std::string EscapedName(std::string_view name)
{
    std::string out;
    for (const char c : name) {
        const auto* escape = std::find_if(std::begin(Escapes), std::end(Escapes),
                                          [c](const auto& pair) { return pair.first == c; });
        if (escape == std::end(Escapes)) {
            out += c;
        } else {
            out += '\\';
            out += escape->second;
        }
    }
    return out;
}

// Pairs are consumed from the left, so two backslashes followed by t give one backslash and a
// plain t, not a tab. Empty text gives an empty name rather than none, so callers must check for
// that themselves.
std::optional<std::string> UnescapedName(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return {};
        const char letter = text[i];
        const auto* escape =
            std::find_if(std::begin(Escapes), std::end(Escapes),
                         [letter](const auto& pair) { return pair.second == letter; });
        if (escape == std::end(Escapes)) return {};
        out += escape->first;
    }
    return out;
}

std::string PublicationRecord::Text() const
{
    std::string text{Header};
    text += "run\t" + run + "\n";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        text += "folder\t" + std::to_string(i + 1) + "\t" + EscapedName(folders[i].path) + "\t" +
                InodeText(folders[i].id) + "\n";
    }
    for (const Scratch& folder : scratch) {
        text += "scratch\t" + std::to_string(folder.folder + 1) + "\t" + EscapedName(folder.name) +
                "\t" + IdentityText(folder.id) + "\n";
    }
    for (const Move& move : moves) {
        text += "output\t" + std::to_string(move.folder + 1) + "\t" + EscapedName(move.output) +
                "\t" + (move.kept.empty() ? "-" : EscapedName(move.kept)) + "\t" +
                IdentityText(move.earlier) + "\t" + EscapedName(move.temporary) + "\t" +
                IdentityText(move.fresh) + "\n";
    }
    // Taken before the end line is added. The checksum on the next line covers the same bytes, as
    // its argument is evaluated before text grows.
    const std::size_t bytes = text.size();
    text += "end\t" + std::to_string(bytes) + "\t" + Hex16(Fnv1a64(text)) + "\n";
    // The end line must already be in text here, since OutcomeLine takes the checksum from it.
    return text + OutcomeLine(text, outcome);
}

// Accepts the text with or without an outcome line at its end, and gives a line of the same length
// for each outcome.
std::string PublicationRecord::OutcomeLine(std::string_view text, Outcome outcome)
{
    const std::string_view word = OutcomeWord(outcome);
    return "outcome\t" + std::string{word} + "\t" + OutcomeCheck(ChecksumOf(text), word) + "\n";
}

// Meant for text that ends in its outcome line: 1000 bytes give 1000 - 33 = 967. The offset counts
// from the record's start, so the record's own position in the journal has to be added to write
// there.
std::size_t PublicationRecord::OutcomeOffset(std::string_view text)
{
    return text.size() < OutcomeSize ? 0 : text.size() - OutcomeSize;
}

// The Reading holds its own copies of the names, so text need not outlive the call.
PublicationRecord::Reading PublicationRecord::Read(std::string_view text)
{
    return Reader{text}.Read();
}

}  // namespace Utility
}  // namespace Helvix
