// Damaged and hostile inputs must end in one of the readers' documented
// errors, never in a crash, a hang or undefined behaviour (the sanitizer
// build turns the latter into failures).

#include "io/gff/GffReaders.h"
#include "io/gff/GffWriter.h"
#include "io/index/TviIndex.h"

#include <hxbam/text/PlainText.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

// Two transcripts cover both attribute styles: T has quoted values and its exons from high to low
// on the minus strand, U has key=value pairs on the plus strand. The tests edit this text by
// searching for fragments such as 0.5, so those must survive a change here.
const std::string Sample =
    "##gff-version 3\n"
    "chr1\tsrc\tgene\t1\t5000\t.\t-\t.\tgene_id \"G\"; gene_name \"N\";\n"
    "chr1\tsrc\ttranscript\t10\t4000\t0.5\t-\t.\tgene_id \"G\"; transcript_id \"T\"; gene_name \"N\";\n"
    "chr1\tsrc\texon\t3000\t4000\t.\t-\t.\tgene_id \"G\"; transcript_id \"T\"; gene_name \"N\";\n"
    "chr1\tsrc\tCDS\t3100\t3900\t.\t-\t0\tgene_id \"G\"; transcript_id \"T\"; gene_name \"N\";\n"
    "chr1\tsrc\texon\t10\t200\t.\t-\t.\tgene_id \"G\"; transcript_id \"T\"; gene_name \"N\";\n"
    "chr1\tsrc\tmRNA\t100\t900\t.\t+\t.\tgene_id=G;transcript_id=U;gene_name=N\n"
    "chr1\tsrc\texon\t100\t900\t.\t+\t.\tgene_id=G;transcript_id=U;gene_name=N\n";

// What reading the text with each reader ends in: "ok" or the error's kind.
std::vector<std::string> Outcomes(const std::string& text)
{
    // Turns one read into a word. An exception of a type not listed here escapes, and GoogleTest
    // then fails the running test, which is how an undocumented error shows.
    auto run = [&](auto read) -> std::string {
        try {
            std::istringstream in{text};
            read(in);
            return "ok";
        } catch (const GffRecordException&) {
            return "record";
        } catch (const GffFileException&) {
            return "file";
        } catch (const BAM::PlainTextError&) {
            return "text";
        } catch (const std::invalid_argument&) {
            return "invalid";
        } catch (const std::out_of_range&) {
            return "range";
        }
    };
    // The isoform reader's word comes first, and the caller that uses front() relies on that. Each
    // reader is built inside run, on a stream of its own, so errors from its constructor are
    // sorted too.
    return {run([](std::istream& in) {
                GffTranscriptReader2 reader{in, GffGeneNameRequired::NO};
                for ([[maybe_unused]] const auto& isoform : reader) {}
            }),
            run([](std::istream& in) {
                GffGeneReader reader{in, GffGeneNameRequired::YES};
                for ([[maybe_unused]] const auto& gene : reader) {}
            })};
}

TEST(GffRobustnessTest, DamagedColumnsGiveTheDocumentedErrors)
{
    struct Case
    {
        std::string from;
        std::string to;
        std::string outcome;  // of the isoform reader
    };
    // An end of 2147483647 is accepted, while 2147483648, one past a signed 32-bit integer, makes
    // a bad record. The strings with control bytes give their length (8 characters, then 10 for
    // the type, make 18), since a plain literal would stop at the NUL.
    const std::vector<Case> cases{
        {"\t10\t4000\t0.5", "\t99999999999999999999\t4000\t0.5", "record"},
        {"\t10\t4000\t0.5", "\t10\t2147483648\t0.5", "record"},
        {"\t10\t4000\t0.5", "\t-2147483648\t4000\t0.5", "record"},
        {"\t10\t4000\t0.5", "\tten\t4000\t0.5", "record"},
        {"\t10\t4000\t0.5", "\t10\t4000\t1e999", "record"},
        {"\t10\t4000\t0.5", "\t10\t4000\t\xff\xfe", "record"},
        {"\t10\t4000\t0.5", "\t10\t4000", "record"},
        {"\t10\t4000\t0.5", "\t10\t4000\t0.5\t\t\t\t\t\t", "ok"},
        {"transcript_id \"T\"", "transcript_id \"T", "record"},
        {"transcript_id \"T\"", "transcript_id \"\"", "record"},
        // A NUL byte is in no text, read from a stream as from a file.
        {"\tsrc\ttranscript", std::string{"\ts\0\x01\x7frc\ttranscript", 18}, "text"},
        {"\tsrc\ttranscript", std::string{"\ts\x01\x7frc\ttranscript", 17}, "ok"},
        {"\t10\t4000\t0.5", "\t1\t2147483647\t0.5", "ok"},
    };
    for (const auto& c : cases) {
        std::string text = Sample;
        // The first match lies on the line of transcript T, so its children stay intact. Without
        // the check, a fragment missing from Sample would make replace throw on npos.
        const auto at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        EXPECT_EQ(Outcomes(text).front(), c.outcome) << c.to;
    }
}

