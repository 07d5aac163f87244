#pragma once

// The click measure for transitions a player hears. The output is high-passed at
// 8 kHz (fourth-order Butterworth), and each 5 ms stretch's RMS, in dBFS, is
// compared with the same measure 1 s before and 1 s after: a stretch more than
// 10 dB above both, and above -75 dBFS, is a click. A sustained chord has nothing
// near 8 kHz, so a jump, a cut or a burst of stale audio shows at once, while a
// machine's own hiss or a sound with more treble than the last is the same 1 s on
// and does not count. Plain C++, on the levels of support/Measure.h.

#include "support/Measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace hosttest
{
struct ClickFigures
{
    bool click = false;
    double worstDb = -300.0;    // the loudest 5 ms RMS among the stretches looked at (of clicks, when any)
    double excessDb = -300.0;   // how far that stretch stands above the louder of its two references
    double worstAtSeconds = 0.0; // where it starts
    double peakDb = -300.0;     // the largest high-passed sample of the stretches looked at

    std::string text() const
    {
        std::ostringstream s;
        s << std::fixed << std::setprecision (1) << (click ? "CLICK" : "clean") << ": 5 ms RMS " << worstDb
          << " dBFS at " << std::setprecision (3) << worstAtSeconds << " s, " << std::setprecision (1) << excessDb
          << " dB over the measure 1 s away; high-passed peak " << peakDb << " dBFS";
        return s.str();
    }
};

inline std::ostream& operator<< (std::ostream& os, const ClickFigures& f) { return os << f.text(); }

class ClickMeasure
{
public:
    static constexpr double kCornerHz = 8000.0;
    static constexpr double kWindowSeconds = 0.005;
    static constexpr double kReferenceSeconds = 1.0;
    static constexpr double kMarginDb = 10.0;
    static constexpr double kFloorDb = -75.0;

    // Output channels of one render at this rate.
    ClickMeasure (const std::vector<std::vector<float>>& channels, double sampleRate) : rate (sampleRate)
    {
        for (const auto& c : channels)
            highPassed.push_back (highPass (c));
        window = std::max<std::size_t> (1, static_cast<std::size_t> (std::lround (kWindowSeconds * rate)));
        reference = static_cast<std::size_t> (std::lround (kReferenceSeconds * rate));
    }

    // The 5 ms RMS (the louder channel's) of the stretch that starts at sample
    // `start`, in dBFS; -300 for silence.
    double rmsDb (std::size_t start) const
    {
        double worst = 0.0;
        for (const auto& c : highPassed)
            worst = std::max (worst, testsupport::energy (c, start, start + window) / static_cast<double> (window));
        return worst > 1e-30 ? 10.0 * std::log10 (worst) : -300.0;
    }

    // Every stretch that starts in [from, to) (samples, stepping 1 ms); each needs
    // its references inside the render, so the render must run 1 s either side.
    ClickFigures scan (std::size_t from, std::size_t to) const
    {
        ClickFigures f;
        const std::size_t hop = std::max<std::size_t> (1, static_cast<std::size_t> (std::lround (0.001 * rate)));
        const std::size_t length = highPassed.empty() ? 0 : highPassed.front().size();
        from = std::max (from, reference);
        to = std::min (to, length >= reference + window ? length - reference - window + 1 : 0);
        bool anyLooked = false;
        for (std::size_t t = from; t < to; t += hop)
        {
            const double level = rmsDb (t);
            const double excess = level - std::max (rmsDb (t - reference), rmsDb (t + reference));
            const bool isClick = level > kFloorDb && excess > kMarginDb;
            // The report names the loudest click, or else the loudest stretch.
            const bool worse = isClick ? (! f.click || level > f.worstDb) : (! f.click && (! anyLooked || level > f.worstDb));
            if (worse)
            {
                f.worstDb = level;
                f.excessDb = excess;
                f.worstAtSeconds = static_cast<double> (t) / rate;
            }
            f.click = f.click || isClick;
            anyLooked = true;
        }
        for (const auto& c : highPassed)
            f.peakDb = std::max (f.peakDb, testsupport::toDb (testsupport::peakAbs (c, from, to + window)));
        return f;
    }

private:
    double rate;
    std::size_t window = 1, reference = 0;
    std::vector<std::vector<double>> highPassed;

    // Two second-order high-pass sections (bilinear, Butterworth Qs of a fourth order).
    std::vector<double> highPass (const std::vector<float>& x) const
    {
        std::vector<double> y (x.begin(), x.end());
        constexpr double qs[] = { 0.54119610, 1.30656296 };
        const double w = 2.0 * 3.14159265358979323846 * kCornerHz / rate;
        for (double q : qs)
        {
            const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w);
            const double a0 = 1.0 + alpha;
            const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
            const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            for (auto& v : y)
            {
                const double in = v;
                const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1;
                x1 = in;
                y2 = y1;
                y1 = out;
                v = out;
            }
        }
        return y;
    }
};
} // namespace hosttest
