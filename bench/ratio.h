// Runs the registered benchmarks and prints, after Google Benchmark's own table, each ratio
// asked for: one benchmark's median over another's from the same run, so that the figure does
// not hang on the machine. The repetitions of all benchmarks are shuffled into one random
// order (Google Benchmark's random interleaving), so a noisy moment of the machine falls on
// both sides of a ratio alike. Beside each ratio stand the lowest and highest ratio of the
// paired repetitions (the k-th run of the one over the k-th run of the other) and each side's
// median, minimum and maximum.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct TRatio {
    const char* label;
    const char* numerator; // benchmark names, with their arguments: "BM_DurableCopies/copies:2"
    const char* denominator;
    const char* counter = nullptr; // a user counter ("peak_MiB") compared instead of the time
};

struct TSpread {
    double median = 0, min = 0, max = 0;
};

inline TSpread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return {n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2, values.front(),
            values.back()};
}

// Keeps every repetition of every benchmark, in the order each benchmark ran them, and shows
// only their median (or the single run of a benchmark that is not repeated).
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    TRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        std::vector<Run> shown;
        for (const Run& r : reports) {
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    shown.push_back(r);
                continue;
            }
            if (r.repetitions <= 1 || r.error_occurred)
                shown.push_back(r);
            if (r.error_occurred)
                continue;
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            TSeries& series = Series[name];
            series.Unit = benchmark::GetTimeUnitString(r.time_unit);
            series.Times.push_back(r.GetAdjustedRealTime());
            for (const auto& [key, counter] : r.counters)
                series.Counters[key].push_back(counter.value);
        }
        if (!shown.empty())
            ConsoleReporter::ReportRuns(shown);
    }

    void PrintRatio(const TRatio& ratio) const
    {
        const auto n = Series.find(ratio.numerator), d = Series.find(ratio.denominator);
        if (n == Series.end() || d == Series.end())
            return;
        const std::vector<double>* a = &n->second.Times;
        const std::vector<double>* b = &d->second.Times;
        std::string unitA = n->second.Unit, unitB = d->second.Unit;
        if (ratio.counter) {
            const auto ca = n->second.Counters.find(ratio.counter),
                       cb = d->second.Counters.find(ratio.counter);
            if (ca == n->second.Counters.end() || cb == d->second.Counters.end())
                return;
            a = &ca->second;
            b = &cb->second;
            unitA = unitB = ratio.counter;
        }
        std::vector<double> paired;
        for (size_t k = 0; k < std::min(a->size(), b->size()); ++k)
            if ((*b)[k] > 0)
                paired.push_back((*a)[k] / (*b)[k]);
        const TSpread sa = SpreadOf(*a), sb = SpreadOf(*b);
        if (paired.empty() || sb.median <= 0)
            return;
        const TSpread sp = SpreadOf(paired);
        std::printf("%-44s %6.2f  (pairs %.2f-%.2f)   %.4g %s [%.4g-%.4g] / %.4g %s [%.4g-%.4g]\n",
                    ratio.label, sa.median / sb.median, sp.min, sp.max, sa.median, unitA.c_str(),
                    sa.min, sa.max, sb.median, unitB.c_str(), sb.min, sb.max);
    }

private:
    struct TSeries {
        std::string Unit;
        std::vector<double> Times;
        std::map<std::string, std::vector<double>> Counters;
    };
    std::map<std::string, TSeries> Series;
};

// Every benchmark of a ratio must report its time in the same unit. The defaults come before
// the caller's arguments, so that a flag given on the command line wins.
inline int RunWithRatios(int argc, char** argv, const std::vector<TRatio>& ratios)
{
    std::vector<char*> args{argv[0]};
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char repetitions[] = "--benchmark_repetitions=15";
    static char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.end(), {interleave, repetitions, minTime});
    args.insert(args.end(), argv + 1, argv + argc);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 2;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-44s %6s  %-18s   %s\n", "ratio of medians", "", "paired runs",
                "median [min-max] of each side");
    for (const TRatio& r : ratios)
        reporter.PrintRatio(r);
    return 0;
}

} // namespace benchratio
