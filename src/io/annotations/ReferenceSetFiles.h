#pragma once

// The files a reference-set dataset names: its genome, its annotation and
// the evidence tables that go with them, picked from the dataset's external
// and supplemental resources by their meta type. Names are returned as the
// document writes them (a relative name is relative to the run's working
// directory); nothing is opened or checked here.

#include <hxcopper/utility/StringUtils.h>

#include <exception>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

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

// The meta types the names are picked by.
inline constexpr const char* AnnotationMetaType = "Helvix.ReferenceFile.ReferenceAnnotationFile";
inline constexpr const char* FastaMetaType = "Helvix.ReferenceFile.ReferenceFastaFile";

// A meta type that occurs again replaces the earlier name, supplemental
// resources after the top-level ones, with a warning naming every file of
// that meta type and the one used (WarnRepeatedMetaType; `name` stands for
// the dataset there). The file form refuses a name that is missing or not a
// regular file (a folder would be read as a never-ending stream) and adds
// the file's name to every error of the dataset reader; the stream form
// throws the reader's errors as they are.
ReferenceSetFiles LoadReferenceSetFiles(const std::string& filename);
ReferenceSetFiles LoadReferenceSetFiles(std::istream& in, const std::string& name);

// A dataset naming more than one file of a meta type gives one of them to
// the run and drops the others without a word; this says so. Logs one
// warning "dataset '<dataset>' names <n> files of MetaType <metaType>:
// '<id>', '<id>'; '<used>' is used" when `ids` (in document order) holds
// more than one name, else nothing.
void WarnRepeatedMetaType(const std::string& dataset, const std::string& metaType,
                          const std::vector<std::string>& ids, const std::string& used);

// The text of a dataset XML file, checked as above. Throws naming the file.
std::string ReadDataSetText(const std::string& filename);

// Runs read on the dataset's text, adding "\n  file: " and the name to any
// standard error it throws.
template <typename Read>
auto WithDataSetName(const std::string& filename, Read read) -> decltype(read())
{
    try {
        return read();
    } catch (const std::exception& error) {
        throw std::runtime_error{std::string{error.what()} +
                                 "\n  file: " + Utility::VisibleText(filename)};
    }
}

// Refuses a name taken from the dataset that names no file, saying where
// the name came from and how it is read: relative to the working directory.
void CheckDataSetMember(const std::string& member, const std::string& dataset);

}  // namespace Transcript
}  // namespace Helvix
