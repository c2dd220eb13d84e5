#pragma once
// Figures gathered while the benchmarks run and compared once they are done: the median of
// each named series, and the ratios between two series that the overlay's goals are
// stated in.

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Figures {

inline std::map<std::string, std::vector<double>>& Series() {
    static std::map<std::string, std::vector<double>> series;
    return series;
}

inline std::vector<std::string>& Ratios() {
    static std::vector<std::string> lines;
    return lines;
}

inline void Add(const std::string& name, double value) {
    Series()[name].push_back(value);
}

// A figure that the last run of a benchmark replaces.
inline void Set(const std::string& name, double value) {
    Series()[name] = {value};
}

// The median of a series; negative when nothing was recorded under the name.
inline double Median(const std::string& name) {
    auto found = Series().find(name);
    if (found == Series().end() || found->second.empty())
        return -1;
    std::vector<double> v = found->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void Ratio(const std::string& label, const std::string& numerator,
                  const std::string& denominator, const std::string& goal) {
    const double a = Median(numerator), b = Median(denominator);
    if (a < 0 || b <= 0)
        return;
    char line[256];
    std::snprintf(line, sizeof line, "%-58s %8.3f%s%s", label.c_str(), a / b,
                  goal.empty() ? "" : "   goal: ", goal.c_str());
    Ratios().push_back(line);
}

inline void Print() {
    std::printf("\n%-58s %8s %6s\n", "figure (median)", "value", "count");
    for (const auto& [name, values] : Series())
        std::printf("%-58s %8.3f %6zu\n", name.c_str(), Median(name), values.size());
    if (!Ratios().empty())
        std::printf("\n%-58s %8s\n", "ratio", "value");
    for (const std::string& line : Ratios())
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace Figures
