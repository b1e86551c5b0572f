// Reads every GTF/GFF of the shared real data set and checks the isoforms
// against an independent reading: gffread -T (which groups by Parent and
// sorts exons itself) when it is installed, and a plain scan of the exon
// lines in any case.

#include "RealData.h"
#include "ScratchDir.h"
#include "io/gff/GffReaders.h"
#include "io/index/TviIndex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace Helvix {
namespace Transcript {
namespace {

namespace fs = std::filesystem;
using Testing::RealDataDir;

using Exons = std::vector<std::pair<int32_t, int32_t>>;

std::vector<fs::path> GffFiles()
{
    std::vector<fs::path> files;
    const fs::path dir = RealDataDir();
    if (!fs::is_directory(dir)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".gtf" || ext == ".gff" || ext == ".gff3")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// transcript_id value of a GTF attribute text, by plain search.
std::string TranscriptIdOf(const std::string& attributes)
{
    const std::string key = "transcript_id \"";
    const auto pos = attributes.find(key);
    if (pos == std::string::npos) {
        return {};
    }
    const auto begin = pos + key.size();
    return attributes.substr(begin, attributes.find('"', begin) - begin);
}

// Transcript id -> (strand, sorted 0-based exons), from the exon lines of a
// GTF text, split by hand.
std::map<std::string, std::pair<char, Exons>> ScanExons(std::istream& in)
{
    std::map<std::string, std::pair<char, Exons>> result;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> cols;
        std::stringstream fields{line};
        for (std::string col; std::getline(fields, col, '\t');) {
            cols.push_back(col);
        }
        if (cols.size() < 9 || cols[2] != "exon") {
            continue;
        }
        auto& [strand, exons] = result[TranscriptIdOf(cols[8])];
        strand = cols[6][0];
        exons.emplace_back(std::stoi(cols[3]) - 1, std::stoi(cols[4]));
    }
    for (auto& [id, value] : result) {
        std::sort(value.second.begin(), value.second.end());
    }
    return result;
}

std::string RunGffread(const fs::path& file)
{
    const std::string command = "gffread -T -o- '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe{::popen(command.c_str(), "r"), ::pclose};
    if (!pipe) {
        return {};
    }
    std::string out;
    std::array<char, 65536> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) {
        out.append(buffer.data(), n);
    }
    return out;
}

bool HaveGffread() { return std::system("gffread --version >/dev/null 2>&1") == 0; }

std::string ReadText(const fs::path& file)
{
    std::ifstream in{file, std::ios::binary};
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Real files the readers reject, by file name, with the reason they give.
// The comment lines that StringTie (its command line), IsoQuant (its title)
// and GENCODE write are read past like any other comment.
const std::map<std::string, std::string>& KnownRejections()
{
    static const std::map<std::string, std::string> known{
        // Bambu interleaves the exon lines of overlapping transcripts, while
        // grouping follows the order of lines.
        {"extendedAnnotationGranges_txdbGrch38_91_chr9_1_1000000.gtf",
         "reason : transcript has a child exon record that does not match the transcript id "
         "(BambuTx1 != ENST00000442898)"},
        // gffread --in-bed writes no gene_id.
        {"ONT_chr9.corrected_reads.gtf", "reason : missing gene_id attribute"},
        {"ONT_chr9.corrected_reads.isoquant_strand.gtf", "reason : missing gene_id attribute"},
    };
    return known;
}

// Exons and strands against a scan of the exon lines, and exons against
// gffread's reading of the same text.
void CheckIsoforms(const std::vector<Isoform>& isoforms, const std::string& text, bool gffread,
                   const fs::path& scratch)
{
    std::istringstream in{text};
    const auto scanned = ScanExons(in);
    ASSERT_EQ(isoforms.size(), scanned.size());
    std::size_t exonLines = 0;
    for (const auto& [id, value] : scanned) {
        exonLines += value.second.size();
    }
    std::size_t exons = 0;
    for (const auto& isoform : isoforms) {
        exons += isoform.exons.size();
        const auto it = scanned.find(isoform.id);
        ASSERT_NE(it, scanned.end()) << isoform.id;
        EXPECT_EQ(isoform.exons, it->second.second) << isoform.id;
        EXPECT_EQ(isoform.minus, it->second.first != '+') << isoform.id;
        EXPECT_EQ(isoform.junctions.size() + 1, isoform.exons.size());
    }
    EXPECT_EQ(exons, exonLines);
    if (!gffread) {
        return;
    }
    std::ofstream{scratch, std::ios::binary} << text;
    std::istringstream peer{RunGffread(scratch)};
    const auto fromPeer = ScanExons(peer);
    EXPECT_EQ(fromPeer.size(), isoforms.size());
    for (const auto& isoform : isoforms) {
        const auto it = fromPeer.find(isoform.id);
        ASSERT_NE(it, fromPeer.end()) << isoform.id;
        EXPECT_EQ(isoform.exons, it->second.second) << isoform.id;
    }
}

TEST(GffRealDataTest, IsoformsMatchAnIndependentReading)
{
    const auto files = GffFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no real data at " << RealDataDir();
    }
    const bool gffread = HaveGffread();
    const Testing::ScratchDir dir;
    const fs::path scratch = dir / "realdata.gtf";
    std::size_t minusOrders = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const auto known = KnownRejections().find(file.filename().string());
        const std::string text = ReadText(file);
        std::vector<Isoform> isoforms;
        try {
            GffTranscriptReader2 reader{file.string(), GffGeneNameRequired::NO};
            for (const auto& isoform : reader) {
                isoforms.push_back(isoform);
            }
            EXPECT_EQ(known, KnownRejections().end()) << "now accepted";
        } catch (const GffRecordException& e) {
            if (known == KnownRejections().end()) {
                ADD_FAILURE() << "rejected: " << e.what();
                continue;
            }
            EXPECT_NE(std::string{e.what()}.find(known->second), std::string::npos) << e.what();
            continue;
        }
        // Producers list minus-strand exons descending or ascending; both
        // must give the same sorted exons.
        for (const auto& isoform : isoforms) {
            minusOrders += isoform.minus && isoform.exons.size() > 1;
        }
        CheckIsoforms(isoforms, text, gffread, scratch);
    }
    EXPECT_GT(minusOrders, 0u);
}

