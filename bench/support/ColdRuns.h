#pragma once

#include "BenchServer.h"

#include <chrono>
#include <vector>

// Cold runs, measured the same way by every benchmark that meets the user's first time: each run
// first makes itself cold, untimed (a fresh server, or another client's write to what it will
// read, and a fresh client), then times its stages; a figure is the median over the runs.
namespace bench {

class Stopwatch
{
public:
    Stopwatch()
        : m_start(Clock::now())
    {
    }
    void restart() { m_start = Clock::now(); }
    double us() const
    {
        return std::chrono::duration<double, std::micro>(Clock::now() - m_start).count();
    }
    double ms() const { return us() / 1000; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start;
};

// The figures of `runs` runs: `makeCold(run)` then `measure(run)`, which returns that run's
// figures (a time, or a struct of them).
template<class MakeCold, class Measure>
auto coldRuns(int runs, MakeCold makeCold, Measure measure)
{
    std::vector<decltype(measure(0))> out;
    for (int run = 0; run < runs; ++run) {
        makeCold(run);
        out.push_back(measure(run));
    }
    return out;
}

// The median of one figure of the runs.
template<class Figures, class Value>
double medianOf(const std::vector<Figures> &runs, Value Figures::*figure)
{
    std::vector<double> v;
    v.reserve(runs.size());
    for (const Figures &f : runs)
        v.push_back(double(f.*figure));
    return median(std::move(v));
}

} // namespace bench