TEST(GffRobustnessTest, RandomBytesAndMutationsNeverCrash)
{
    // The fixed seed repeats the same inputs on each run with one standard library; another
    // library's distributions may map the numbers differently.
    std::mt19937 rng{20261214};
    std::uniform_int_distribution<int> byte{0, 255};
    const std::string alphabet = "\t\n;=\" #0123456789-+.e";
    for (int round = 0; round < 400; ++round) {
        std::string text = Sample;
        // Rounds 0, 4, 8 and so on replace the sample by as many random bytes as the round's
        // number, so round 0 tries empty input.
        if (round % 4 == 0) {
            text.assign(static_cast<std::size_t>(round), '\0');
            for (auto& c : text) {
                c = static_cast<char>(byte(rng));
            }
        } else {
            std::uniform_int_distribution<std::size_t> pos{0, text.size() - 1};
            // Between one and seven overwrites, for example seven in round 13, as 13 % 7 is 6. The
            // length stays the same, so pos remains in range; two overwrites may hit the same
            // place.
            for (int i = 0; i < 1 + round % 7; ++i) {
                text[pos(rng)] = alphabet[static_cast<std::size_t>(byte(rng)) % alphabet.size()];
            }
        }
        for (const auto& outcome : Outcomes(text)) {
            EXPECT_FALSE(outcome.empty());
        }
        std::istringstream tvi{text};
        // Reading may succeed or fail. The last two types derive from std::logic_error, so the
        // handler for std::runtime_error would not take them.
        try {
            ReadTviIndex(tvi);
        } catch (const std::runtime_error&) {
        } catch (const std::invalid_argument&) {
        } catch (const std::out_of_range&) {}
    }
}

// Every line of each transcript, as the writer gives it back.
std::vector<std::string> TranscriptLines(std::istream& in)
{
    std::vector<std::string> lines;
    GffTranscriptReader reader{in, GffGeneNameRequired::NO};
    for (const auto& transcript : reader) {
        lines.push_back(FormatGffLine(transcript.record));
        for (const auto& child : transcript.children) {
            lines.push_back(FormatGffLine(child));
        }
    }
    return lines;
}

// The strand column of every line from the first transcript line on, split
// as the reader splits (line ends trimmed, runs of tabs as one).
std::vector<std::string> StrandColumns(const std::string& text)
{
    std::vector<std::string> strands;
    std::istringstream in{text};
    // Once set it stays set, which leaves out the gene line ahead of the first transcript: the
    // unchanged sample gives six strands from its seven records.
    bool inTranscripts = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("##")) {
            continue;
        }
        const auto first = line.find_first_not_of(" \t\r\n\v\f");
        const auto last = line.find_last_not_of(" \t\r\n\v\f");
        // A blank line has no first character, and substr would throw on npos, so it becomes an
        // empty string without columns.
        std::istringstream fields{
            first == std::string::npos ? "" : line.substr(first, last - first + 1)};
        std::vector<std::string> columns;
        for (std::string column; std::getline(fields, column, '\t');) {
            if (!column.empty()) {
                columns.push_back(column);
            }
        }
        inTranscripts =
            inTranscripts || (columns.size() > 2 && TranscriptTypes.contains(columns[2]));
        if (inTranscripts && columns.size() > 6) {
            strands.push_back(columns[6]);
        }
    }
    return strands;
}

TEST(GffRobustnessTest, WhatIsReadIsWrittenBackAndReadAgainUnchanged)
{
    std::mt19937 rng{7};
    const std::string strands = "+-.?";
    int accepted = 0;
    for (int round = 0; round < 200; ++round) {
        std::string text = Sample;
        // Other strands and scores in varied spellings, and some noise.
        for (std::size_t at = text.find("\t-\t"); at != std::string::npos;
             at = text.find("\t-\t", at + 3)) {
            // The sign sits between the two tabs, at + 1. Each of the five minus signs is drawn
            // separately, so a transcript and its children may end up with different strands.
            text[at + 1] = strands[rng() % strands.size()];
        }
        text.replace(text.find("0.5"), 3, round % 2 ? "7" : " 1e3");
        // The range is taken after the score was replaced, because 0.5 becomes one character in
        // odd rounds and four in even ones.
        text[std::uniform_int_distribution<std::size_t>{0, text.size() - 1}(rng)] =
            "\t1x\" \r"[rng() % 6];
        std::vector<std::string> first;
        try {
            std::istringstream in{text};
            first = TranscriptLines(in);
        } catch (const std::exception&) {
            continue;
        }
        ++accepted;
        std::ostringstream out;
        {
            std::istringstream in{text};
            GffTranscriptReader reader{in, GffGeneNameRequired::NO};
            GffWriter writer{out, {"tarsel test"}};
            for (const auto& transcript : reader) {
                writer.Write(transcript);
            }
            writer.Close();
        }
        std::istringstream again{out.str()};
        // Both sides went through FormatGffLine, so the score's spelling may differ from the
        // input; writing and reading again must change nothing more.
        EXPECT_EQ(TranscriptLines(again), first) << text;
        // Unstranded records stay unstranded.
        EXPECT_EQ(StrandColumns(out.str()), StrandColumns(text)) << text;
    }
    // Rejected rounds compare nothing, so a reader that refused nearly all input would otherwise
    // pass.
    EXPECT_GT(accepted, 20);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
