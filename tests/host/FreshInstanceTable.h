#pragma once
// The eighteen parameters a new instance shows a host, in host order.
namespace hosttest
{
struct FreshParameter
{
    const char* name;
    const char* id;     // the parameter's ID, the LV2's property
    const char* text;   // what the VST3 host shows
    double plain;       // the value in the parameter's own units
};

inline constexpr FreshParameter freshParameters[18] = {
    { "Machine", "mode", "DTAPE", 10.0 },
    { "Time", "time", "1/4 quarto / 364 ms", 11.0 / 19.0 },
    { "Repeats", "repeats", "35%", 0.35 },
    { "Mix", "mix", "35%", 0.35 },
    { "Filter", "filter", "neutro", 0.5 },
    { "Grit", "grit", "10%", 0.1 },
    { "Speed", "speed", "0.23 Hz", 0.3 },
    { "Depth", "depth", "20%", 0.2 },
    { "Param 1", "p1", "50%", 0.5 },
    { "Param 2", "p2", "50%", 0.5 },
    { "On", "on", "On", 1.0 },
    { "Infinite", "infinite", "Off", 0.0 },
    { "Sync", "sync", "On", 1.0 },
    { "Send (solo effetto)", "wet100", "Off", 0.0 },
    { "Spread", "spread", "STEREO 100%", 0.5 },
    { "Low Cut", "lowcut", "OFF", 20.0 },
    { "High Cut", "hicut", "OFF", 20000.0 },
    { "IR Mix", "irmix", "0%", 0.0 },
};
} // namespace hosttest
