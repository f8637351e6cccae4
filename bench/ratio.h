// Runs the registered benchmarks and, after Google Benchmark's own table, prints each ratio asked
// for: one benchmark's time over another's from the same run, so that the figure does not hang
// on the machine. A repeated benchmark counts with its median, any other with its single run.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct TRatio {
    const char* label;
    const char* numerator;   // benchmark names, with their arguments: "BM_Copy/fsync:1"
    const char* denominator;
};

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& r : reports) {
            const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Medians[name] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                Singles[name] = r.GetAdjustedRealTime();
        }
    }
    // The benchmark's time in its own unit, or a negative value when it did not run.
    double Time(const std::string& name) const
    {
        if (const auto m = Medians.find(name); m != Medians.end())
            return m->second;
        const auto s = Singles.find(name);
        return s == Singles.end() ? -1 : s->second;
    }

private:
    std::map<std::string, double> Medians, Singles;
};

// Every benchmark must report its time in the same unit for the ratios to mean anything.
inline int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const TRatio& r : ratios) {
        const double n = reporter.Time(r.numerator), d = reporter.Time(r.denominator);
        if (n > 0 && d > 0)
            std::printf("%-40s %.2f\n", r.label, n / d);
    }
    return 0;
}

} // namespace benchratio
