/*
 * Checks what loading a GTF or GFF annotation yields: transcripts grouped by span, splice sites
 * per chromosome, and junctions and ends per gene. The small tests build text with Gtf, load it
 * through Load and look results up with HashMapAt or Overlapping. Input coordinates are 1-based
 * and closed but expected values are 0-based and half-open, so a start drops by one and an end
 * keeps its number. Larger tests compare the path and stream overloads through Described and check
 * figures from a real file. The last group covers the gene id check, whose warning state belongs
 * to the caller and lasts one run.
 */
#include "ErrorText.h"
#include "RealData.h"
#include "ScratchDir.h"
#include "io/annotations/ReferenceAnnotations.h"

#include <hxcopper/logging/Logger.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Testing::ErrorText;
using ::testing::HasSubstr;
using Testing::RealDataPath;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// GTF lines of one transcript: the transcript record spanning its exons,
// then one exon record per 1-based closed exon.
std::string Gtf(const std::string& chrom, const std::string& gene, const std::string& tx,
                const std::vector<std::pair<int, int>>& exons, const std::string& geneId = "")
{
    // The exon list must not be empty, because front() is read before anything else. Taking the
    // minimum and maximum lets the exons come in any order: {901, 1000}, {201, 300}, {501, 700}
    // gives a transcript record from 201 to 1000, while the exon records keep the order given.
    int lo = exons.front().first;
    int hi = exons.front().second;
    for (const auto& [s, e] : exons) {
        lo = std::min(lo, s);
        hi = std::max(hi, e);
    }
    // Without an explicit id the gene id is built from the gene name, so "G" becomes ENSG0000G.
    // Passing geneId lets a test give two ids the same name, or pick a prefix that the gene id
    // check rejects.
    const std::string attrs = "gene_id \"" + (geneId.empty() ? "ENSG0000" + gene : geneId) +
                              "\"; transcript_id \"" + tx + "\"; gene_name \"" + gene + "\";";
    std::ostringstream out;
    out << chrom << "\ttest\ttranscript\t" << lo << '\t' << hi << "\t.\t+\t.\t" << attrs << '\n';
    for (const auto& [s, e] : exons)
        out << chrom << "\ttest\texon\t" << s << '\t' << e << "\t.\t+\t.\t" << attrs << '\n';
    return out.str();
}

// Loads one reference from text held in memory. The defaults keep transcripts of at least 200 exon
// bases and key genes by name. The offset is the byte position in the text where reading starts,
// so it must fall on the start of a line. Each call makes its own warning state and therefore
// counts as a separate run.
ReferenceAnnotations Load(const std::string& text, const std::string& reference = "chr1",
                          int32_t minRefLength = 200, bool isFusion = false, bool geneId = false,
                          int64_t offset = 0)
{
    std::istringstream in{text};
    EnsemblWarningOnce ensemblWarning;
    return LoadReferenceAnnotations(in, reference, TviIndexEntry{reference, offset, 1},
                                    minRefLength, isFusion, geneId, ensemblWarning);
}

// Loads of one run, which share its warning.
ReferenceAnnotations LoadInRun(const std::string& text, EnsemblWarningOnce& ensemblWarning)
{
    // The warning state comes from the caller, so that several loads can count as one run.
    // Everything else matches the defaults of Load.
    std::istringstream in{text};
    return LoadReferenceAnnotations(in, "chr1", TviIndexEntry{"chr1", 0, 1}, 200, false, false,
                                    ensemblWarning);
}

std::vector<std::string> Ids(const std::vector<Isoform>& group)
{
    std::vector<std::string> ids;
    for (const auto& isoform : group)
        ids.push_back(isoform.id);
    return ids;
}

// Ids of every transcript of a chromosome's index overlapping [lo, hi).
std::vector<std::string> Overlapping(
    const Utility::unordered_flat_map<std::string, TranscriptIndex>& map, int32_t lo, int32_t hi)
{
    std::vector<std::string> ids;
    const auto it = map.find("chr1");
    if (it == map.end()) return ids;
    std::vector<int32_t> groups;
    // The tree yields indexes into groups rather than transcripts, so every member of a group
    // found is added. Ids come out in the order in which the tree reports the groups, and callers
    // that use ElementsAre depend on that order.
    it->second.tree.Collect(lo, hi, groups);
    for (int32_t g : groups)
        for (const auto& id : Ids(it->second.groups[g]))
            ids.push_back(id);
    return ids;
}

