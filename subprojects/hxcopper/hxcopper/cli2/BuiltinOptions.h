#pragma once

#include <hxcopper/cli2/Option.h>

namespace Helvix {
namespace CLI_v2 {
namespace Builtin {

// The options every tool shares; the Interface carries them, the run frame and
// Results look their values up through these objects.
extern const Option Help;
extern const Option LogLevel;
extern const Option LogFile;
extern const Option AppendLogFile;
extern const Option NumThreads;
extern const Option Version;
extern const Option Verbose;
extern const Option Alarms;
extern const Option ExceptionPassthrough;
extern const Option ShowAllHelp;
extern const Option ProcessLog;
extern const Option ProcessLogInterval;

}  // namespace Builtin
}  // namespace CLI_v2
}  // namespace Helvix
