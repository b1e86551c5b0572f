// The alarm files: written through the atomic file writer, which lives above
// the alarms themselves, so these two definitions sit here rather than
// beside the rest of Alarm.
#include <hxcopper/publication/OutputFile.h>
#include <hxcopper/utility/Alarm.h>

#include <sstream>
#include <stdexcept>

namespace Helvix {
namespace Utility {

void Alarm::Print(const std::filesystem::path& filename) const
{
    std::ostringstream text;
    Print(text);
    WriteFileAtomically(filename.string(), text.str(), "[hxcopper] alarm ERROR:");
}

void WriteAlarms(const std::filesystem::path& filename, const std::vector<Alarm>& alarms,
                 const std::string& owner)
{
    if (filename.empty()) {
        throw std::runtime_error{"[hxcopper] alarm ERROR: cannot write to empty alarm filename"};
    }
    // Serialised before the file is opened, so the old file is only
    // replaced once the new text exists.
    WriteFileAtomically(filename.string(), SerializeAlarms(alarms, owner),
                        "[hxcopper] alarm ERROR:");
}

}  // namespace Utility
}  // namespace Helvix