// The minimum applies to the sum of the exon lengths, not to the span: "short" covers 299 bases
// but has only 100 + 99 = 199 in exons. The bound is inclusive, so 200 passes. A transcript that
// is dropped must leave nothing behind in the gene ends or splice sites either.
TEST(ReferenceAnnotations, MinimumLengthUnlessFusion)
{
    // 199 and 200 exon bases in two exons each.
    const std::string text = "##gff-version 2\n" +
                             Gtf("chr1", "G", "short", {{1, 100}, {201, 299}}) +
                             Gtf("chr1", "G", "enough", {{1001, 1100}, {1201, 1300}});
    const auto plain = Load(text);
    EXPECT_THAT(Overlapping(plain.multiExonTranscripts, 0, 100000), ElementsAre("enough"));
    EXPECT_THAT(HashMapAt(plain.geneEnds, "G").starts, UnorderedElementsAre(1000));
    EXPECT_THAT(HashMapAt(plain.spliceSites, "chr1").intronStarts, ElementsAre(1100));

    // Fusion mode lifts the minimum although 200 is still passed, so "short" returns and adds its
    // start, 0, to the ends of the gene.
    const auto fusion = Load(text, "chr1", 200, true);
    EXPECT_THAT(Overlapping(fusion.multiExonTranscripts, 0, 100000),
                ElementsAre("short", "enough"));
    EXPECT_THAT(HashMapAt(fusion.geneEnds, "G").starts, UnorderedElementsAre(0, 1000));
}

// Transcripts "a" and "b" have different exons but the same span, [0, 400), so they belong in one
// group even though "other" is listed between them. Groups are numbered by the first appearance of
// their span, which makes "a" and "b" group 0 and "other" group 1.
TEST(ReferenceAnnotations, TranscriptsWithOneSpanShareATreeNode)
{
    const auto annotations = Load(Gtf("chr1", "G", "a", {{1, 150}, {301, 400}}) +
                                  Gtf("chr1", "G", "other", {{5001, 5150}, {5301, 5400}}) +
                                  Gtf("chr1", "G", "b", {{1, 120}, {201, 400}}));
    const auto& index = HashMapAt(annotations.multiExonTranscripts, "chr1");
    ASSERT_EQ(index.groups.size(), 2U);
    EXPECT_THAT(Ids(index.groups[0]), ElementsAre("a", "b"));
    EXPECT_THAT(Ids(index.groups[1]), ElementsAre("other"));
    // Lookups after loading go through the tree and the groups; the span index is expected to be
    // empty by then.
    EXPECT_TRUE(index.spanIndex.empty());
    EXPECT_THAT(index.tree.Query(0, 1), ElementsAre(0));
    // The upper bound is exclusive. "other" starts at 5000 in 0-based terms, so 5001 is the
    // smallest bound that still reaches it.
    EXPECT_THAT(Overlapping(annotations.multiExonTranscripts, 300, 5001),
                ElementsAre("a", "b", "other"));
}

TEST(ReferenceAnnotations, MonoExonTranscriptsHaveNoJunctions)
{
    const auto annotations = Load(Gtf("chr1", "M", "mono", {{101, 400}}));
    // Exon 101 to 400 becomes [100, 400), so 399 is its last base and a query for that single base
    // must find it.
    EXPECT_THAT(Overlapping(annotations.monoExonTranscripts, 399, 400), ElementsAre("mono"));
    EXPECT_TRUE(annotations.multiExonTranscripts.empty());
    // With no intron to record, the chromosome and the gene get no entry at all, rather than an
    // entry with empty lists. Only the gene ends are filled.
    EXPECT_TRUE(annotations.spliceSites.empty());
    EXPECT_TRUE(annotations.geneJunctions.empty());
    EXPECT_THAT(HashMapAt(annotations.geneEnds, "M").starts, UnorderedElementsAre(100));
    EXPECT_THAT(HashMapAt(annotations.geneEnds, "M").ends, UnorderedElementsAre(400));
}

