#pragma once

// What the benchmarks share: their arguments, the percentile of a series of times and the
// machine's load to print beside them (the ports of the test instances come from test_ports.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

/// The value of "--name=N" among the arguments, else def.
inline int intArg(int argc, char** argv, const std::string& name, int def)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--" + name + "=", 0) == 0)
            return std::atoi(a.c_str() + name.size() + 3);
    }
    return def;
}

/// An environment variable as a number, else def.
inline int envInt(const char* name, int def)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : def;
}

/// The 1- and 5-minute load averages of the machine ("2.10/1.87"), for beside the figures.
inline std::string loadAverage()
{
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f)
        return "?";
    double a = 0, b = 0;
    const int n = std::fscanf(f, "%lf %lf", &a, &b);
    std::fclose(f);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f", a, b);
    return n == 2 ? text : "?";
}

/// The p-th percentile (nearest rank) of the values; 0 for none.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5))];
}

} // namespace bench