// Files that begin with a gene line are read gene by gene with gene names
// required, as the tools read gene-level files.
TEST(GffRealDataTest, AnnotationsReadGeneByGene)
{
    const auto files = GffFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no real data at " << RealDataDir();
    }
    // FLAIR and IsoQuant write gene or transcript lines without gene_name.
    const std::set<std::string> noGeneNames{
        "test-transcriptome-noannot.isoforms.gtf", "test-transcriptome.isoforms.gtf",
        "ONT_chr9_denovo.transcript_models.gtf", "ONT_chr9.extended_annotation.gtf",
        "ONT_chr9.transcript_models.gtf"};
    int read = 0;
    for (const auto& file : files) {
        // Comment lines, at the top or anywhere else, stay in.
        const std::string text = ReadText(file);
        std::istringstream first{text};
        std::string line;
        while (std::getline(first, line) && line.starts_with("#")) {}
        std::stringstream fields{line};
        std::string type;
        for (int i = 0; i < 3; ++i) {
            std::getline(fields, type, '\t');
        }
        if (!GeneTypes.contains(type)) {
            continue;
        }
        SCOPED_TRACE(file.string());
        std::size_t transcripts = 0;
        try {
            std::istringstream in{text};
            GffGeneReader reader{in, GffGeneNameRequired::YES};
            for (const auto& gene : reader) {
                transcripts += gene.transcripts.size();
            }
        } catch (const GffRecordException& e) {
            EXPECT_TRUE(noGeneNames.contains(file.filename().string())) << e.what();
            EXPECT_NE(std::string{e.what()}.find("reason : missing gene_name attribute"),
                      std::string::npos);
            continue;
        }
        EXPECT_FALSE(noGeneNames.contains(file.filename().string())) << "now accepted";
        std::istringstream again{text};
        EXPECT_EQ(transcripts, ScanExons(again).size());
        ++read;
    }
    EXPECT_GT(read, 0);
}

// Every real annotation is grouped by reference: its index points at the
// first line of each reference and counts the lines a plain scan counts.
TEST(GffRealDataTest, IndexPointsAtEachReference)
{
    const auto files = GffFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no real data at " << RealDataDir();
    }
    // FLAIR writes some references in more than one block of lines; an
    // index would lose the later blocks, so indexing refuses them.
    const std::map<std::string, std::string> ungrouped{
        {"test-collapse-annot.isoforms.gtf",
         "reference chr17 are not grouped together (again at line 97)"},
        {"test-transcriptome.isoforms.gtf",
         "reference chr12 are not grouped together (again at line 185)"},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        const auto known = ungrouped.find(file.filename().string());
        TviIndex index;
        try {
            index = MakeTviIndex(file);
            EXPECT_EQ(known, ungrouped.end()) << "now accepted";
        } catch (const std::runtime_error& e) {
            ASSERT_NE(known, ungrouped.end()) << e.what();
            EXPECT_NE(std::string{e.what()}.find(known->second), std::string::npos) << e.what();
            continue;
        }
        std::map<std::string, int32_t> counts;
        std::istringstream scan{ReadText(file)};
        for (std::string line; std::getline(scan, line);) {
            if (!line.starts_with("#")) {
                ++counts[line.substr(0, line.find('\t'))];
            }
        }
        ASSERT_EQ(index.size(), counts.size());
        std::ifstream in{file, std::ios::binary};
        for (const auto& [name, entry] : index) {
            EXPECT_EQ(entry.lineCount, counts[name]) << name;
            in.clear();
            in.seekg(entry.offset);
            std::string line;
            std::getline(in, line);
            EXPECT_TRUE(line.starts_with(name + "\t")) << name;
        }
    }
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
