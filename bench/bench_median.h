// bench_median.h - the middle of a set of measurements, the figure every
// benchmark here reports, so one noisy round on a shared machine moves nothing.
#pragma once

#include <algorithm>
#include <vector>

// The upper middle of an even count; 0 for no measurements.
inline double Median(std::vector<double> Values)
{
    if (Values.empty())
        return 0.0;
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}