TEST(ReferenceAnnotations, SpliceSitesAreSortedAndDistinct)
{
    // G1 and G2 share the junction (300, 500); G2 adds (700, 900). G2's
    // exons are listed out of order, as minus-strand annotations often are.
    const auto annotations = Load(Gtf("chr1", "G2", "t2", {{901, 1000}, {201, 300}, {501, 700}}) +
                                  Gtf("chr1", "G1", "t1", {{101, 300}, {501, 800}}));
    // A junction runs from the end of one exon to the 0-based start of the next: exons 201-300 and
    // 501-700 give (300, 500). This needs the exons in coordinate order, so they have to be sorted
    // before neighbours are paired. The junction shared by both genes appears once for the
    // chromosome but stays in the list of each gene.
    const auto& sites = HashMapAt(annotations.spliceSites, "chr1");
    EXPECT_THAT(sites.intronStarts, ElementsAre(300, 700));
    EXPECT_THAT(sites.intronEnds, ElementsAre(500, 900));
    EXPECT_THAT(sites.junctionPairs, ElementsAre(JunctionPair{300, 500}, JunctionPair{700, 900}));
    EXPECT_THAT(HashMapAt(annotations.geneJunctions, "G1"), ElementsAre(JunctionPair{300, 500}));
    EXPECT_THAT(HashMapAt(annotations.geneJunctions, "G2"),
                ElementsAre(JunctionPair{300, 500}, JunctionPair{700, 900}));
}

TEST(ReferenceAnnotations, ReadingStopsAtTheFirstLongEnoughTranscriptOfAnotherReference)
{
    // Only a transcript of another reference that meets the minimum length ends the reading.
    // "tooShort" has 10 bases, so "a2" behind it is still loaded; "b" has 1000 bases and stops the
    // reading, so "a3" is never reached.
    const std::string other = Gtf("chr0", "Z", "z", {{1, 1000}});
    const std::string text =
        other + Gtf("chr1", "A", "a1", {{1, 1000}}) + Gtf("chr2", "B", "tooShort", {{1, 10}}) +
        Gtf("chr1", "A", "a2", {{2001, 3000}}) + Gtf("chr2", "B", "b", {{1, 1000}}) +
        Gtf("chr1", "A", "a3", {{5001, 6000}});
    // The offset equals the size of the chr0 block, so reading begins at the first chr1 line and
    // "Z" is not seen. Starting at 0 would meet the 1000 bases of "z" first.
    const auto annotations =
        Load(text, "chr1", 200, false, false, static_cast<int64_t>(other.size()));
    EXPECT_THAT(Overlapping(annotations.monoExonTranscripts, 0, 100000), ElementsAre("a1", "a2"));
    EXPECT_FALSE(annotations.geneEnds.contains("B"));
    EXPECT_FALSE(annotations.geneEnds.contains("Z"));
}

TEST(ReferenceAnnotations, GenesAreKeyedByNameOrById)
{
    // Both transcripts carry the name "Same" but different gene ids. Keyed by name they merge into
    // one gene with two starts and two junctions; keyed by id they stay apart and the name is no
    // longer a key.
    const std::string text = Gtf("chr1", "Same", "t1", {{1, 300}, {401, 500}}, "ENSG01") +
                             Gtf("chr1", "Same", "t2", {{1001, 1300}, {1401, 1500}}, "ENSG02");
    const auto byName = Load(text);
    EXPECT_EQ(byName.geneEnds.size(), 1U);
    EXPECT_THAT(HashMapAt(byName.geneEnds, "Same").starts, UnorderedElementsAre(0, 1000));
    EXPECT_EQ(HashMapAt(byName.geneJunctions, "Same").size(), 2U);

    const auto byId = Load(text, "chr1", 200, false, true);
    EXPECT_EQ(byId.geneEnds.size(), 2U);
    EXPECT_THAT(HashMapAt(byId.geneEnds, "ENSG01").starts, UnorderedElementsAre(0));
    EXPECT_THAT(HashMapAt(byId.geneJunctions, "ENSG02"), ElementsAre(JunctionPair{1300, 1400}));
    EXPECT_FALSE(byId.geneEnds.contains("Same"));
}

