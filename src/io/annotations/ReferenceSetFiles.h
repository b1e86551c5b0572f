#pragma once

// The files a reference-set dataset names: its genome, its annotation and
// the evidence tables that go with them, picked from the dataset's external
// and supplemental resources by their meta type. Names are returned as the
// document writes them (a relative name is relative to the run's working
// directory); nothing is opened or checked here.

#include <istream>
#include <string>

namespace Helvix {
namespace Transcript {

struct ReferenceSetFiles
{
    std::string referenceAnnotation;
    std::string referenceFasta;
    std::string cagePeaks;
    std::string polyAMotifs;
    std::string intropolis;
};

// A meta type that occurs again replaces the earlier name, supplemental
// resources after the top-level ones. Throws the dataset reader's errors;
// an unreadable file reads as empty text, which the reader refuses.
ReferenceSetFiles LoadReferenceSetFiles(const std::string& filename);
ReferenceSetFiles LoadReferenceSetFiles(std::istream& in);

}  // namespace Transcript
}  // namespace Helvix
