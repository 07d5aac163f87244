/*
 * Holds the constant table that turns a division index into its label, length and Italian name,
 * behind one clamped lookup.
 */
#include "shared/Divisions.h"

namespace cv
{
namespace
{
// Row order is what a TIME value selects, so moving a row changes the division it gives. Triplets
// last 2/3 of the plain note and dotted ones 3/2, hence 1/32. (0.1875) sits between 1/16T (0.1667)
// and 1/16 (0.25).
constexpr Division divisionTable[numDivisions] = {
    { "1/64", 1.0 / 16.0, "sessantaquattresimo" },
    { "1/32T", 1.0 / 12.0, "terzina di trentaduesimi" },
    { "1/32", 1.0 / 8.0, "trentaduesimo" },
    { "1/16T", 1.0 / 6.0, "terzina di sedicesimi" },
    { "1/32.", 3.0 / 16.0, "trentaduesimo puntato" },
    { "1/16", 1.0 / 4.0, "sedicesimo" },
    { "1/8T", 1.0 / 3.0, "terzina di ottavi" },
    { "1/16.", 3.0 / 8.0, "sedicesimo puntato" },
    { "1/8", 1.0 / 2.0, "ottavo" },
    { "1/4T", 2.0 / 3.0, "terzina di quarti" },
    { "1/8.", 3.0 / 4.0, "ottavo puntato" },
    { "1/4", 1.0, "quarto" },
    { "1/2T", 4.0 / 3.0, "terzina di minime" },
    { "1/4.", 3.0 / 2.0, "quarto puntato" },
    { "1/2", 2.0, "minima" },
    { "1/1T", 8.0 / 3.0, "terzina di semibrevi" },
    { "1/2.", 3.0, "minima puntata" },
    { "1/1", 4.0, "semibreve (1 battuta)" },
    { "1/1.", 6.0, "semibreve puntata" },
    { "2/1", 8.0, "2 battute" },
};
} // namespace

const Division& division (int index) noexcept
{
    return divisionTable[index < 0 ? 0 : (index >= numDivisions ? numDivisions - 1 : index)];
}
} // namespace cv