// A gene's transcripts usually come one after another, but need not: a
// gene that comes back, between others, one with single-exon transcripts
// only, and many genes (their maps grow and move their entries) each keep
// all of their own junctions and ends, and only what they have.
TEST(ReferenceAnnotations, GenesThatComeBackKeepEverythingOfTheirOwn)
{
    std::string text = Gtf("chr1", "A", "a1", {{1, 300}, {401, 500}}) +
                       Gtf("chr1", "B", "b1", {{1001, 1300}, {1401, 1500}}) +
                       Gtf("chr1", "Mono", "m1", {{2001, 2400}}) +
                       Gtf("chr1", "A", "a2", {{3001, 3300}, {3401, 3500}, {3601, 3900}}) +
                       Gtf("chr1", "Mono", "m2", {{5001, 5400}});
    // Gene number g starts at 10001 + 1000 * g, so the genes never overlap. Each has 300 + 200 =
    // 500 exon bases, enough to pass the minimum, and contributes exactly one junction.
    for (int g = 0; g < 200; ++g) {
        const int at = 10001 + g * 1000;
        text += Gtf("chr1", "G" + std::to_string(g), "g" + std::to_string(g),
                    {{at, at + 299}, {at + 400, at + 599}});
    }
    // "B" comes back only after 200 other genes have been added, so a reference or pointer kept
    // from its first visit to a map would no longer be reliable if entries had moved.
    text += Gtf("chr1", "B", "b2", {{300001, 300300}, {300401, 300700}});

    const auto loaded = Load(text);
    EXPECT_THAT(
        HashMapAt(loaded.geneJunctions, "A"),
        ElementsAre(JunctionPair{300, 400}, JunctionPair{3300, 3400}, JunctionPair{3500, 3600}));
    EXPECT_THAT(HashMapAt(loaded.geneJunctions, "B"),
                ElementsAre(JunctionPair{1300, 1400}, JunctionPair{300300, 300400}));
    EXPECT_FALSE(loaded.geneJunctions.contains("Mono"));
    EXPECT_THAT(HashMapAt(loaded.geneEnds, "A").starts, UnorderedElementsAre(0, 3000));
    EXPECT_THAT(HashMapAt(loaded.geneEnds, "A").ends, UnorderedElementsAre(500, 3900));
    EXPECT_THAT(HashMapAt(loaded.geneEnds, "B").ends, UnorderedElementsAre(1500, 300700));
    EXPECT_THAT(HashMapAt(loaded.geneEnds, "Mono").starts, UnorderedElementsAre(2000, 5000));
    // The 200 numbered genes plus A, B and Mono make 203 entries. The junction map has one fewer,
    // because Mono has single-exon transcripts only.
    EXPECT_EQ(loaded.geneEnds.size(), 203U);
    EXPECT_EQ(loaded.geneJunctions.size(), 202U);
    // For g = 199 the first exon is 209001 to 209300 and the second starts at 209401, which gives
    // the junction (209300, 209400).
    EXPECT_THAT(HashMapAt(loaded.geneJunctions, "G199"), ElementsAre(JunctionPair{209300, 209400}));
}

TEST(ReferenceAnnotations, MissingKeysAreReportedAsKeyNotFound)
{
    const auto annotations = Load(Gtf("chr1", "M", "mono", {{101, 400}}));
    // The message comes from HashMapAt for any missing key and does not contain the key itself.
    EXPECT_EQ(ErrorText<std::out_of_range>([&] { HashMapAt(annotations.geneEnds, "absent"); }),
              "key not found");
}

TEST(ReferenceAnnotations, ReferenceWithoutTranscriptsGivesEmptyMaps)
{
    // The only record belongs to chr2 while chr1 is asked for. This is a normal result and not an
    // error, and none of the maps may hold an entry for either reference.
    const auto annotations = Load(Gtf("chr2", "B", "b", {{1, 1000}}));
    EXPECT_TRUE(annotations.monoExonTranscripts.empty());
    EXPECT_TRUE(annotations.multiExonTranscripts.empty());
    EXPECT_TRUE(annotations.spliceSites.empty());
    EXPECT_TRUE(annotations.geneJunctions.empty());
    EXPECT_TRUE(annotations.geneEnds.empty());
}

