#pragma once

#include "io/FileUtils.h"

#include <hxcopper/cli2/Interface.h>
#include <hxcopper/cli2/Results.h>

#include <cstdint>
#include <set>
#include <string>

namespace Helvix {
namespace Transcript {

// Command line of "tarsel classify": isoforms, reference annotation and
// reference FASTA (or a ReferenceSet dataset), the optional evidence inputs,
// the output location and the algorithm's thresholds. Built once at the
// start of a run, after which every thread reads it without locks.
struct ClassifySettings
{
    // Reads every option, checks the inputs and their indexes (an input
    // argument plainly of another kind than its place wants, a FASTA for
    // the isoforms or annotation or a GFF/GTF for the genome, is refused
    // with the order of the arguments first), creates the output directory
    // and derives the output names. Throws on the first problem; no
    // settings exist after a failure. A directory it makes is listed in
    // `made`, the caller's: whether it stays is the run's outcome, which
    // the settings, read-only for the whole run, do not know.
    ClassifySettings(const CLI_v2::Results& options, MadeDirectories& made);

    static CLI_v2::Interface CreateCLI();

    int32_t Window = 20;
    int32_t MinRefLength = 200;
    bool IsFusion = false;
    // Accepted and stored; no stage acts on it.
    bool NoFilter = false;
    bool UseGeneId = false;
    int32_t PolyASearchDistance = 50;
    // Template-switching detection, not offered on the command line.
    int32_t RtsMinRepeatLength = 8;
    bool RtsAllowMismatch = true;
    int32_t RtsWiggle = 1;
    // Splice-site dinucleotide pairs counted as canonical.
    std::set<std::string> CanonicalSites;

    std::string IsoformFile;
    std::string AnnotationFile;
    std::string FastaFile;
    std::string FlncFile;
    std::string CagePeakFile;
    std::string PolyAFile;
    std::string CoverageFile;

    std::string OutputDirectory;
    std::string OutputPrefix;
    std::string ClassificationFile;
    std::string JunctionFile;
    std::string ReportFile;
    std::string SummaryFile;

    // The -j value, at least 1: what it gives each kind of work is
    // ClassifyThreads'.
    uint64_t NumThreads = 1;
};

// The prefix of the outputs when none is given: the file name after its
// last "/", cut before its first "." (possibly empty).
std::string DefaultOutputPrefix(const std::string& isoformFile);

// The "sites" value: outer white space removed, split at every ",", each
// piece read in upper case; a piece that is not four bases is refused.
std::set<std::string> ParseCanonicalSites(const std::string& sites);

}  // namespace Transcript
}  // namespace Helvix
