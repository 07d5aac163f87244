#pragma once

// Figures of a render kept in a text file, for tests that compare a build's
// sound with one recorded from an earlier build: every so many samples of each
// channel at 9 significant digits (enough to give a float back exactly), and
// each channel's RMS. One line per channel: "<key> L <rms> <samples...>".

#include <cstdio>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport
{
struct Figures
{
    std::vector<double> left, right; // every stride-th sample
    double rmsL = 0.0, rmsR = 0.0;
};

inline void writeFigures (std::ostream& os, const std::string& key, const Figures& f)
{
    char text[32];
    for (int c = 0; c < 2; ++c)
    {
        os << key << (c == 0 ? " L " : " R ");
        std::snprintf (text, sizeof text, "%.9g", c == 0 ? f.rmsL : f.rmsR);
        os << text;
        for (double x : c == 0 ? f.left : f.right)
        {
            std::snprintf (text, sizeof text, " %.9g", x);
            os << text;
        }
        os << '\n';
    }
}

inline std::map<std::string, Figures> readFigures (const std::string& path)
{
    std::map<std::string, Figures> all;
    std::ifstream in (path);
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream row (line);
        std::string key, channel;
        double rms = 0.0;
        if (! (row >> key >> channel >> rms))
            continue;
        Figures& f = all[key];
        auto& points = channel == "L" ? f.left : f.right;
        (channel == "L" ? f.rmsL : f.rmsR) = rms;
        for (double x; row >> x;)
            points.push_back (x);
    }
    return all;
}
} // namespace testsupport