TEST(ReferenceAnnotations, FailuresNameTheReference)
{
    {
        // The last line has four fields where nine are required. The valid transcript before it
        // does not save the load: the whole call throws, and the message puts the reference ahead
        // of the reader's own text.
        SCOPED_TRACE("malformed line");
        const std::string text = Gtf("chr1", "A", "a1", {{1, 1000}}) + "chr1\ttest\texon\t5\n";
        const std::string error = ErrorText<std::runtime_error>([&] { Load(text); });
        EXPECT_THAT(error, StartsWith("error loading reference annotations for reference: "
                                      "chr1\nGFF/GTF file error, improperly formatted record"));
        EXPECT_THAT(error, HasSubstr("improper number of fields - required: 9, found : 4"));
    }
    {
        SCOPED_TRACE("unreadable file");
        const Testing::ScratchDir dir;
        // The path lies inside a fresh scratch directory in which nothing is created, so opening
        // it must fail. The reference name is still put in front of the error.
        const std::string missing = dir / "no-such-annotation.gtf";
        EXPECT_THAT(ErrorText<std::runtime_error>([&] {
                        EnsemblWarningOnce ensemblWarning;
                        LoadReferenceAnnotations(missing, "chrX", TviIndexEntry{"chrX", 0, 1}, 200,
                                                 false, false, ensemblWarning);
                    }),
                    StartsWith("error loading reference annotations for reference: "
                               "chrX\nGFF/GTF file error"));
    }
    {
        // A GFF3 record without gene_id in the second reference, read from
        // that reference's offset: the reason stands, the file and the line
        // in the whole file come with it.
        SCOPED_TRACE("record without gene_id");
        const std::string first = "##gff-version 3\n" + Gtf("chr1", "A", "a1", {{1, 1000}});
        const std::string bad =
            "chr2\ttest\tmRNA\t1\t1000\t.\t+\t.\tID=t2;transcript_id=b1;gene_name=B";
        const Testing::ScratchFile file{first + bad + "\n", ".gff"};
        EXPECT_EQ(ErrorText<std::runtime_error>([&] {
                      EnsemblWarningOnce ensemblWarning;
                      LoadReferenceAnnotations(
                          file.Path(), "chr2",
                          TviIndexEntry{"chr2", static_cast<int64_t>(first.size()), 1}, 200, false,
                          false, ensemblWarning);
                  }),
                  "error loading reference annotations for reference: chr2\n"
                  "GFF/GTF file error, improperly formatted record\n"
                  "  reason : missing gene_id attribute\n"
                  "  record : " +
                      bad + "\n  file   : " + file.Path() +
                      "\n  line   : 4\n"
                      "See format documentation at README.md (section \"Input formats\")");
    }
}

// Everything loaded, in a fixed order, as text.
std::string Described(const ReferenceAnnotations& a)
{
    std::ostringstream out;
    // Hash maps have no fixed order, so equal contents could print differently. This builds an
    // ordered map from each key to a pointer to its value, which avoids copying; the pointers are
    // valid only while the annotations passed in are alive.
    const auto sorted = [](const auto& map) {
        std::map<std::string, const typename std::decay_t<decltype(map)>::mapped_type*> keys;
        for (const auto& [key, value] : map)
            keys.emplace(key, &value);
        return keys;
    };
    for (const auto* indexes : {&a.monoExonTranscripts, &a.multiExonTranscripts}) {
        for (const auto& [chrom, index] : sorted(*indexes)) {
            out << chrom << ':';
            // Groups and their members are printed in stored order, without sorting, so a
            // difference in grouping or in the order of loading shows up as different text.
            for (const auto& group : index->groups) {
                for (const Isoform& i : group) {
                    out << ' ' << i.id << '/' << i.geneId << '/' << i.geneName << '/' << i.minus
                        << '/' << i.start << '-' << i.end << '/' << i.length << '/';
                    for (const auto& [from, to] : i.exons)
                        out << from << '-' << to << ',';
                }
                out << " |";
            }
            out << '\n';
        }
    }
    for (const auto& [chrom, sites] : sorted(a.spliceSites)) {
        out << chrom;
        for (const auto& [from, to] : sites->junctionPairs)
            out << ' ' << from << '^' << to;
        out << " starts " << sites->intronStarts.size() << " ends " << sites->intronEnds.size()
            << '\n';
    }
    // Only the number of junctions is printed for a gene; their coordinates appear in full in the
    // lines for each chromosome above.
    for (const auto& [gene, junctions] : sorted(a.geneJunctions))
        out << gene << " junctions " << junctions->size() << '\n';
    for (const auto& [gene, ends] : sorted(a.geneEnds)) {
        out << gene << " ends";
        // The starts and ends are copied into ordered sets before printing, since their own
        // iteration order carries no meaning.
        for (const int32_t start : std::set<int32_t>(ends->starts.begin(), ends->starts.end()))
            out << ' ' << start;
        for (const int32_t end : std::set<int32_t>(ends->ends.begin(), ends->ends.end()))
            out << ' ' << end;
        out << '\n';
    }
    return out.str();
}

