/*
 * Checks which file names are taken from a dataset XML: one for each known meta type, and the last
 * one when a type is repeated. Most cases build XML with Resource and read it from memory through
 * LoadSetFiles, then compare the returned names and the exact log text. The last test covers the
 * errors for paths and for content that is not XML.
 */
#include "ErrorText.h"
#include "io/annotations/ReferenceSetFiles.h"

#include <hxcopper/logging/Logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace Helvix {
namespace Transcript {
namespace {

std::string Resource(const std::string& metaType, const std::string& id)
{
    // Both values are pasted in without escaping, which lets a test pass character references such
    // as &#13; for the parser to resolve.
    return "<ExternalResource MetaType=\"" + metaType + "\" ResourceId=\"" + id + "\"/>";
}

ReferenceSetFiles LoadSetFiles(const std::string& xml)
{
    // No file is opened here; "refs.xml" is only the name that messages use for the dataset.
    std::istringstream in{xml};
    return LoadReferenceSetFiles(in, "refs.xml");
}

TEST(ReferenceSetFiles, PicksNamesByExactMetaTypeLastOneWins)
{
    using namespace Logging;
    const std::string p = "Helvix.ReferenceFile.";
    std::ostringstream log;
    auto logger = std::make_unique<Logger>(log, LogConfig{LogLevel::WARN, "", " ", LEVEL});
    Logger::Current(logger.get());
    // Supplemental resources come after external ones, so "supplemental.bed" replaces "top.bed".
    // Types that differ in case or have extra characters are ignored. The nested Intropolis entry
    // does not count either: the log reports no repeat for that type.
    const ReferenceSetFiles files = LoadSetFiles(
        "<AlignmentSet><ExternalResources>" + Resource(p + "ReferenceFastaFile", "first.fa") +
        Resource(p + "ReferenceFastaFile", "second.fa") +
        Resource(p + "ReferenceAnnotationFile", "rel/ann.gtf") +
        Resource(p + "CagePeakFile", "top.bed") + Resource(p + "cagepeakfile", "case.bed") +
        Resource(p + "PolyAMotifFileX", "suffix.txt") +
        "<ExternalResource MetaType=\"x\"><ExternalResources>" +
        Resource(p + "IntropolisFile", "nested.tab") +
        "</ExternalResources></ExternalResource>"
        "</ExternalResources><SupplementalResources>" +
        Resource(p + "CagePeakFile", "supplemental.bed") + Resource(p + "PolyAMotifFile", "") +
        Resource(p + "IntropolisFile", "i.tab") + "</SupplementalResources></AlignmentSet>");
    EXPECT_EQ(files.referenceFasta, "second.fa");
    EXPECT_EQ(files.referenceAnnotation, "rel/ann.gtf");
    EXPECT_EQ(files.cagePeaks, "supplemental.bed");
    EXPECT_EQ(files.polyAMotifs, "");
    EXPECT_EQ(files.intropolis, "i.tab");
    // Each meta type named more than once is told, with the name used.
    logger.reset();  // writes what it holds
    EXPECT_EQ(log.str(),
              "WARN dataset 'refs.xml' names 2 files of MetaType "
              "Helvix.ReferenceFile.ReferenceFastaFile: 'first.fa', 'second.fa'; 'second.fa' is "
              "used\n"
              "WARN dataset 'refs.xml' names 2 files of MetaType "
              "Helvix.ReferenceFile.CagePeakFile: 'top.bed', 'supplemental.bed'; "
              "'supplemental.bed' is used\n");

    const ReferenceSetFiles none = LoadSetFiles("<ReferenceSet/>");
    // The joined string is empty only if all five names are, so one check covers them.
    EXPECT_EQ(none.referenceAnnotation + none.referenceFasta + none.cagePeaks + none.polyAMotifs +
                  none.intropolis,
              "");
}

TEST(ReferenceSetFiles, RepeatedMetaTypeShowsItsIdsVisibly)
{
    using namespace Logging;
    const std::string p = "Helvix.ReferenceFile.";
    std::ostringstream log;
    auto logger = std::make_unique<Logger>(log, LogConfig{LogLevel::WARN, "", " ", LEVEL});
    Logger::Current(logger.get());
    // The control characters reach the names as real bytes and must be spelled out in the log,
    // where a raw carriage return could overwrite part of the line.
    LoadSetFiles(
        "<ReferenceSet><ExternalResources>" + Resource(p + "ReferenceFastaFile", "a&#13;.fa") +
        Resource(p + "ReferenceFastaFile", "b&#x1;.fa") + "</ExternalResources></ReferenceSet>");
    logger.reset();
    EXPECT_EQ(log.str(),
              "WARN dataset 'refs.xml' names 2 files of MetaType "
              "Helvix.ReferenceFile.ReferenceFastaFile: 'a\\r.fa', 'b\\x01.fa'; 'b\\x01.fa' is "
              "used\n");
}

TEST(ReferenceSetFiles, PassesTheDatasetErrorsOn)
{
    EXPECT_EQ(Testing::ErrorText([] { LoadReferenceSetFiles("/nonexistent/refs.xml"); }),
              "dataset file '/nonexistent/refs.xml' does not exist");
    EXPECT_EQ(Testing::ErrorText([] { LoadReferenceSetFiles("/"); }),
              "dataset file '/' is not a regular file");
    // The device exists but is neither a directory nor a regular file, so it must be refused
    // before any parsing.
    EXPECT_EQ(Testing::ErrorText([] { LoadReferenceSetFiles("/dev/null"); }),
              "dataset file '/dev/null' is not a regular file");
    EXPECT_EQ(
        Testing::ErrorText([] { LoadSetFiles("not xml"); }).rfind("[hxbam] XML reader ERROR", 0),
        0U);
}

}  // namespace
}  // namespace Transcript
}  // namespace Helvix
