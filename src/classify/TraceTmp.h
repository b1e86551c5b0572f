/*
 * Writes timing lines to stderr, stamped with the milliseconds since static initialisation, and
 * falls silent after 401 of them (counter values 0 to 400).
 */
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
namespace TraceNS {
inline const auto t0 = std::chrono::steady_clock::now();
inline void Trace(const char* what, const std::string& ref)
{
    static std::atomic<int> n{0};
    if (n++ > 400) return;
    std::fprintf(
        stderr, "TRACE %7.2f %s %s\n",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(),
        what, ref.c_str());
}
}  // namespace TraceNS
using TraceNS::Trace;