// A reference is read from views of its lines unless something in it is
// out of the ordinary; either way it loads as the record reader loads it,
// and fails with the same text.
TEST(ReferenceAnnotations, QuickReadingLoadsWhatTheRecordReaderLoads)
{
    // Makes one record with every attribute the loader needs. All records share the gene id ENSG1,
    // and the gene name is "G" plus the transcript id, so each transcript forms a gene of its own
    // when genes are keyed by name.
    const auto line = [](const std::string& chrom, const std::string& type, int start, int end,
                         const std::string& tx, const std::string& strand = "+") {
        return chrom + "\tsrc\t" + type + "\t" + std::to_string(start) + "\t" +
               std::to_string(end) + "\t.\t" + strand + "\t.\tgene_id \"ENSG1\"; transcript_id \"" +
               tx + "\"; gene_name \"G" + tx + "\";\n";
    };
    const std::string gene =
        "chr1\tsrc\tgene\t1\t90000\t.\t+\t.\tgene_id \"ENSG1\"; gene_name \"G\";\n";
    // Mixes the exons with CDS, codon and UTR records, which must not count as exons. "t1" has two
    // exons, "t2" is on the minus strand with its exons in descending order, and "t3" has a single
    // exon.
    const std::string gencode =
        gene + line("chr1", "transcript", 100, 5000, "t1") + line("chr1", "exon", 100, 400, "t1") +
        line("chr1", "CDS", 200, 400, "t1") + line("chr1", "start_codon", 200, 202, "t1") +
        line("chr1", "exon", 4000, 5000, "t1") + line("chr1", "UTR", 4500, 5000, "t1") +
        line("chr1", "transcript", 100, 900, "t2", "-") +
        line("chr1", "exon", 600, 900, "t2", "-") + line("chr1", "exon", 100, 300, "t2", "-") +
        line("chr1", "transcript", 10, 2000, "t3") + line("chr1", "exon", 10, 2000, "t3");
    // "short" has 50 bases and is below the minimum, so outside fusion mode it takes "long" to end
    // the reading of chr1.
    const std::string chr2 =
        line("chr2", "transcript", 1, 50, "short") + line("chr2", "exon", 1, 50, "short") +
        line("chr2", "transcript", 1, 5000, "long") + line("chr2", "exon", 1, 5000, "long");
    // Each case pairs a label, shown when a check fails, with a complete file. Some load and some
    // may fail, and no case states which: the record reader's outcome is the reference for both.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"GENCODE-like, then another reference", "#!genome-build x\n" + gencode + chr2},
        {"a short transcript of another reference is read past",
         gencode + line("chr2", "transcript", 1, 50, "s") + line("chr2", "exon", 1, 50, "s") +
             gencode},
        {"a bad line after where reading stops", gencode + chr2 + "chr2\tbad\n"},
        {"a bad line in the next reference's first transcript",
         gencode + line("chr2", "transcript", 1, 5000, "x") + "chr2\tsrc\texon\t1\n"},
        {"a blank line", gencode + "\n" + chr2},
        {"CRLF line ends",
         [&] {
             std::string first = line("chr1", "transcript", 1, 900, "w");
             // The carriage return goes just before the final newline of the transcript line only,
             // so the file mixes both kinds of line end.
             first.insert(first.size() - 1, "\r");
             return first + line("chr1", "exon", 1, 900, "w");
         }()},
        {"a child of another transcript", gencode + line("chr1", "exon", 100, 200, "t9") + chr2},
        {"a record without gene_name", gencode +
                                           "chr1\tsrc\texon\t10\t20\t.\t+\t.\tgene_id \"ENSG1\"; "
                                           "transcript_id \"t3\";\n" +
                                           chr2},
        {"the last line without a newline", gencode.substr(0, gencode.size() - 1)},
        {"no transcript", line("chr1", "exon", 1, 5, "a")},
    };
    for (const auto& [what, text] : cases) {
        const Testing::ScratchFile file{text, ".gtf"};
        for (const bool fusion : {false, true}) {
            // The stream is opened again for each mode, because the slow load consumes it. The
            // quick load gets the path instead and opens the file itself.
            std::ifstream in{file.Path()};
            EnsemblWarningOnce ensemblWarning;
            const auto slow = [&] {
                return Described(LoadReferenceAnnotations(in, "chr1", TviIndexEntry{"chr1", 0, 1},
                                                          200, fusion, false, ensemblWarning,
                                                          file.Path()));
            };
            const auto quick = [&] {
                return Described(LoadReferenceAnnotations(file.Path(), "chr1",
                                                          TviIndexEntry{"chr1", 0, 1}, 200, fusion,
                                                          false, ensemblWarning));
            };
            // When a load throws, the assignment does not happen and the string stays empty.
            // Comparing the texts therefore works for failures too, and comparing the errors
            // catches the case where only one of the two loads fails.
            std::string expected;
            const std::string slowError = ErrorText([&] { expected = slow(); });
            std::string got;
            const std::string quickError = ErrorText([&] { got = quick(); });
            EXPECT_EQ(quickError, slowError) << what;
            EXPECT_EQ(got, expected) << what;
        }
    }
}

