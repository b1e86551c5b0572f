#include "BgzfFile.h"
#include "QuietHtslib.h"
#include "ScratchDir.h"

#include <hxbam/fasta/FaiIndex.h>
#include <hxbam/fasta/WholeSequenceFetcher.h>
#include <hxbam/text/HtslibHandles.h>

#include <gtest/gtest.h>
#include <htslib/faidx.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Helvix::BAM;
using namespace Helvix::Testing;

namespace {

// Several line widths, soft-masked and ambiguous bases in no pattern, so
// that a fetch from a wrong offset or with wrong line figures gives other
// text than the right one.
std::string FuzzFasta()
{
    static constexpr char alphabet[] = "ACGTNacgtnRY";
    std::mt19937 random{11};
    const auto bases = [&](std::size_t length) {
        std::string text(length, 'A');
        for (auto& base : text)
            base = alphabet[random() % 12];
        return text;
    };
    const auto wrapped = [](const std::string& text, std::size_t width, const std::string& end) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += width)
            out += text.substr(i, width) + end;
        return out;
    };
    return ">s1 first\n" + wrapped(bases(700), 60, "\n") + ">s2\n" + wrapped(bases(95), 7, "\n") +
           ">s3\n" + wrapped(bases(300), 50, "\r\n") + ">s4\n" + bases(400) + "\n";
}

// One change of the index text, picked from the damage seen in the field
// (blanks, signs, NUL bytes, line ends, numbers of every size) and from
// plain slips (bytes inserted, dropped, replaced; lines repeated or lost).
std::string MutateFai(std::string text, std::mt19937& random, std::size_t fastaSize)
{
    static const std::string pool{"0123456789\t \n-+\r\v\0xA.", 20};
    const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
    const auto anyByte = [&] { return pool[pick(pool.size())]; };
    const std::vector<std::string> numbers{"0",
                                           "1",
                                           "2",
                                           "7",
                                           "59",
                                           "60",
                                           "61",
                                           "62",
                                           "000061",
                                           std::to_string(fastaSize - 1),
                                           std::to_string(fastaSize),
                                           std::to_string(fastaSize + 1),
                                           "4294967295",
                                           "4294967296",
                                           "4294967357",
                                           "18446744073709551615",
                                           "18446744073709551616",
                                           "-1",
                                           "+60",
                                           " 60",
                                           "60 ",
                                           "6 0",
                                           ""};
    switch (pick(9)) {
        case 0:
            if (!text.empty()) text[pick(text.size())] = anyByte();
            break;
        case 1:
            text.insert(text.begin() + static_cast<std::ptrdiff_t>(pick(text.size() + 1)),
                        anyByte());
            break;
        case 2:
            if (!text.empty()) text.erase(pick(text.size()), 1);
            break;
        case 3:
        case 4:
        case 5: {
            // A whole number field, or a part of one, replaced.
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i < text.size(); ++i)
                if (text[i] == '\t') starts.push_back(i + 1);
            if (starts.empty()) break;
            const std::size_t start = starts[pick(starts.size())];
            std::size_t end = text.find_first_of("\t\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string& number = numbers[pick(numbers.size())];
            if (pick(4) == 0) {
                text.insert(start + pick(end - start + 1), number);
            } else {
                text.replace(start, end - start, number);
            }
            break;
        }
        case 6: {
            // A line repeated, dropped or given a sixth field.
            std::vector<std::string> lines;
            std::size_t at = 0;
            while (at < text.size()) {
                const std::size_t end = text.find('\n', at);
                const std::size_t next = end == std::string::npos ? text.size() : end + 1;
                lines.push_back(text.substr(at, next - at));
                at = next;
            }
            if (lines.empty()) break;
            const std::size_t line = pick(lines.size());
            switch (pick(3)) {
                case 0:
                    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pick(lines.size())),
                                 lines[line]);
                    break;
                case 1:
                    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
                    break;
                default:
                    if (lines[line].ends_with('\n')) lines[line].pop_back();
                    lines[line] += "\t" + numbers[pick(numbers.size())] + "\n";
            }
            text.clear();
            for (const auto& l : lines)
                text += l;
            break;
        }
        case 7:
            // A name long enough for htslib to read its line as two.
            text.insert(0, std::string(65520 + pick(30), 'n'));
            break;
        default:
            // The two lines of one sequence swapped in part: offsets moved.
            if (const std::size_t tab = text.find('\t'); tab != std::string::npos)
                text.insert(tab, std::to_string(pick(3)));
    }
    return text;
}

