#pragma once

#include <htslib/hts_log.h>

namespace Helvix {
namespace Testing {

// Silences htslib's own log while it lives: for tests that hand htslib
// damaged input on purpose, which it would log line by line.
class QuietHtslib
{
public:
    QuietHtslib() : saved_{hts_get_log_level()} { hts_set_log_level(HTS_LOG_OFF); }
    ~QuietHtslib() { hts_set_log_level(saved_); }
    QuietHtslib(const QuietHtslib&) = delete;
    QuietHtslib& operator=(const QuietHtslib&) = delete;

private:
    enum htsLogLevel saved_;
};

}  // namespace Testing
}  // namespace Helvix