// Comment lines at the top, inside and between references of an annotation
// are passed over, also when a reference is read from its offset.
TEST(ReferenceAnnotations, CommentLinesArePassedOver)
{
    // The first part ends right before "# chr2 below", so the offset used for chr2 points at a
    // comment line and not at a record. Another comment stands between the two chr2 transcripts
    // and must not cut the reading short.
    const std::string first = "#!genome-build GRCh38\n" + Gtf("chr1", "A", "a1", {{1, 1000}});
    const std::string text = first + "# chr2 below\n" +
                             Gtf("chr2", "B", "b1", {{1, 300}, {501, 1000}}) + "#mid\n" +
                             Gtf("chr2", "C", "c1", {{2001, 3000}});
    const ReferenceAnnotations chr1 = Load(text);
    EXPECT_THAT(Ids(HashMapAt(chr1.monoExonTranscripts, "chr1").groups.at(0)), ElementsAre("a1"));
    EXPECT_FALSE(chr1.monoExonTranscripts.contains("chr2"));
    const ReferenceAnnotations chr2 =
        Load(text, "chr2", 200, false, false, static_cast<int64_t>(first.size()));
    EXPECT_THAT(Ids(HashMapAt(chr2.multiExonTranscripts, "chr2").groups.at(0)), ElementsAre("b1"));
    EXPECT_THAT(Ids(HashMapAt(chr2.monoExonTranscripts, "chr2").groups.at(0)), ElementsAre("c1"));
}

TEST(ReferenceAnnotations, RealGencodeGeneMatchesAnIndependentReading)
{
    const std::string path = RealDataPath("mouse_Mapt_toy/src/MAPT.Mouse.genedb.gtf");
    // The file is not needed for the rest of the suite, so its absence skips this test instead of
    // failing it.
    if (!fs::exists(path)) GTEST_SKIP() << "real data not available: " << path;

    // Mapt: 12 transcripts of 293 to 5253 exon bases, all multi-exon, with
    // CDS, UTR and codon records among the exons. The figures below were
    // counted from the file with awk and sort.
    const TviIndex index = MakeTviIndex(path);
    EnsemblWarningOnce ensemblWarning;
    // The start of chr11 comes from an index built from the same file, so this also checks that
    // the index and the loader fit together.
    const auto annotations = LoadReferenceAnnotations(path, "chr11", index.Entries().at("chr11"),
                                                      200, false, false, ensemblWarning);
    EXPECT_TRUE(annotations.monoExonTranscripts.empty());
    const auto& multi = HashMapAt(annotations.multiExonTranscripts, "chr11");
    // There are 11 groups for 12 transcripts, so exactly one pair shares a span.
    EXPECT_EQ(multi.groups.size(), 11U);
    size_t transcripts = 0;
    for (const auto& group : multi.groups)
        transcripts += group.size();
    EXPECT_EQ(transcripts, 12U);

    const auto& sites = HashMapAt(annotations.spliceSites, "chr11");
    // The 24 distinct junctions are combinations of only 15 intron starts and 17 intron ends,
    // since many junctions have a site in common.
    EXPECT_EQ(sites.junctionPairs.size(), 24U);
    EXPECT_EQ(sites.intronStarts.size(), 15U);
    EXPECT_EQ(sites.intronEnds.size(), 17U);
    EXPECT_EQ(sites.junctionPairs.front(), (JunctionPair{218, 50978}));
    EXPECT_EQ(sites.junctionPairs.back(), (JunctionPair{91151, 96582}));
    // Mapt is the only gene that contributes here, so its count must equal that of the chromosome.
    EXPECT_EQ(HashMapAt(annotations.geneJunctions, "Mapt").size(), 24U);

    const auto& ends = HashMapAt(annotations.geneEnds, "Mapt");
    // The 12 transcripts have 11 distinct starts and 11 distinct ends, because equal values are
    // kept once.
    EXPECT_THAT(ends.starts,
                UnorderedElementsAre(0, 89, 94, 125, 183, 189, 191, 194, 50991, 86643, 90559));
    EXPECT_THAT(ends.ends, UnorderedElementsAre(63535, 63928, 75285, 75345, 75369, 96798, 96821,
                                                96830, 96852, 97046, 100701));
}

