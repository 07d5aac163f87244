#pragma once
// The eighteen parameters a new instance shows a host, in host order.
namespace hosttest
{
struct FreshParameter
{
    const char* name;
    const char* text;   // what the VST3 host shows
    double plain;       // the value in the parameter's own units
};

inline constexpr FreshParameter freshParameters[18] = {
    { "Machine", "DTAPE", 10.0 },
    { "Time", "1/4 quarto / 364 ms", 11.0 / 19.0 },
    { "Repeats", "35%", 0.35 },
    { "Mix", "35%", 0.35 },
    { "Filter", "neutro", 0.5 },
    { "Grit", "10%", 0.1 },
    { "Speed", "0.23 Hz", 0.3 },
    { "Depth", "20%", 0.2 },
    { "Param 1", "50%", 0.5 },
    { "Param 2", "50%", 0.5 },
    { "On", "On", 1.0 },
    { "Infinite", "Off", 0.0 },
    { "Sync", "On", 1.0 },
    { "Send (solo effetto)", "Off", 0.0 },
    { "Spread", "STEREO 100%", 0.5 },
    { "Low Cut", "OFF", 20.0 },
    { "High Cut", "OFF", 20000.0 },
    { "IR Mix", "0%", 0.0 },
};
} // namespace hosttest