struct FreeBuffer
{
    void operator()(char* buffer) const noexcept { std::free(buffer); }
};

// The bases of [begin, end) as the entry places them in the text, read as
// htslib reads them: from the computed byte on, every printable non-blank
// byte, until enough are found; nothing when the text ends first.
std::optional<std::string> BasesByEntry(const std::string& text, const FaiEntry& entry,
                                        uint64_t begin, uint64_t end)
{
    uint64_t at =
        entry.offset + begin / entry.lineBases * entry.lineWidth + begin % entry.lineBases;
    std::string bases;
    while (bases.size() < end - begin) {
        if (at >= text.size()) return std::nullopt;
        const auto c = static_cast<unsigned char>(text[at++]);
        if (c > 0x20 && c < 0x7f) bases.push_back(static_cast<char>(c));
    }
    return bases;
}

// Whether the fetch of the whole entry reads it as htslib does: every byte
// htslib passes over among the bytes it reads through, up to the last base,
// stands where the entry places no base, after the bases of its line, with
// nothing but such bytes up to the line feed the entry places there. The
// fetch refuses any other (a blank among the bases, or a header's blanks
// when a damaged entry reaches into the next sequence), as it would move
// the bases after it.
bool ReadAsHtslibReads(const std::string& text, const FaiEntry& entry)
{
    const uint64_t lastStart =
        entry.offset + (entry.length - 1) / entry.lineBases * entry.lineWidth;
    const uint64_t lastBases =
        entry.length - (entry.length - 1) / entry.lineBases * entry.lineBases;
    const auto isBase = [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    };
    uint64_t found = 0;
    for (uint64_t at = entry.offset; found < entry.length && at < text.size(); ++at) {
        if (isBase(text[at])) {
            ++found;
            continue;
        }
        if (text[at] == '\n') continue;
        if (at >= lastStart) return at >= lastStart + lastBases;
        const uint64_t column = (at - entry.offset) % entry.lineWidth;
        if (column < entry.lineBases) return false;
        uint64_t next = at;
        while (next < text.size() && text[next] != '\n' && !isBase(text[next]))
            ++next;
        if (next == text.size()) return true;
        if (text[next] != '\n' || next != at - column + entry.lineWidth - 1) return false;
        at = next;
    }
    return true;
}

std::optional<std::string> HtslibFetch(const faidx_t* fai, const std::string& name, int64_t begin,
                                       int64_t end)
{
    hts_pos_t length = 0;
    const std::unique_ptr<char, FreeBuffer> bases{
        faidx_fetch_seq64(fai, name.c_str(), begin, end - 1, &length)};
    if (!bases || length < 0) return std::nullopt;
    return std::string{bases.get(), static_cast<std::size_t>(length)};
}

struct FaiFuzzCounts
{
    int accepted = 0;
    int refused = 0;
};

