#pragma once

// What the make-seurat suites share beyond the house test kit: the message
// of an alarm, the tools' own fatal error, which derives from no standard
// exception.

#include "ErrorText.h"
#include "FileText.h"
#include "ScratchDir.h"

#include <hxcopper/utility/Alarm.h>

#include <string>

namespace Helvix {
namespace Transcript {

// The message of the alarm the call raises, or "no error".
template <typename Call>
std::string AlarmText(Call&& call)
{
    try {
        call();
    } catch (const Utility::AlarmException& alarm) {
        return alarm.Message();
    }
    return "no error";
}

}  // namespace Transcript
}  // namespace Helvix
