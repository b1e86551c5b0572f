/*
 * Tests the parsing and arithmetic behind process snapshots on fixed text, then takes real
 * snapshots of the test process itself. The parsers get made-up /proc contents and must throw an
 * error naming the file when a needed value is absent. The live test checks bounds and relations,
 * because the actual figures differ from run to run.
 */
#include "ErrorText.h"

#include <hxcopper/system/ProcessMonitor.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <string>

using namespace Helvix::System;
using Helvix::Testing::ErrorText;

namespace {

// Fields 3..22 of proc(5) after the name: state, then 4..22 numbered by
// their own field number so a misplaced index shows in the value.
const std::string StatTail = " S 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25\n";

}  // namespace

TEST(ParseProcStat, PicksFieldsAfterTheCommandName)
{
    // A command name may itself hold blanks and parentheses, so fields must be counted from the
    // last closing one. In "(x) S 1 2)" counting from the first would take "S 1 2)" for the state
    // and the fields after it.
    for (const std::string name : {"(tarsel)", "(a) b)", "(x) S 1 2)", "()"}) {
        const std::string text = "1234 " + name + StatTail;
        const ProcStatFields fields = ParseProcStat(text.c_str());
        EXPECT_EQ(fields.majorFaults, 12u) << name;
        EXPECT_EQ(fields.userTime, 14u) << name;
        EXPECT_EQ(fields.systemTime, 15u) << name;
        EXPECT_EQ(fields.numThreads, 20u) << name;
        EXPECT_EQ(fields.startTime, 22u) << name;
    }
}

TEST(ParseProcStat, ShortOrNamelessTextFails)
{
    // In turn: too few fields, no parentheses around the name, and nothing after the name.
    for (const char* text : {"1234 (tarsel) S 4 5 6", "1234 tarsel S 4 5 6", "1234 (tarsel)"}) {
        EXPECT_EQ(ErrorText<std::runtime_error>([text] { ParseProcStat(text); }),
                  "[hxcopper] process monitor ERROR: could not parse /proc/<pid>/stat file");
    }
}

TEST(ParseProcStatm, ScalesPagesToMiB)
{
    ProcessMonitorSnapshot snapshot;
    // The first number is the virtual size and the second the resident one, both in pages: 1000 *
    // 4096 / 1048576 = 3.90625 MiB.
    ParseProcStatm("1000 250 3 4 5 0 0\n", 4096.0 / 1048576.0, snapshot);
    EXPECT_DOUBLE_EQ(snapshot.virtualMemory, 3.90625);
    EXPECT_DOUBLE_EQ(snapshot.residentMemory, 0.9765625);
    EXPECT_EQ(ErrorText<std::runtime_error>([&snapshot] { ParseProcStatm("1000", 1.0, snapshot); }),
              "[hxcopper] process monitor ERROR: could not parse /proc/<pid>/statm file");
}

TEST(ReadTotalMemory, ParsesKilobytesAsSixtyFourBit)
{
    // Kilobytes are divided by 1024 in whole numbers, so 3000 gives 2 and not 2.93. The entry need
    // not be on the first line, and a tab may stand before its value.
    const std::pair<std::string, double> cases[] = {
        {"MemTotal:           3000 kB\n", 2.0},
        {"MemFree: 1 kB\nMemTotal:\t16384 kB\n", 16.0},
        // 4 TiB does not fit 32 bits of kilobytes.
        {"MemTotal:       4294967296 kB\n", 4194304.0},
    };
    for (const auto& [text, expected] : cases) {
        std::istringstream in{text};
        EXPECT_DOUBLE_EQ(ReadTotalMemory(in), expected) << text;
    }
    for (const std::string text : {"MemFree: 1 kB\n", "MemTotal:\n", ""}) {
        std::istringstream in{text};
        EXPECT_EQ(ErrorText<std::runtime_error>([&in] { ReadTotalMemory(in); }),
                  "[hxcopper] process monitor ERROR: could not parse /proc/meminfo file");
    }
    EXPECT_GT(ReadTotalMemory(), 0.0);
}

TEST(CpuPercent, GuardsDeltasAndCapsAtThreads)
{
    EXPECT_DOUBLE_EQ(CpuPercent(500, 1000, 4), 50.0);
    EXPECT_DOUBLE_EQ(CpuPercent(-5, 1000, 4), 0.0);
    EXPECT_DOUBLE_EQ(CpuPercent(3, 0, 4), 300.0);  // divides by 1 ns
    // 4000 over 1000 would be 400 percent, but two threads can use at most 200. The 300 above
    // stays, being under the cap of 400 for four threads.
    EXPECT_DOUBLE_EQ(CpuPercent(4000, 1000, 2), 200.0);
}

TEST(ProcessMonitor, SnapshotsThisProcess)
{
    ProcessMonitor monitor;
    EXPECT_EQ(monitor.Pid(), static_cast<int>(::getpid()));
    EXPECT_GE(monitor.CpuCount(), 1);
    EXPECT_GT(monitor.TotalMemory(), 0.0);
    // The second round checks a snapshot that has an earlier one before it.
    for (int i = 0; i < 2; ++i) {
        const ProcessMonitorSnapshot snapshot = monitor.Snapshot();
        EXPECT_FALSE(snapshot.isEmpty);
        EXPECT_EQ(snapshot.pid, monitor.Pid());
        EXPECT_GE(snapshot.numThreads, 1);
        EXPECT_GT(snapshot.residentMemory, 0.0);
        EXPECT_GE(snapshot.virtualMemory, snapshot.residentMemory);
        EXPECT_GT(snapshot.memoryPercent, 0.0);
        EXPECT_GT(snapshot.elapsed, 0);
        EXPECT_GE(snapshot.cpuPercent, 0.0);
        EXPECT_LE(snapshot.cpuPercent, snapshot.numThreads * 100.0);
    }
    EXPECT_GT(PeakRss(), 0u);
    EXPECT_GT(NanosecondsPerTick(), 0.0);
}
