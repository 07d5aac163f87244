/*
 * Times a bare feedback delay over blocks of noise, giving a cost to set the engine's figures
 * against. One loop object serves the whole measurement, so its lines and write position carry
 * over from block to block.
 */
#include "Floor.h"

#include "Timing.h"

#include "engine/Engine.h"

#include <vector>

namespace bench
{
namespace
{
    struct FloorLoop
    {
        std::vector<float> line[2];
        int size = 0;
        int pos = 0;

        explicit FloorLoop (float sampleRate)
            : size (cv::lineLengthFor (sampleRate))
        {
            for (auto& l : line)
                l.assign ((size_t) size, 0.0f);
        }

        void run (const float* inL, const float* inR, float* outL, float* outR, int n, float delay, float fb)
        {
            float* lineL = line[0].data();
            float* lineR = line[1].data();
            for (int i = 0; i < n; ++i)
            {
                // Both reads come before the writes because the sample stored at pos includes the
                // delayed one times fb.
                const float yL = cv::readLine (lineL, size, pos, delay);
                const float yR = cv::readLine (lineR, size, pos, delay);
                lineL[pos] = inL[i] + fb * yL;
                lineR[pos] = inR[i] + fb * yR;
                // Wraps by comparison, keeping pos within 0 to size - 1: with size 8, 7 is
                // followed by 0.
                pos = pos + 1 == size ? 0 : pos + 1;
                outL[i] = yL;
                outR[i] = yR;
            }
        }
    };
} // namespace

double floorNsPerFrame (int blockSize, int seconds)
{
    constexpr float rate = 48000.0f;
    FloorLoop loop (rate);
    const NoiseBlocks noise (blockSize, (int) rate * seconds);
    std::vector<float> outL ((size_t) blockSize), outR ((size_t) blockSize);
    // 0.5 * 48000 + 0.37 gives 24000.37, about half a second.
    const float delay = 0.5f * rate + 0.37f; // samples, off the grid so the read interpolates

    return bestNsPerFrame (noise, [&] (const float* l, const float* r, int n) {
        loop.run (l, r, outL.data(), outR.data(), n, delay, 0.35f);
        doNotOptimise (outL[0] + outR[(size_t) n - 1]);
    });
}
} // namespace bench