// Every mutated index is either refused by our reading, or read by htslib
// to the same names and lengths, with every fetch (whole sequences through
// WholeSequenceFetcher, ranges through htslib) giving the bases our entry
// places there (the fetch refusing where a byte htslib passes over moves
// the bases after it): offsets, bases per line and line widths read alike. Nothing may
// crash either way.
void FaiFuzz(const std::string& fasta, const std::string& text, const std::string& goodIndex,
             uint32_t seed, int rounds, FaiFuzzCounts& counts)
{
    std::mt19937 random{seed};
    for (int round = 0; round < rounds; ++round) {
        std::string index = goodIndex;
        for (std::size_t changes = 1 + random() % 3; changes > 0; --changes)
            index = MutateFai(std::move(index), random, text.size());
        WriteFile(fasta + ".fai", index);

        std::optional<CheckedFastaIndex> checked;
        try {
            checked = LoadCheckedFaiIndex(fasta);
        } catch (const std::runtime_error&) {
            ++counts.refused;
            continue;
        }
        ++counts.accepted;
        SCOPED_TRACE("round " + std::to_string(round) + ", index:\n" + index);

        const FaidxHandle fai{fai_load3(fasta.c_str(), (fasta + ".fai").c_str(), nullptr, 0)};
        ASSERT_NE(fai, nullptr);
        const std::vector<std::string>& names = checked->index.Names();
        ASSERT_EQ(faidx_nseq(fai.get()), static_cast<int>(names.size()));
        const WholeSequenceFetcher fetcher{fasta};
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[i];
            const FaiEntry& entry = checked->index.Entry(name);
            EXPECT_EQ(faidx_iseq(fai.get(), static_cast<int>(i)), name);
            EXPECT_EQ(faidx_seq_len(fai.get(), name.c_str()), static_cast<int>(entry.length));

            const std::optional<std::string> whole = BasesByEntry(text, entry, 0, entry.length);
            std::optional<std::string> fetched;
            try {
                fetched = fetcher.Sequence(name);
            } catch (const std::runtime_error&) {}
            EXPECT_EQ(fetched, ReadAsHtslibReads(text, entry) ? whole : std::nullopt) << name;
            if (entry.length == 0) continue;
            EXPECT_EQ(HtslibFetch(fai.get(), name, 0, static_cast<int64_t>(entry.length)), whole)
                << name;
            for (int r = 0; r < 3; ++r) {
                const uint64_t begin = random() % entry.length;
                const uint64_t end = begin + 1 + random() % (entry.length - begin);
                EXPECT_EQ(HtslibFetch(fai.get(), name, static_cast<int64_t>(begin),
                                      static_cast<int64_t>(end)),
                          BasesByEntry(text, entry, begin, end))
                    << name << " [" << begin << ", " << end << ")";
            }
        }
        if (testing::Test::HasFailure()) break;
    }
}

class FaiIndexFuzz : public testing::Test
{
    // htslib would log every index it refuses or warns about.
    QuietHtslib quiet_;
};

}  // namespace

TEST_F(FaiIndexFuzz, PlainFastaWhatWeAcceptHtslibReadsAlike)
{
    ScratchDir dir;
    const std::string text = FuzzFasta();
    const std::string fasta = dir.Write("g.fa", text);
    FaiIndex::Create(fasta);
    const std::string good = ReadFile(fasta + ".fai");
    FaiFuzzCounts counts;
    FaiFuzz(fasta, text, good, 20240611, 600, counts);
    // The corpus reaches both sides of the check. Few damaged indexes pass
    // it: each sequence's header and first line are held to its line.
    EXPECT_GT(counts.accepted, 20);
    EXPECT_GT(counts.refused, 300);
}

TEST_F(FaiIndexFuzz, BgzfFastaWhatWeAcceptHtslibReadsAlike)
{
    ScratchDir dir;
    const std::string text = FuzzFasta();
    const std::string fasta = dir / "g.fa.gz";
    WriteBgzf(fasta, text);
    ASSERT_FALSE(HasFatalFailure());
    FaiIndex::Create(fasta);
    const std::string good = ReadFile(fasta + ".fai");
    FaiFuzzCounts counts;
    FaiFuzz(fasta, text, good, 7, 300, counts);
    EXPECT_GT(counts.accepted, 2);
    EXPECT_GT(counts.refused, 150);
}
