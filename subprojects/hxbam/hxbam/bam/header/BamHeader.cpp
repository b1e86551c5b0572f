/*
 * Keeps a SAM header as parsed entries, filled from text by FromSamText or piece by piece by the
 * setters, and written back by ToSam in a fixed section order. The state sits behind a shared
 * pointer and setters write straight into it, so objects that hold the same pointer see each
 * other's changes until DeepCopy separates them. Two lookup structures, for sequence names and
 * program IDs, have to change together with the lists they describe. Merging checks versions and
 * sequence lists first and changes the header only afterwards.
 */
#include <hxbam/bam/header/BamFormatVersion.h>
#include <hxbam/bam/header/BamHeader.h>
#include <hxbam/bam/header/SamHeaderField.h>
#include <hxcopper/utility/HashMaps.h>

#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>

namespace Helvix {
namespace BAM {

// The state behind a BamHeader. sequenceIndex has exactly one entry per element of sequences, and
// programIds one per element of programs; code that changes a list must change its partner too.
struct BamHeaderPrivate
{
    // This and the next two strings are empty when the header gave no value; ToSam puts in
    // defaults when writing and does not store them.
    std::string version;
    std::string hxVersion;
    std::string sortOrder;
    // Keyed by ID, so read groups are listed and written in ID order, not in the order they were
    // added.
    std::map<std::string, ReadGroupInfo> readGroups;
    std::vector<ProgramInfo> programs;
    std::vector<std::string> comments;
    // The position in this list is the reference ID that records use, so the order must be kept.
    std::vector<SequenceInfo> sequences;
    // Each sequence's name with its position in sequences; hashed, since
    // nothing walks it in order and draft assemblies bring many names.
    Utility::unordered_flat_map<std::string, int32_t> sequenceIndex;
    // The IDs of programs.
    std::set<std::string> programIds;
};

namespace {

// What a merge does with a program whose ID is taken.
enum class TakenProgramId
{
    // Chosen by the AddProgram method: the newcomer gets a free ID and both entries stay.
    RENAME,
    // Chosen by operator+=: the entry already present wins, even if the other fields differ.
    DROP,
};

// The one place where programs are appended, which keeps programIds in step with the list and the
// IDs unique.
void AddProgram(BamHeaderPrivate& d, ProgramInfo program, TakenProgramId taken)
{
    std::string id = program.Id();
    if (d.programIds.contains(id)) {
        if (taken == TakenProgramId::DROP) return;
        // Candidates are always made from the ID itself: P, P, P gives P,
        // P.1, P.2, never P.1.1.
        for (uint64_t n = 1;; ++n) {
            // With P and P.1 present, another P tries P.1, finds it taken and becomes P.2. The
            // loop ends because the set of taken IDs is finite.
            std::string candidate = id + "." + std::to_string(n);
            if (!d.programIds.contains(candidate)) {
                id = std::move(candidate);
                break;
            }
        }
        program.Id(id);
    }
    d.programIds.insert(std::move(id));
    d.programs.push_back(std::move(program));
}

[[noreturn]] void ThrowDuplicateSequence(const std::string& name)
{
    throw std::runtime_error{
        "[hxbam] BAM header ERROR: duplicate sequence name (records address references by "
        "position, so every @SQ must name another sequence): " +
        name};
}

// Bounds check shared by the lookups by position: with three sequences, 0 to 2 are accepted. The
// reference returned points into the list and must not be kept across a change to it.
const SequenceInfo& SequenceAt(const BamHeaderPrivate& d, int32_t id)
{
    if (id < 0 || static_cast<uint64_t>(id) >= d.sequences.size()) {
        // The size is made signed before 1 is taken off, so an empty list reports "0 to -1" and
        // not a huge wrapped number.
        throw std::out_of_range{"[hxbam] BAM header ERROR: sequence position " +
                                std::to_string(id) + " outside 0 to " +
                                std::to_string(static_cast<int64_t>(d.sequences.size()) - 1)};
    }
    return d.sequences[static_cast<std::size_t>(id)];
}

// The version a header declares, refused when older than the minimum.
BamFormatVersion CheckedHxVersion(const std::string& text)
{
    // Text that is no version throws here, before the comparison. Against the minimum of 3.0.1,
    // 3.0.0 is refused and 3.0.1 accepted.
    const BamFormatVersion version{text};
    if (version < BamFormatVersion::Minimum) {
        throw std::runtime_error{"[hxbam] BAM header ERROR: invalid Helvix BAM version number (" +
                                 version.ToString() +
                                 ") is older than the minimum supported version (" +
                                 BamFormatVersion::Minimum.ToString() + ")"};
    }
    return version;
}

}  // namespace

BamHeader::BamHeader() : d_{std::make_shared<BamHeaderPrivate>()} {}

BamHeader::BamHeader(std::shared_ptr<BamHeaderPrivate> d) : d_{std::move(d)} {}

// Merges from left to right, so the first header's versions stay, and its entries win where IDs
// clash. A single header is just copied, without the version check that operator+= makes.
BamHeader::BamHeader(const std::vector<BamHeader>& headers)
{
    if (headers.empty())
        throw std::runtime_error{"[hxbam] BAM header merging ERROR: no input headers provided"};
    // The deep copy gives the result its own state; without it the merges below would write into
    // the caller's first header.
    d_ = headers.front().DeepCopy().d_;
    for (std::size_t i = 1; i < headers.size(); ++i)
        *this += headers[i];
}

// Reads the text line by line and hands each known line type to the matching Add or Set method, so
// their rules hold here too: a repeated @SQ name throws, a repeated @RG ID keeps the first, a
// repeated @PG ID is renamed. Other lines are ignored.
BamHeader BamHeader::FromSamText(const std::string& text)
{
    BamHeader header;
    // Draft assemblies bring hundreds of thousands of @SQ lines; growing the
    // list one reallocation at a time moved every entry about twice.
    std::size_t sequenceLines = text.starts_with("@SQ") ? 1 : 0;
    // The leading newline ties the match to a line start; the first line has none and was counted
    // above. The count only sizes the reservations, so it need not be exact.
    for (std::size_t at = text.find("\n@SQ"); at != std::string::npos;
         at = text.find("\n@SQ", at + 1))
        ++sequenceLines;
    header.d_->sequences.reserve(sequenceLines);
    header.d_->sequenceIndex.reserve(sequenceLines);
    std::string_view rest{text};
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a newline, end is npos and substr takes all that is left, so an unterminated
        // last line is still read.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // A useful line has a three-character code, a tab and at least one more character. This
        // also keeps substr(4) below within the line.
        if (line.size() < 5) continue;

        const std::string_view code = line.substr(0, 3);
        if (code == "@HD") {
            ForEachSamHeaderField(line, [&](std::string_view tag, std::string_view value) {
                if (tag == "VN") {
                    header.SetVersion(std::string{value});
                } else if (tag == "SO") {
                    header.SetSortOrder(std::string{value});
                } else if (tag == "hx") {
                    // Throws when the version cannot be parsed or is older than the minimum, which
                    // ends the reading of the whole header.
                    header.SetHxVersion(std::string{value});
                }
            });
        } else if (code == "@SQ") {
            header.AddSequence(SequenceInfo::FromSam(std::string{line}));
        } else if (code == "@RG") {
            header.AddReadGroup(ReadGroupInfo::FromSam(std::string{line}));
        } else if (code == "@PG") {
            header.AddProgram(ProgramInfo::FromSam(std::string{line}));
        } else if (code == "@CO") {
            // Skips the code and the tab and keeps the rest as it is, further tabs included.
            header.AddComment(std::string{line.substr(4)});
        }
    }
    return header;
}

// Copies the state itself, not the pointer, so later changes to either header do not show in the
// other.
BamHeader BamHeader::DeepCopy() const { return BamHeader{std::make_shared<BamHeaderPrivate>(*d_)}; }

bool BamHeader::Empty() const
{
    // Tells whether anything was stored, not whether ToSam gives text: an empty header still
    // writes an @HD line.
    return d_->version.empty() && d_->hxVersion.empty() && d_->sortOrder.empty() &&
           d_->sequences.empty() && d_->readGroups.empty() && d_->programs.empty() &&
           d_->comments.empty();
}

// Writes @HD, @SQ, @RG, @PG and @CO lines in that order, each ended by a newline. A newly made
// header gives VN 1.6, SO unknown and hx 5.0.0, while its getters go on returning empty strings.
std::string BamHeader::ToSam() const
{
    std::string text{"@HD"};
    AppendSamTag(text, "VN", d_->version.empty() ? std::string{"1.6"} : d_->version);
    AppendSamTag(text, "SO", d_->sortOrder.empty() ? std::string{"unknown"} : d_->sortOrder);
    AppendSamTag(text, "hx",
                 d_->hxVersion.empty() ? BamFormatVersion::Current.ToString() : d_->hxVersion);
    text += '\n';
    // Kept in list order, since a changed order would make records point at other references.
    for (const SequenceInfo& sequence : d_->sequences) {
        text += sequence.ToSam();
        text += '\n';
    }
    for (const auto& [id, readGroup] : d_->readGroups) {
        text += readGroup.ToSam();
        text += '\n';
    }
    for (const ProgramInfo& program : d_->programs) {
        text += program.ToSam();
        text += '\n';
    }
    for (const std::string& comment : d_->comments) {
        // A comment is the rest of its line, tabs and all.
        CheckSamHeaderText(comment, "comment", true);
        text += "@CO\t";
        text += comment;
        text += '\n';
    }
    return text;
}

std::string BamHeader::Version() const { return d_->version; }

BamHeader& BamHeader::SetVersion(std::string version)
{
    d_->version = std::move(version);
    return *this;
}

std::string BamHeader::HxVersion() const { return d_->hxVersion; }

BamHeader& BamHeader::SetHxVersion(std::string version)
{
    // Called only for its exception: a refused version leaves the old one in place. Empty text is
    // refused as well, so this method cannot clear the version.
    CheckedHxVersion(version);
    // The text is stored as given, not in its parsed form: "5.1" stays "5.1".
    d_->hxVersion = std::move(version);
    return *this;
}

std::string BamHeader::SortOrder() const { return d_->sortOrder; }

BamHeader& BamHeader::SetSortOrder(std::string order)
{
    d_->sortOrder = std::move(order);
    return *this;
}

std::vector<std::string> BamHeader::Comments() const { return d_->comments; }

BamHeader& BamHeader::SetComments(std::vector<std::string> comments)
{
    d_->comments = std::move(comments);
    return *this;
}

BamHeader& BamHeader::AddComment(std::string comment)
{
    // Nothing is checked here; unsuitable text is met only when ToSam runs its check on each
    // comment.
    d_->comments.push_back(std::move(comment));
    return *this;
}

BamHeader& BamHeader::ClearComments()
{
    d_->comments.clear();
    return *this;
}

std::vector<ProgramInfo> BamHeader::Programs() const { return d_->programs; }

BamHeader& BamHeader::SetPrograms(const std::vector<ProgramInfo>& programs)
{
    // Cleared first, so IDs of the old programs do not count as taken; an ID repeated within the
    // new list is still renamed.
    ClearPrograms();
    for (const ProgramInfo& program : programs)
        AddProgram(program);
    return *this;
}

BamHeader& BamHeader::AddProgram(ProgramInfo program)
{
    // The qualification is needed because the member function of the same name hides the free one.
    BAM::AddProgram(*d_, std::move(program), TakenProgramId::RENAME);
    return *this;
}

BamHeader& BamHeader::ClearPrograms()
{
    d_->programs.clear();
    // If the IDs stayed behind, a program added again later would be renamed although its ID is
    // free.
    d_->programIds.clear();
    return *this;
}

bool BamHeader::HasProgram(const std::string& id) const
{
    for (const ProgramInfo& program : d_->programs)
        if (program.Id() == id) return true;
    return false;
}

ProgramInfo BamHeader::Program(const std::string& id) const
{
    // IDs are unique in the list, so the first match is the only one.
    for (const ProgramInfo& program : d_->programs)
        if (program.Id() == id) return program;
    throw std::runtime_error{"[hxbam] BAM header ERROR: program ID not found: " + id};
}

std::vector<std::string> BamHeader::ProgramIds() const
{
    std::vector<std::string> ids;
    ids.reserve(d_->programs.size());
    for (const ProgramInfo& program : d_->programs)
        ids.push_back(program.Id());
    return ids;
}

std::vector<ReadGroupInfo> BamHeader::ReadGroups() const
{
    std::vector<ReadGroupInfo> readGroups;
    readGroups.reserve(d_->readGroups.size());
    for (const auto& [id, readGroup] : d_->readGroups)
        readGroups.push_back(readGroup);
    return readGroups;
}

BamHeader& BamHeader::SetReadGroups(const std::vector<ReadGroupInfo>& readGroups)
{
    ClearReadGroups();
    // Of several read groups with the same ID, the first in the list is kept.
    for (const ReadGroupInfo& readGroup : readGroups)
        AddReadGroup(readGroup);
    return *this;
}

BamHeader& BamHeader::AddReadGroup(ReadGroupInfo readGroup)
{
    // The ID is taken out before the read group is moved from in the next statement.
    std::string id = readGroup.Id();
    // try_emplace does nothing when the ID is present, so the stored read group is neither
    // replaced nor reported as a clash.
    d_->readGroups.try_emplace(std::move(id), std::move(readGroup));
    return *this;
}

BamHeader& BamHeader::ClearReadGroups()
{
    d_->readGroups.clear();
    return *this;
}

// Matches the exact ID only, so it can be false for a barcoded ID that FindReadGroup resolves
// through its base ID.
bool BamHeader::HasReadGroup(const std::string& id) const { return d_->readGroups.contains(id); }

ReadGroupInfo BamHeader::ReadGroup(const std::string& id) const
{
    if (const auto* found = FindReadGroup(id)) return *found;
    throw std::runtime_error{"[hxbam] BAM header ERROR: read group ID not found: " + id};
}

// Tries the full ID first, so a header entry that has the suffix wins over its base entry. The
// pointer leads into the map: adding read groups leaves it valid, clearing them does not. Null
// means neither form was found.
const ReadGroupInfo* BamHeader::FindReadGroup(const std::string& id) const
{
    if (const auto found = d_->readGroups.find(id); found != d_->readGroups.end())
        return &found->second;
    // A barcoded ID carries a suffix that a header may leave off.
    if (const std::size_t slash = id.find('/'); slash != std::string::npos) {
        // The cut is at the first slash: "abc/0--1" falls back to "abc", and "a/b/c" tries "a" but
        // not "a/b".
        if (const auto found = d_->readGroups.find(id.substr(0, slash));
            found != d_->readGroups.end())
            return &found->second;
    }
    return nullptr;
}

std::vector<std::string> BamHeader::ReadGroupIds() const
{
    std::vector<std::string> ids;
    ids.reserve(d_->readGroups.size());
    for (const auto& [id, readGroup] : d_->readGroups)
        ids.push_back(id);
    return ids;
}

// Returns a copy of the whole list, which is costly for a large header; NumSequences and the
// lookups by position or name avoid it.
std::vector<SequenceInfo> BamHeader::Sequences() const { return d_->sequences; }

BamHeader& BamHeader::SetSequences(const std::vector<SequenceInfo>& sequences)
{
    // The new index is built apart from the stored one, so a duplicate name throws while the
    // header still has its old sequences.
    Utility::unordered_flat_map<std::string, int32_t> index;
    index.reserve(sequences.size());
    for (const SequenceInfo& sequence : sequences) {
        // The size before insertion is the position of this sequence: 0 for the first, 1 for the
        // second.
        const auto position = static_cast<int32_t>(index.size());
        if (!index.emplace(sequence.Name(), position).second)
            ThrowDuplicateSequence(sequence.Name());
    }
    d_->sequences = sequences;
    d_->sequenceIndex = std::move(index);
    return *this;
}

BamHeader& BamHeader::AddSequence(SequenceInfo sequence)
{
    // Positions are int32_t, so the list must stop growing before a position could no longer be
    // represented.
    if (d_->sequences.size() >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        throw std::runtime_error{"[hxbam] BAM header ERROR: too many sequences"};
    const auto position = static_cast<int32_t>(d_->sequences.size());
    // Inserting the name first makes a duplicate throw before the list grows, and reads the name
    // before the sequence is moved from.
    if (!d_->sequenceIndex.emplace(sequence.Name(), position).second)
        ThrowDuplicateSequence(sequence.Name());
    d_->sequences.push_back(std::move(sequence));
    return *this;
}

BamHeader& BamHeader::ClearSequences()
{
    d_->sequences.clear();
    // Left filled, the index would point to positions that no longer exist and refuse the same
    // names later.
    d_->sequenceIndex.clear();
    return *this;
}

bool BamHeader::HasSequence(const std::string& name) const
{
    return d_->sequenceIndex.contains(name);
}

uint64_t BamHeader::NumSequences() const { return d_->sequences.size(); }

SequenceInfo BamHeader::Sequence(int32_t id) const { return SequenceAt(*d_, id); }

SequenceInfo BamHeader::Sequence(const std::string& name) const
{
    const auto found = d_->sequenceIndex.find(name);
    // An unknown name gives a default entry here, while SequenceId throws for it; a caller that
    // must tell the cases apart can ask HasSequence.
    if (found == d_->sequenceIndex.end()) return SequenceInfo{};
    return d_->sequences[static_cast<std::size_t>(found->second)];
}

int32_t BamHeader::SequenceId(const std::string& name) const
{
    const auto found = d_->sequenceIndex.find(name);
    if (found == d_->sequenceIndex.end())
        throw std::runtime_error{"[hxbam] BAM header ERROR: sequence name not found: " + name};
    return found->second;
}

std::string BamHeader::SequenceName(int32_t id) const { return SequenceAt(*d_, id).Name(); }

std::string BamHeader::SequenceLength(int32_t id) const { return SequenceAt(*d_, id).Length(); }

std::vector<std::string> BamHeader::SequenceNames() const
{
    std::vector<std::string> names;
    names.reserve(d_->sequences.size());
    for (const SequenceInfo& sequence : d_->sequences)
        names.push_back(sequence.Name());
    return names;
}

// Adds the other header's read groups, programs and comments and settles the sort order. The
// versions and the sequence list stay those of this header.
BamHeader& BamHeader::operator+=(const BamHeader& other)
{
    // Everything is decided before anything changes, so a merge that fails
    // leaves this header as it was.
    const BamHeaderPrivate& o = *other.d_;
    // Two "coordinate" headers stay "coordinate"; "coordinate" with "queryname" becomes "unknown".
    std::string sortOrder = d_->sortOrder == o.sortOrder ? d_->sortOrder : std::string{"unknown"};

    // Versions are only checked against the minimum, not against each
    // other; one that is no version at all (a BAM file written by other
    // software has none) ends the merge with its own error.
    bool compatible = BamFormatVersion{d_->hxVersion} >= BamFormatVersion::Minimum;
    // The other version is parsed only if this one passed, so with this one too old the error is
    // about compatibility even when the other is no version.
    if (compatible) compatible = BamFormatVersion{o.hxVersion} >= BamFormatVersion::Minimum;
    // Sequence lists must be equal, order included, only when the merged order is "coordinate",
    // which sorts by position in that list.
    const bool sameSequences = sortOrder != "coordinate" || d_->sequences == o.sequences;
    if (!compatible || !sameSequences) {
        std::string message{"[hxbam] BAM header ERROR: could not merge headers:\n"};
        if (!compatible) {
            message += "  incompatible Helvix BAM versions (@HD:hx) : (" + d_->hxVersion + ", " +
                       o.hxVersion + ")\n";
        }
        if (!sameSequences) message += "  mismatched sequence lists (@SQ entries)\n";
        throw std::runtime_error{message};
    }

    // Copies first: the other header may be this one.
    const std::map<std::string, ReadGroupInfo> readGroups = o.readGroups;
    const std::vector<ProgramInfo> programs = o.programs;
    const std::vector<std::string> comments = o.comments;
    d_->sortOrder = std::move(sortOrder);
    for (const auto& [id, readGroup] : readGroups)
        d_->readGroups.try_emplace(id, readGroup);
    for (const ProgramInfo& program : programs)
        BAM::AddProgram(*d_, program, TakenProgramId::DROP);
    d_->comments.insert(d_->comments.end(), comments.begin(), comments.end());
    return *this;
}

BamHeader BamHeader::operator+(const BamHeader& other) const
{
    // Works on a separate state, so neither operand changes.
    BamHeader result = DeepCopy();
    result += other;
    return result;
}

// How a file is read is left to readHeader, so this code depends on no file class. The order of
// the names decides which header comes first in the merge, and so whose versions are kept.
BamHeader MergeBamHeaderFiles(const std::vector<std::string>& filenames,
                              const std::function<BamHeader(const std::string&)>& readHeader)
{
    if (filenames.empty())
        throw std::runtime_error{"[hxbam] BAM header merging ERROR: no input filenames provided"};
    // Every file is read before the first merge, so a file that cannot be
    // read ends the work before any merging.
    std::vector<BamHeader> headers;
    headers.reserve(filenames.size());
    for (const std::string& filename : filenames)
        headers.push_back(readHeader(filename));
    return BamHeader{headers};
}

}  // namespace BAM
}  // namespace Helvix
