#pragma once

// The sections that the text summaries of classify and filter share, from
// "Unique genes" to the "Genes" section, one line per entry, each ending in
// a newline. Each tool writes its own lines before and after them.

#include "io/report/SummaryCounts.h"

#include <string>

namespace Helvix {
namespace Transcript {

std::string SummaryCountsText(const SummaryCounts& counts);

}  // namespace Transcript
}  // namespace Helvix