// Whether the check raises the warning for an id, in a run of its own.
bool Warns(const std::string& id)
{
    // A fresh state for each call matters: with a shared one, the first foreign id would silence
    // the check for those after it.
    EnsemblWarningOnce once;
    try {
        CheckEnsemblGeneId(id, once);
    } catch (const CheckEnsemblGeneIdWarning&) {
        return true;
    }
    return false;
}

TEST(EnsemblGeneId, OnlyHumanAndMouseIdsPass)
{
    // The listed ids show where the line runs. After ENSG or ENSMUSG a digit, a dot or nothing at
    // all passes, but a letter does not, so ENSGX1 and ENSGENE.1 warn even though they begin with
    // ENSG. An empty id passes without a warning.
    const std::vector<std::pair<std::string, bool>> cases{
        {"ENSG00000206195.11", false},
        {"ENSMUSG00000000001", false},
        {"ENSG", false},
        {"ENSMUSG", false},
        {"", false},
        {"ENSG1x.y.3", false},
        {"DUXAP8", true},
        {"ENST00000456328", true},
        {"ENSDARG00000012345", true},
        {"EN", true},
        {"ENSGX1", true},
        {"ENSMUSG.1", false},
        {"ENSGENE.1", true},
    };
    for (const auto& [id, warns] : cases)
        EXPECT_EQ(Warns(id), warns) << id;
}

// Once per run: a run's later foreign ids pass, while another run, in the
// same process, warns again.
TEST(EnsemblGeneId, WarningIsRaisedOncePerRun)
{
    EnsemblWarningOnce run;
    int warnings = 0;
    // The human id passes without using up the warning, the first "DUXAP8" raises it, and the two
    // foreign ids that follow pass silently, which makes one.
    for (const char* id : {"ENSG00000000001", "DUXAP8", "ENSDARG1", "DUXAP8"}) {
        try {
            CheckEnsemblGeneId(id, run);
        } catch (const CheckEnsemblGeneIdWarning&) {
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(run.Issued());
    EXPECT_TRUE(Warns("DUXAP8"));
}

TEST(EnsemblGeneId, LoadingLogsTheWarningOncePerRunAndKeepsTheTranscript)
{
    std::ostringstream log;
    size_t genes = 0;
    {
        // The inner block ends the life of the logger before the log is read, so that everything
        // it was given has been written out.
        Logging::Logger logger{log, Logging::LogLevel::WARN};
        Logging::Logger::Current(&logger);
        for (int run = 0; run < 2; ++run) {
            EnsemblWarningOnce ensemblWarning;
            genes += LoadInRun(Gtf("chr1", "H", "h", {{1, 1000}}, "ENSG000001"), ensemblWarning)
                         .geneEnds.size();
            // Two foreign ids in one load, and another in the load after it, must still give a
            // single message. The warning is only logged and never drops a gene: a run loads 1 + 2
            // + 1 = 4 genes, so two runs give 8.
            genes += LoadInRun(Gtf("chr1", "F", "f", {{1, 1000}}, "ENSDARG0001") +
                                   Gtf("chr1", "D", "d", {{1, 1000}}, "DUXAP8"),
                               ensemblWarning)
                         .geneEnds.size();
            genes += LoadInRun(Gtf("chr1", "E", "e", {{1, 1000}}, "ENSDARG0002"), ensemblWarning)
                         .geneEnds.size();
        }
        // The current logger is a global pointer to a local object, so it has to be set back to
        // the default before that object is destroyed at the closing brace.
        Logging::Logger::Current(&Logging::Logger::Default());
    }
    const std::string text = log.str();
    const std::string warning =
        "The annotation file includes gene ENSEMBL IDs that are neither human nor mouse. "
        "Mito/ribo genes may not be properly identified.\n"
        "The following gene name prefixes will be considered a match for ribo/mito genes:\n"
        "  MT-, mt-, RPL, Rpl, RPS, Rps";
    int found = 0;
    // The search resumes one character after each hit, so every occurrence of the full text is
    // counted.
    for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
        ++found;
    EXPECT_EQ(found, 2);  // one per run
    EXPECT_EQ(genes, 8U);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
