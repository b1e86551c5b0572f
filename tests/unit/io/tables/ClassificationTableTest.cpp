/*
 * Checks how classification records travel between table text and memory: a codec turns a record
 * into a row of named text cells and back, a reader yields records from a file, and a writer puts
 * them out again. Many tests compare two records by encoding both with the version-three codec,
 * through RowOf, instead of comparing field by field. Decoding tests start from RowWith, whose row
 * decodes without error, and change or remove single cells. The fixtures for versions zero to
 * three hold the same records in different layouts, so an edit to one has to be carried into the
 * others.
 */
#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"
#include "TestData.h"
#include "io/tables/ClassificationCodec.h"
#include "io/tables/ClassificationReader.h"
#include "io/tables/ClassificationWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Helvix {
namespace Transcript {
namespace {

using Testing::ScratchFile;

// The tests append bare file names to this path, so it has to end in a slash.
const std::string DataDir = Testing::TestDataPath("tables/");

// Collects copies, so the records stay usable after the reader is destroyed on return.
std::vector<Classification> ReadTable(const std::string& path)
{
    ClassificationReader reader{path};
    std::vector<Classification> records;
    for (const auto& record : reader) {
        records.push_back(record);
    }
    return records;
}

// Every column value of a record, by the newest version's codec: two records
// that give the same row are the same as far as any table can tell.
ClassificationRow RowOf(Classification record, const std::vector<std::string>& samples = {})
{
    ClassificationV3Codec codec{samples};
    ClassificationRow row;
    // Encode can fill the record's associated_gene from its gene set, so RowOf takes the record by
    // value and the caller's object stays as it was.
    codec.Encode(record, row);
    return row;
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string line;
    for (const auto& name : names) {
        // The tab goes in front of each name once the line has text, so {"a", "b"} gives "a", a
        // tab and "b", and an empty list gives "". This counts on the first name not being empty.
        if (!line.empty()) line += '\t';
        line += name;
    }
    return line;
}

// One row of a single-sample table, every cell "NA" except the given ones
// and those without an absent form.
ClassificationRow RowWith(const std::map<std::string, std::string>& cells)
{
    ClassificationV3Codec codec{{}};
    ClassificationRow row;
    for (const auto& name : codec.Header()) {
        row[name] = "NA";
    }
    // "NA" in a column such as length or subcategory makes Decode throw, so these four get plain
    // valid texts.
    row["isoform"] = "I";
    row["length"] = "1";
    row["exons"] = "1";
    row["subcategory"] = "mono-exon";
    // Applied last, so a test can also replace the four defaults: {"length", "3.7"} overrides the
    // "1" above.
    for (const auto& [name, text] : cells) {
        row[name] = text;
    }
    return row;
}

// Decodes a single-sample row that differs from the default only in the given cells. The row is a
// local copy because Decode may add cells to it, and whatever Decode throws passes through to the
// caller.
Classification Decoded(const std::map<std::string, std::string>& cells)
{
    auto row = RowWith(cells);
    Classification record;
    ClassificationV3Codec{{}}.Decode(row, record);
    return record;
}

TEST(ClassificationTable, VersionThreeHeaderIsExact)
{
    // The names are spelled out here and not taken from the codec, so that a renamed or moved
    // column fails the test. Column order is part of the file format.
    const std::string expected =
        "isoform\tchrom\tstrand\tlength\texons\tstructural_category\tassociated_gene\t"
        "associated_transcript\tref_length\tref_exons\tdiff_to_TSS\tdiff_to_TTS\tdiff_to_gene_TSS\t"
        "diff_to_gene_TTS\tsubcategory\tRTS_stage\tall_canonical\tmin_sample_cov\tmin_cov\t"
        "min_cov_pos\tsd_cov\tFL\tn_indels\tn_indels_junc\tbite\tiso_exp\tgene_exp\tratio_exp\t"
        "FSM_class\tcoding\tORF_length\tCDS_length\tCDS_start\tCDS_end\tCDS_genomic_start\t"
        "CDS_genomic_end\tpredicted_NMD\tperc_A_downstream_TTS\tseq_A_downstream_TTS\t"
        "dist_to_CAGE_peak\twithin_CAGE_peak\tdist_to_polyA_site\twithin_polyA_site\tpolyA_motif\t"
        "polyA_dist\tpolyA_motif_found\tORF_seq\tratio_TSS\tfl_assoc\tcell_barcodes";
    ScratchFile out{"", ".txt"};
    {
        // Close is not called here: the end of the scope alone has to put the header into the
        // final file before it is read below.
        ClassificationWriter writer{out.Path(), {}};
        EXPECT_EQ(writer.Header().size(), 50u);
    }
    // A writer destroyed without rows leaves the header alone.
    EXPECT_EQ(Testing::ReadFile(out.Path()), expected + "\n");

    const auto withSamples = ClassificationV3Codec{{"a", "b"}}.Header();
    ASSERT_EQ(withSamples.size(), 55u);
    std::string samples = expected;
    // The tabs on both sides make the search match the whole column name and not a part of another
    // one, and the 4 covers both tabs and the two letters. One column gives way to three per
    // sample, so two samples make 50 - 1 + 6 = 55.
    samples.replace(samples.find("\tFL\t"), 4,
                    "\tFL.a\tFL_TPM.a\tFL_TPM.a_log10\tFL.b\tFL_TPM.b\tFL_TPM.b_log10\t");
    EXPECT_EQ(Joined(withSamples), samples);
}

TEST(ClassificationTable, ColumnCountsOfEveryVersion)
{
    struct Case
    {
        ClassificationVersion version;
        size_t single;
        size_t twoSamples;
    };
    // With samples the one FL column is replaced by three per sample, so each pair of counts
    // differs by five: 47 - 1 + 6 = 52 for version zero.
    for (const auto& c : std::vector<Case>{{ClassificationVersion::V0, 47, 52},
                                           {ClassificationVersion::V1, 49, 54},
                                           {ClassificationVersion::V2, 49, 54},
                                           {ClassificationVersion::V3, 50, 55}}) {
        EXPECT_EQ(MakeClassificationCodec(c.version, {})->Header().size(), c.single);
        EXPECT_EQ(MakeClassificationCodec(c.version, {"a", "b"})->Header().size(), c.twoSamples);
    }
}

TEST(ClassificationTable, EveryVersionReadsIntoTheSameRecords)
{
    const auto v3 = ReadTable(DataDir + "classification_v3.txt");
    ASSERT_EQ(v3.size(), 2u);
    for (const auto* name :
         {"classification_v0.txt", "classification_v1.txt", "classification_v2.txt"}) {
        const auto records = ReadTable(DataDir + name);
        // An assertion that stops the test, since the loop below uses the same index in both
        // vectors.
        ASSERT_EQ(records.size(), v3.size()) << name;
        for (size_t i = 0; i < records.size(); ++i) {
            // Both sides are encoded as version three, including columns the older file lacks. The
            // version-three fixture must therefore hold nothing in those columns, such as
            // fl_assoc, that an older file could not give.
            EXPECT_EQ(RowOf(records[i]), RowOf(v3[i])) << name << " row " << i;
        }
    }
    // A few values by field, so that the comparison above is not of two
    // equally wrong rows.
    EXPECT_EQ(v3[0].isoform, "PB.1.1");
    // The flag stands for the minus strand: "+" reads as false, and true is written as "-".
    EXPECT_EQ(v3[0].strand, false);
    EXPECT_EQ(v3[0].structural_category, StructuralCategory::FullSpliceMatch);
    EXPECT_EQ(v3[0].dist_to_CAGE_peak, -12);
    EXPECT_EQ(v3[0].within_CAGE_peak, true);
    EXPECT_EQ(v3[0].FL, 12);
    EXPECT_EQ(v3[0].FSM_class, FsmClass::A);
    EXPECT_EQ(v3[0].all_canonical, true);
    EXPECT_EQ(v3[0].RTS_stage, false);
    // An unset category is written "NA" and must read back as unset.
    EXPECT_EQ(v3[1].structural_category, StructuralCategory::None);
    EXPECT_FALSE(v3[1].RTS_stage);
    // Here "NA" is kept as ordinary text, unlike in the category column, where it means unset.
    EXPECT_EQ(v3[1].associated_gene, "NA");
    EXPECT_EQ(v3[1].dist_to_polyA_site, 7);
    EXPECT_EQ(v3[1].within_polyA_site, true);
    // An exact comparison works because 0.25 has an exact binary form.
    EXPECT_EQ(v3[1].sd_cov, 0.25f);
    EXPECT_TRUE(v3[1].coding);
}

TEST(ClassificationTable, OlderVersionsLeaveTheirMissingFieldsAndWriteAsVersionThree)
{
    const auto v0 = ReadTable(DataDir + "classification_v0.txt");
    for (const auto& record : v0) {
        EXPECT_FALSE(record.fl_assoc);
        EXPECT_FALSE(record.cell_barcodes);
        EXPECT_FALSE(record.polyA_motif_found);
    }
    // A field the version has no column for keeps what the record held.
    Classification kept;
    // The 5 is a marker. GetNext fills the caller's record in place, so a caller that reuses one
    // record carries such values from row to row unless it clears them.
    kept.fl_assoc = 5;
    {
        ClassificationReader reader{DataDir + "classification_v0.txt"};
        ASSERT_TRUE(reader.GetNext(kept));
    }
    EXPECT_EQ(kept.fl_assoc, 5);

    for (const auto* name : {"classification_v0.txt", "classification_v1.txt",
                             "classification_v2.txt", "classification_v3.txt"}) {
        // The fixture's name is part of the suffix, so that each round has its own recognisable
        // output file.
        ScratchFile out{"", std::string{".out."} + name};
        {
            ClassificationReader reader{DataDir + name};
            ClassificationWriter writer{out.Path(), reader.SampleNames()};
            for (auto& record : reader) {
                writer.Write(record);
            }
            // Finishes the file before the comparison below. The writer puts out the version-three
            // layout whatever version was read, so all four outputs are held against the same
            // fixture, byte by byte.
            writer.Close();
        }
        EXPECT_EQ(Testing::ReadFile(out.Path()),
                  Testing::ReadFile(DataDir + "classification_v3.txt"))
            << name;
    }
}

TEST(ClassificationTable, ReadThenWriteKeepsEveryValueText)
{
    // The files are compared as raw bytes, so the fixture's numbers must already be in the form
    // Encode prints, for example 2.500000 and not 2.5 for a float.
    const std::string input = DataDir + "classification_v3_samples.txt";
    ScratchFile out{"", ".txt"};
    {
        ClassificationReader reader{input};
        // The name "b.2" contains a dot itself: a sample name is everything after the first "FL.",
        // not just the part up to the next dot.
        EXPECT_EQ(reader.SampleNames(), (std::vector<std::string>{"a", "b.2"}));
        ClassificationWriter writer{out.Path(), reader.SampleNames()};
        for (auto& record : reader) {
            writer.Write(record);
        }
        writer.Close();
    }
    EXPECT_EQ(Testing::ReadFile(out.Path()), Testing::ReadFile(input));
}

// A codec bound to one row object finds its cells through its own table;
// row after row, the bound row holds exactly what a fresh row gets, and
// reads back the same record.
TEST(ClassificationTable, BoundRowEncodesAndDecodesAsAFreshRow)
{
    ClassificationReader reader{DataDir + "classification_v3_samples.txt"};
    std::vector<Classification> records;
    for (auto& record : reader)
        records.push_back(record);
    // Text left over from an earlier record can show only from the second row on.
    ASSERT_GE(records.size(), 2u);
    ClassificationV3Codec bound{reader.SampleNames()};
    ClassificationRow row;
    // The binding is to this very object, so the same row goes into every Encode and Decode of the
    // bound codec, while other rows go to unbound codecs.
    bound.BindRow(row);
    for (Classification record : records) {
        // The row still holds the previous record's cells, so Encode has to overwrite each of
        // them, the absent values included. A skipped cell would differ from the fresh row on the
        // next line.
        bound.Encode(record, row);
        EXPECT_EQ(row, RowOf(record, reader.SampleNames())) << record.isoform;
        // Taken before the bound Decode, which may add cells to the row it reads. Being another
        // object, the copy is decoded by a codec with no binding.
        ClassificationRow copy = row;
        Classification viaBound;
        Classification viaFresh;
        bound.Decode(row, viaBound);
        ClassificationV3Codec{reader.SampleNames()}.Decode(copy, viaFresh);
        EXPECT_EQ(RowOf(viaBound, reader.SampleNames()), RowOf(viaFresh, reader.SampleNames()));
    }
}

TEST(ClassificationTable, FormattedCellStartsPointAtEachColumnsText)
{
    ClassificationReader reader{DataDir + "classification_v3_samples.txt"};
    ClassificationFormatter formatter{reader.SampleNames()};
    const std::vector<std::string> header = formatter.Header();
    std::string plain;
    std::string line;
    std::vector<uint32_t> starts;
    for (Classification record : reader) {
        // The row serves as the independent reference: its cells are looked up by column name,
        // while the formatter gives only positions in the line.
        const ClassificationRow row = RowOf(record, reader.SampleNames());
        formatter.Format(record, plain);
        // The line and the starts are reused from record to record, so Format has to replace their
        // contents. Were the starts appended, the size check below would fail on the second
        // record.
        formatter.Format(record, line, starts);
        EXPECT_EQ(line, plain);
        ASSERT_EQ(starts.size(), header.size());
        for (std::size_t i = 0; i < header.size(); ++i) {
            const std::string_view cell = std::string_view{line}.substr(starts[i]);
            // A cell runs to the next tab. For the last column find gives npos and substr takes
            // the rest, so the formatted line must not end in a newline.
            EXPECT_EQ(cell.substr(0, cell.find('\t')), row.at(header[i])) << header[i];
            // The first cell has no tab before it, and with an unsigned start of 0 the subtraction
            // would wrap round to a huge index.
            if (i > 0) {
                EXPECT_EQ(line[starts[i] - 1], '\t') << header[i];
            }
        }
    }
}

TEST(ClassificationTable, SamplesGiveThreeColumnsEachAndNAWhereAMapLacksThem)
{
    ClassificationV3Codec codec{{"a", "b"}};
    Classification record;
    // The emplace makes the map present but empty. Only "a" gets an entry, so that a present map
    // lacking a sample can be told from a map that is absent altogether.
    record.FL_by_sample.emplace();
    (*record.FL_by_sample)["a"] = 4;
    record.FL_TPM_by_sample.emplace();
    (*record.FL_TPM_by_sample)["a"] = 1000000.0f;
    ClassificationRow row;
    codec.Encode(record, row);
    EXPECT_EQ(row.at("FL.a"), "4");
    EXPECT_EQ(row.at("FL.b"), "NA");
    EXPECT_EQ(row.at("FL_TPM.a"), "1000000.000000");
    // The codec does not work out the logarithm from the TPM value: this map was never set, so the
    // cell is "NA" even though FL_TPM.a has a number.
    EXPECT_EQ(row.at("FL_TPM.a_log10"), "NA");
    EXPECT_EQ(row.count("FL"), 0u);

    record.FL_by_sample.reset();
    // Encoded into the same row, so the "4" from before has to be replaced by "NA" and not merely
    // left out.
    codec.Encode(record, row);
    EXPECT_EQ(row.at("FL.a"), "NA");

    // Decoding makes all three maps present with an entry per sample, a
    // missing column reading as "NA".
    row.erase("FL_TPM.b");
    Classification back;
    codec.Decode(row, back);
    ASSERT_TRUE(back.FL_by_sample && back.FL_TPM_by_sample && back.FL_TPM_log10_by_sample);
    EXPECT_EQ(back.FL_TPM_by_sample->size(), 2u);
    // The entry for "b" exists but holds no value; were it missing, at would throw.
    EXPECT_FALSE(back.FL_TPM_by_sample->at("b"));
    EXPECT_EQ(back.FL_TPM_by_sample->at("a"), 1000000.0f);
}

TEST(ClassificationTable, ValueTextsOnWriting)
{
    Classification record;
    record.isoform = "I";
    record.sd_cov = 2.5f;
    record.perc_A_downstream_TTS = -0.25f;
    // Given out of order on purpose: the set sorts them, which is why the cell below reads
    // "G1_G2".
    record.associated_genes = {"G2", "G1"};
    record.strand = true;
    record.all_canonical = false;
    record.coding = false;
    // RowOf works on a copy, so the record's own associated_gene is still untouched at this point.
    auto row = RowOf(record);
    EXPECT_EQ(row.at("sd_cov"), "2.500000");
    EXPECT_EQ(row.at("perc_A_downstream_TTS"), "-0.250000");
    EXPECT_EQ(row.at("iso_exp"), "NA");
    // An unset RTS_stage has a marker of its own, four question marks, where the other unset
    // columns checked here use "NA".
    EXPECT_EQ(row.at("RTS_stage"), "????");
    EXPECT_EQ(row.at("structural_category"), "NA");
    EXPECT_EQ(row.at("strand"), "-");
    EXPECT_EQ(row.at("all_canonical"), "noncanonical");
    EXPECT_EQ(row.at("coding"), "non_coding");
    EXPECT_EQ(row.at("associated_transcript"), "NA");

    ClassificationV3Codec codec{{}};
    // This time the record itself is encoded, which lets the test see that Encode stores the
    // joined genes in associated_gene. The empty transcript set stores nothing, so that field
    // stays unset.
    codec.Encode(record, row);
    EXPECT_EQ(row.at("associated_gene"), "G1_G2");
    EXPECT_EQ(record.associated_gene, "G1_G2");
    EXPECT_FALSE(record.associated_transcript);

    // This category has no text in the table, so writing it throws and does not fall back to "NA".
    // The expected message is the standard library's own and would differ with another
    // implementation.
    record.structural_category = StructuralCategory::SharesExonicBases;
    EXPECT_EQ(Testing::ErrorText<std::out_of_range>([&] { codec.Encode(record, row); }), "map::at");
}

TEST(ClassificationTable, ValueTextsOnReading)
{
    // The star reads the flag itself; without it the check would only ask whether strand is set.
    // "NA" counts as set here and reads like the minus strand.
    EXPECT_TRUE(*Decoded({{"strand", "NA"}}).strand);
    EXPECT_FALSE(*Decoded({{"strand", "+"}}).strand);
    EXPECT_EQ(Decoded({{"chrom", "NA"}}).chrom, "NA");
    // The word is matched in full but without regard to case. Other text, such as "1" or a "TRUE"
    // with a trailing space, reads as false and raises no error.
    EXPECT_EQ(Decoded({{"bite", "True"}}).bite, true);
    EXPECT_EQ(Decoded({{"bite", "1"}}).bite, false);
    EXPECT_EQ(Decoded({{"bite", "TRUE "}}).bite, false);
    EXPECT_FALSE(Decoded({{"bite", "NA"}}).bite);
    EXPECT_FALSE(Decoded({{"RTS_stage", "????"}}).RTS_stage);
    EXPECT_FALSE(Decoded({{"RTS_stage", "NA"}}).RTS_stage);
    EXPECT_EQ(Decoded({{"RTS_stage", "true"}}).RTS_stage, true);
    // Unlike the true/false columns, this one is matched with case, so a capital "C" already makes
    // it false.
    EXPECT_EQ(Decoded({{"all_canonical", "Canonical"}}).all_canonical, false);
    EXPECT_TRUE(Decoded({{"coding", "CODING"}}).coding);
    EXPECT_FALSE(Decoded({{"coding", "NA"}}).coding);
    // Leading blanks are skipped and parsing stops at the first character that does not fit, so "
    // 42x" gives 42 and "3.7" gives 3. Text fails only when no number can be read at its start or
    // the number is out of range.
    EXPECT_EQ(Decoded({{"length", " 42x"}}).length, 42);
    EXPECT_EQ(Decoded({{"length", "3.7"}}).length, 3);
    EXPECT_EQ(Decoded({{"sd_cov", "1e2x"}}).sd_cov, 100.0f);
    EXPECT_EQ(Decoded({{"structural_category", "NA"}}).structural_category,
              StructuralCategory::None);
    EXPECT_EQ(Decoded({{"structural_category", ""}}).structural_category, StructuralCategory::None);
    EXPECT_EQ(Decoded({{"FSM_class", "C"}}).FSM_class, FsmClass::C);
    EXPECT_EQ(Decoded({{"min_cov_pos", ""}}).min_cov_pos, "");

    struct Failure
    {
        std::string column;
        std::string text;
        std::string message;
    };
    // Each error names the text, the column and the cause. 2147483648 is one above the largest
    // 32-bit integer, and 1e60 is beyond the range of a float. "NA" is refused for length and
    // subcategory, though other columns accept it as absent.
    const std::vector<Failure> failures{
        {"length", "NA", "invalid value 'NA' in column 'length': not a number"},
        {"ref_length", "2147483648",
         "invalid value '2147483648' in column 'ref_length': out of range"},
        {"sd_cov", "abc", "invalid value 'abc' in column 'sd_cov': not a number"},
        {"ratio_TSS", "1e60", "invalid value '1e60' in column 'ratio_TSS': out of range"},
        {"structural_category", "Fusion",
         "invalid value 'Fusion' in column 'structural_category': map::at"},
        {"subcategory", "NA", "invalid value 'NA' in column 'subcategory': map::at"},
        {"FSM_class", "a", "invalid value 'a' in column 'FSM_class': map::at"},
    };
    for (const auto& f : failures) {
        std::string message;
        try {
            Decoded({{f.column, f.text}});
            // Reached only when Decode does not throw, so that a missing error shows up as a
            // readable mismatch.
            message = "no error";
        } catch (const std::logic_error& e) {
            message = e.what();
        }
        EXPECT_EQ(message, f.message) << f.column << " = " << f.text;
    }
}

TEST(ClassificationTable, MissingColumnsReadAsEmptyText)
{
    auto row = RowWith({});
    row.erase("seq_A_downstream_TTS");
    Classification record;
    ClassificationV3Codec codec{{}};
    codec.Decode(row, record);
    EXPECT_EQ(record.seq_A_downstream_TTS, "");
    // Reading a missing column inserts an empty cell for it, so a row can have more cells after
    // Decode than before.
    EXPECT_EQ(row.count("seq_A_downstream_TTS"), 1u);

    // The same row decoded above with "NA" in this column, so "NA" is accepted as absent while
    // empty text is not. A column that is gone altogether fails just as an empty cell does.
    row.erase("ORF_length");
    EXPECT_EQ(Testing::ErrorText<std::invalid_argument>([&] { codec.Decode(row, record); }),
              "invalid value '' in column 'ORF_length': not a number");
}

// The columns declared as needing text are exactly those a row cannot lack
// (a missing common column reads as an empty cell, a missing sample column
// as NA), in every version, with and without samples.
TEST(ClassificationTable, ColumnsNeedingTextAreThoseWhoseEmptyCellFails)
{
    for (const auto version : {ClassificationVersion::V0, ClassificationVersion::V1,
                               ClassificationVersion::V2, ClassificationVersion::V3}) {
        for (const std::vector<std::string>& samples :
             {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
            const auto codec = MakeClassificationCodec(version, samples);
            const std::vector<std::string> declared = codec->ColumnsNeedingText();
            ClassificationRow good;
            Classification record;
            // These two are set so that the encoded row decodes as it stands, and a failure below
            // comes only from the column taken out.
            record.isoform = "I";
            record.subcategory = Subcategory::MonoExon;
            codec->Encode(record, good);
            std::vector<std::string> failing;
            for (const std::string& name : codec->Header()) {
                // A fresh copy for each column, because Decode puts missing cells back and the row
                // must lack just one column at a time.
                ClassificationRow row = good;
                row.erase(name);
                Classification decoded;
                try {
                    codec->Decode(row, decoded);
                } catch (const std::exception&) {
                    failing.push_back(name);
                }
            }
            // Failures are collected in header order and compared as vectors, so
            // ColumnsNeedingText has to list its names in that order too.
            EXPECT_EQ(declared, failing)
                << static_cast<int>(version) << " with " << samples.size() << " samples";
        }
    }
}

TEST(ClassificationTable, VersionAndSamplesFromTheHeader)
{
    struct Case
    {
        std::vector<std::string> header;
        ClassificationVersion version;
    };
    // The lower-case "dist_to_cage_peak" decides for version one even when polyA_motif_found is
    // present. Without fl_assoc the answer is version zero whatever else is there, and an empty
    // header gives version zero too, not an error.
    const std::vector<Case> cases{
        {{"isoform", "fl_assoc", "dist_to_cage_peak", "polyA_motif_found"},
         ClassificationVersion::V1},
        {{"isoform", "fl_assoc", "polyA_motif_found"}, ClassificationVersion::V3},
        {{"isoform", "polyA_motif_found"}, ClassificationVersion::V0},
        {{"fl_assoc", "dist_to_CAGE_peak"}, ClassificationVersion::V2},
        {{}, ClassificationVersion::V0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectClassificationVersion(c.header), c.version) << Joined(c.header);
    }

    // A plain FL column marks a single-sample table, so the "FL.x" beside it is not taken as a
    // sample.
    EXPECT_TRUE(SampleNamesFromHeader({"FL", "FL.x"}).empty());
    // Only the "FL." columns give names, in header order; the FL_TPM ones are passed over. A bare
    // "FL." gives an empty name, which is kept.
    EXPECT_EQ(SampleNamesFromHeader({"FL.a", "FL_TPM.a", "FL_TPM.a_log10", "FL.", "FL.b"}),
              (std::vector<std::string>{"a", "", "b"}));
    EXPECT_TRUE(SampleNamesFromHeader({"FL_TPM.a", "FLa"}).empty());
}

TEST(ClassificationTable, ErrorsOfOpeningAndMaking)
{
    // A version without a codec is refused when the codec is made, whether it is the named
    // Undetermined or a number cast to the enum.
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>(
                  [] { MakeClassificationCodec(ClassificationVersion::Undetermined, {}); }),
              "could not determine classification file format version");
    EXPECT_EQ(Testing::ErrorText<std::runtime_error>(
                  [] { MakeClassificationCodec(static_cast<ClassificationVersion>(5), {}); }),
              "could not determine classification file format version");

    const std::string missing = ::testing::TempDir() + "/no/such/classification.txt";
    // Opening happens in the constructor, so the error comes before the first GetNext. Only the
    // path is checked in the message.
    const auto message =
        Testing::ErrorText<std::runtime_error>([&] { ClassificationReader reader{missing}; });
    EXPECT_NE(message.find(missing), std::string::npos) << message;

    // A header alone gives no record.
    ScratchFile headerOnly{Joined(ClassificationV3Codec{{}}.Header()) + "\n", ".txt"};
    ClassificationReader reader{headerOnly.Path()};
    Classification record;
    // Running out of rows is reported by the return value, not by an exception.
    EXPECT_FALSE(reader.GetNext(record));
}

TEST(ClassificationTable, ColumnsInAnotherOrderOrWithMoreColumnsReadTheSame)
{
    // The version-3 fixture with its columns reversed and one more column.
    std::ifstream in{DataDir + "classification_v3.txt"};
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream split{line};
        std::string field;
        // Splitting this way drops an empty field at the end of a line, so the fixture's last
        // column must hold text in every row.
        while (std::getline(split, field, '\t')) {
            fields.push_back(field);
        }
        std::string reversed = "extra";
        // The text is empty only while the first line is handled, so the header gets a column name
        // and the later lines get a value.
        if (text.empty()) {
            reversed = "my_notes";
        }
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            reversed += '\t' + *it;
        }
        text += reversed + "\n";
    }
    ScratchFile shuffled{text, ".txt"};
    const auto records = ReadTable(shuffled.Path());
    const auto expected = ReadTable(DataDir + "classification_v3.txt");
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // Equal rows show that cells are found by their header name and not by position, and that
        // an unknown column is passed over.
        EXPECT_EQ(RowOf(records[i]), RowOf(expected[i]));
    }
}

TEST(ClassificationTable, WriterAbandonedByAnErrorLeavesNoFinalFile)
{
    ScratchFile out{"", ".txt"};
    // ScratchFile has already made the file, which has to go first or the existence check below
    // would prove nothing.
    std::filesystem::remove(out.Path());
    try {
        ClassificationWriter writer{out.Path(), {}};
        Classification record;
        writer.Write(record);
        // Thrown while the writer is still open, so its destructor runs during unwinding with a
        // row written and no Close. Neither the final file nor the ".tmp" beside it may remain
        // after that.
        throw std::runtime_error{"stop"};
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(std::filesystem::exists(out.Path()));
    EXPECT_FALSE(std::filesystem::exists(out.Path() + ".tmp"));
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
