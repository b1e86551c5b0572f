#include "io/annotations/ReferenceAnnotations.h"

#include "io/gff/GffReaders.h"
#include "io/gff/GffRecord.h"
#include "io/gff/QuickIsoformParser.h"

#include <hxbam/text/LineReader.h>
#include <hxcopper/logging/Logger.h>
#include <hxcopper/utility/ConversionError.h>
#include <hxcopper/utility/StringUtils.h>

#include <algorithm>
#include <optional>

namespace Helvix {
namespace Transcript {
namespace {

// Sorts a gathered list and drops its repeats.
template <typename T>
void SortUnique(std::vector<T>& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

void FinishIndex(TranscriptIndex& index)
{
    // The span lookup only serves loading; the tree answers queries.
    index.spanIndex.clear();
    if (!index.tree.Empty()) {
        index.tree.UpdateMaxEnd();
        index.tree.UpdateMinStart();
    }
}

}  // namespace

void TranscriptIndex::Add(int32_t start, int32_t end, Isoform transcript)
{
    const JunctionPair span{start, end};
    if (const auto it = spanIndex.find(span); it != spanIndex.end()) {
        groups[static_cast<std::size_t>(it->second)].push_back(std::move(transcript));
        return;
    }
    const auto group = static_cast<int32_t>(groups.size());
    if (!tree.Insert(start, end, group)) return;
    groups.emplace_back().push_back(std::move(transcript));
    spanIndex.emplace(span, group);
}

CheckEnsemblGeneIdWarning::CheckEnsemblGeneIdWarning()
    : std::runtime_error(
          "The annotation file includes gene ENSEMBL IDs that are neither "
          "human nor mouse. Mito/ribo genes may not be properly identified.\n"
          "The following gene name prefixes will be considered a match for "
          "ribo/mito genes:\n"
          "  MT-, mt-, RPL, Rpl, RPS, Rps")
{}

void CheckEnsemblGeneId(const std::string& geneId, EnsemblWarningOnce& once)
{
    if (once.Issued()) return;
    if (geneId.empty()) return;

    const std::string_view id{geneId};
    bool accept = false;
    if (id.size() > 2 && id.starts_with("ENS")) {
        // The version suffix (".11") does not count; the prefix is what
        // comes before the first digit.
        const size_t dot = id.rfind('.');
        const std::string_view stem = id.substr(0, dot == std::string_view::npos ? id.size() : dot);
        const size_t digit = stem.find_first_of("0123456789");
        const std::string_view prefix = stem.substr(0, digit);
        accept = prefix == "ENSG" || prefix == "ENSMUSG";
    }
    if (accept) return;

    if (once.Issue()) throw CheckEnsemblGeneIdWarning{};
}

namespace {

// The transcripts of a reference read from views of its lines, up to and
// with the first transcript of another reference that LoadWith accepts
// (where it stops reading); nothing when the record reader must read them.
std::optional<std::vector<Isoform>> ReadQuickly(BAM::LineReader& in, const std::string& fileName,
                                                int64_t offset, const std::string& referenceName,
                                                int32_t minRefLength, bool isFusion)
{
    // The reader's first reads are small: most references of a genome of
    // thousands are a few lines, and reading a MiB for each cost more than
    // their whole load. Its buffer is grown once and kept by the caller: a
    // reader per reference grew a fresh one, page by page, every time.
    if (!in.Open(fileName)) return std::nullopt;
    struct Closer
    {
        BAM::LineReader& reader;
        ~Closer() { reader.Close(); }
    } closer{in};
    in.Seek(offset);
    QuickIsoformParser parser{GffGeneNameRequired::YES};
    std::vector<Isoform> transcripts;
    std::vector<Isoform> done;
    // Whether the isoforms just completed end the reference.
    const auto take = [&] {
        bool ended = false;
        for (Isoform& isoform : done) {
            if (ended) break;
            const bool accepted = isoform.length >= minRefLength || isFusion;
            ended = accepted && isoform.chrom != referenceName;
            transcripts.push_back(std::move(isoform));
        }
        done.clear();
        return ended;
    };
    std::string line;
    while (true) {
        switch (in.Read(line)) {
            case BAM::LineReader::ReadStatus::Line:
                if (!parser.Add(line, done)) return std::nullopt;
                if (!done.empty() && take()) return transcripts;
                continue;
            case BAM::LineReader::ReadStatus::End:
                if (!parser.Finish(done)) return std::nullopt;
                take();
                return transcripts;
            case BAM::LineReader::ReadStatus::Failed:
                return std::nullopt;
        }
    }
}

// Loads from the reader makeReader opens; any failure, opening included, is
// rethrown naming the reference.
template <typename MakeReader>
ReferenceAnnotations LoadWith(const MakeReader& makeReader,
                              std::optional<std::vector<Isoform>> quick,
                              const std::string& referenceName, int32_t minRefLength, bool isFusion,
                              bool geneIdKeys, EnsemblWarningOnce& ensemblWarning)
{
    try {
        ReferenceAnnotations result;
        // Junction coordinates are gathered with their repeats and made
        // sorted and distinct once at the end: one sort of a flat list is
        // far cheaper than an ordered set node per junction.
        std::map<std::string, SpliceSites> sites;

        // Every accepted transcript lies on the one reference, and an
        // annotation lists a gene's transcripts one after another: each
        // map's entry is looked up when the key changes, not per transcript
        // (the gene maps' lookups were a third of loading a reference).
        // An entry is made where the map would make it, so the maps hold
        // the same keys; a map's entry is held only until the map takes a
        // new key, which may move its entries. The gene's junctions are
        // looked up at its first transcript that has any.
        TranscriptIndex* monoExon = nullptr;
        TranscriptIndex* multiExon = nullptr;
        SpliceSites* referenceSites = nullptr;
        std::string currentGene;
        GeneEnds* geneEnds = nullptr;
        std::set<JunctionPair>* geneJunctions = nullptr;

        const auto load = [&](auto&& next) {
            Isoform transcript;
            while (next(transcript)) {
                if (transcript.length < minRefLength && !isFusion) continue;
                // The index tells where the reference begins, not where it ends: the
                // first accepted transcript of another reference ends it.
                if (transcript.chrom != referenceName) break;

                try {
                    CheckEnsemblGeneId(transcript.geneId, ensemblWarning);
                } catch (const CheckEnsemblGeneIdWarning& warning) {
                    HX_LOG_WARN << warning.what();
                }

                const std::string& gene = geneIdKeys ? transcript.geneId : transcript.geneName;
                if (!geneEnds || gene != currentGene) {
                    currentGene = gene;
                    geneEnds = &result.geneEnds[gene];
                    geneJunctions = nullptr;
                }
                if (transcript.exons.size() == 1) {
                    if (!monoExon) monoExon = &result.monoExonTranscripts[transcript.chrom];
                    monoExon->Add(transcript.start, transcript.end, transcript);
                } else {
                    if (!multiExon) multiExon = &result.multiExonTranscripts[transcript.chrom];
                    multiExon->Add(transcript.start, transcript.end, transcript);
                    if (!referenceSites) referenceSites = &sites[transcript.chrom];
                    if (!geneJunctions) geneJunctions = &result.geneJunctions[gene];
                    for (const auto& junction : transcript.junctions) {
                        const JunctionPair pair{junction.first, junction.second};
                        referenceSites->intronStarts.push_back(pair.first);
                        referenceSites->intronEnds.push_back(pair.second);
                        referenceSites->junctionPairs.push_back(pair);
                        geneJunctions->insert(pair);
                    }
                }
                geneEnds->starts.insert(transcript.start);
                geneEnds->ends.insert(transcript.end);
            }
        };
        if (quick) {
            std::size_t taken = 0;
            load([&](Isoform& out) {
                if (taken == quick->size()) return false;
                out = std::move((*quick)[taken++]);
                return true;
            });
        } else {
            GffTranscriptReader2 reader = makeReader();
            load([&reader](Isoform& out) { return reader.GetNext(out); });
        }

        for (auto* map : {&result.monoExonTranscripts, &result.multiExonTranscripts}) {
            for (auto it = map->begin(); it != map->end(); ++it)
                FinishIndex(it.value());
        }

        for (auto& [chrom, gathered] : sites) {
            SortUnique(gathered.intronStarts);
            SortUnique(gathered.intronEnds);
            SortUnique(gathered.junctionPairs);
            gathered.intronStarts.shrink_to_fit();
            gathered.intronEnds.shrink_to_fit();
            gathered.junctionPairs.shrink_to_fit();
            result.spliceSites[chrom] = std::move(gathered);
        }
        return result;
    } catch (const std::exception& e) {
        throw std::runtime_error("error loading reference annotations for reference: " +
                                 Utility::VisibleText(referenceName) + "\n" +
                                 Utility::ConversionReason(e));
    }
}

}  // namespace

ReferenceAnnotations LoadReferenceAnnotations(std::istream& in, const std::string& referenceName,
                                              const TviIndexEntry& entry, int32_t minRefLength,
                                              bool isFusion, bool geneIdKeys,
                                              EnsemblWarningOnce& ensemblWarning,
                                              const std::string& fileName)
{
    const auto makeReader = [&] {
        in.seekg(entry.offset);
        // The reader starts mid-file; given the name, its errors say which
        // file the line counts in.
        return GffTranscriptReader2{in, GffGeneNameRequired::YES, fileName};
    };
    return LoadWith(makeReader, std::nullopt, referenceName, minRefLength, isFusion, geneIdKeys,
                    ensemblWarning);
}

ReferenceAnnotations LoadReferenceAnnotations(const std::string& fileName,
                                              const std::string& referenceName,
                                              const TviIndexEntry& entry, int32_t minRefLength,
                                              bool isFusion, bool geneIdKeys,
                                              EnsemblWarningOnce& ensemblWarning,
                                              BAM::LineReader* reader)
{
    // An unreadable file shows up as the reader's error, wrapped with the
    // reference's name like every other loading failure.
    const auto makeReader = [&] {
        return GffTranscriptReader2{fileName, GffGeneNameRequired::YES, entry.offset};
    };
    BAM::LineReader own;
    return LoadWith(makeReader,
                    ReadQuickly(reader ? *reader : own, fileName, entry.offset, referenceName,
                                minRefLength, isFusion),
                    referenceName, minRefLength, isFusion, geneIdKeys, ensemblWarning);
}

}  // namespace Transcript
}  // namespace Helvix
