#pragma once

// The record of a publication's moves, by which the next run finishes a run
// stopped in the middle of them (SIGKILL, a crash, an abort), as the next
// opener of a database rolls back a journal its crashed writer left: how it
// reads as text. PublicationJournal appends it to the run's journal
// (RunJournal) in every folder the publication moves into, the whole
// record in each; StoppedRuns follows it. Plain text, one line a step,
// fields apart by tabs (a tab, newline, carriage return or backslash in a
// name written as \t, \n, \r, \\), so that `cat` reads it:
//   run <id>                  which run wrote it (its journal's name)
//   folder <n> <path> <dev:ino>
//                             every folder the run moves into, numbered
//                             from 1: its real path and identity
//   scratch <n> <name> <identity>
//                             the run's scratch folder in folder n
//   output <n> <name> <kept> <identity> <temporary> <identity>
//                             one a move, in order: the output in folder
//                             n, the name its earlier file is kept under
//                             while the moves run ("-" where nothing
//                             stood) and that file's identity (FileIdentity),
//                             the new file's temporary name and its identity
//   end <bytes> <checksum>    the record is whole: its bytes before this
//                             line and their FNV-1a 64 checksum
//   outcome <word> <check>    which set stands: "open" until the moves are
//                             decided, then "earlier" or "new", and "done"
//                             once every move is settled, rewritten in
//                             place (the line has room for each) with a
//                             check value tied to the checksum above
// Names are names within their folder, never paths, and only the kinds the
// publication makes: "<output>.tarsel-earlier.XXXXXX", "<output>.tmp.XXXXXX",
// ".tarsel-XXXXXX".
//
// A power cut is outside this: nothing is synced to the disk, so after one
// the record, and the moves it tells of, may stand in any part.

#include <hxcopper/publication/FileIdentity.h>

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Utility {

struct PublicationRecord
{
    struct Folder
    {
        std::string path;  // real path
        RecordedId id;     // device and inode
    };
    struct Scratch
    {
        std::size_t folder;  // index into folders
        std::string name;
        RecordedId id;
    };
    struct Move
    {
        std::size_t folder;  // index into folders
        std::string output;
        std::string kept;  // empty where nothing stood
        RecordedId earlier;
        std::string temporary;
        RecordedId fresh;
    };
    enum class Outcome
    {
        Open,
        Earlier,
        New,
        Done
    };
    enum class State
    {
        Cut,     // no valid end line, or an outcome line cut short
        Whole,   // end line and outcome line as written
        Damaged  // see problem
    };
    struct Reading;

    std::string run;
    std::vector<Folder> folders;
    std::vector<Scratch> scratch;
    std::vector<Move> moves;
    Outcome outcome = Outcome::Open;

    // The record as written, its end line and an open outcome line last.
    std::string Text() const;
    // The outcome line for the record whose text (as Text gives it) ends
    // so, and where it starts.
    static std::string OutcomeLine(std::string_view text, Outcome outcome);
    static std::size_t OutcomeOffset(std::string_view text);
    // What text holds: as much of the record as was written (whole lines),
    // whether it is whole, or why it is damaged: a checksum that does not
    // match, a line that is no record's, a carriage return or NUL, a name the
    // publication never makes, an outcome line it never wrote, an identity
    // number too large for its type, a folder number past its folders, a
    // name given twice in a folder.
    static Reading Read(std::string_view text);
};

struct PublicationRecord::Reading
{
    State state = State::Cut;
    std::string problem;  // for a damaged record
    PublicationRecord record;
};

// A name as the record and the journal write it (see above), and back:
// none where a backslash is followed by anything the writer never writes.
std::string EscapedName(std::string_view name);
std::optional<std::string> UnescapedName(std::string_view text);

}  // namespace Utility
}  // namespace Helvix
