// calvetra-factory OUTDIR: writes the factory sounds, one sound file per design,
// into OUTDIR (resources/suoni in the source tree), and prints the README's table
// of the bank. The files are committed; the plug-in embeds them as they are.
#include "presets/PresetStore.h"
#include "processor/CalvetraProcessor.h"
#include "shared/MachineNames.h"
#include "ToolCommandLine.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>

namespace
{
// The machine a design is for, found by its name among the machine rows: a
// name with no row does not compile.
using Machine = int;
consteval Machine named (std::string_view name)
{
    // Resolved during compilation, because a consteval function can't run at run time. The result
    // is the row's index, so the designs follow a machine by name even if its row moves.
    const int m = cv::machineNamed (name);
    // An index at or past numMachines is how a failed lookup shows itself here. Reaching the throw
    // during constant evaluation is what turns a misspelt name into a compile error.
    if (m >= cv::numMachines)
        throw "no machine of this name";
    return m;
}
// These indexes serve twice: apply() writes them to the "mode" parameter, and main() passes them
// to cv::modeName for the table, so the sound and its README row can't name different machines.
constexpr Machine digital = named ("DIGITAL"), dual = named ("DUAL"), pattern = named ("PATTERN"),
                  reverse = named ("REVERSE"), ice = named ("ICE"), duck = named ("DUCK"), swell = named ("SWELL"),
                  trem = named ("TREM"), filter = named ("FILTER"), lofi = named ("LO-FI"), dtape = named ("DTAPE"),
                  dbucket = named ("DBUCKET");

// A sound as a musician sets it: the delay time either as a note value (NOTE) or
// in milliseconds (MS), the knobs in their own units, an optional built-in
// response on the repeats. Knobs not named keep the fresh instance's value.
struct Design
{
    // main() appends the preset extension to this. The table and the writing order follow the
    // position in the array, not this number, so a new row has to be placed where its number says.
    const char* file;       // file name without extension; its leading number orders the bank
    // Held as UTF-8: main() decodes it for the sound file and prints the raw bytes in the table.
    const char* name;       // what the menu shows
    Machine machine;
    const char* use;        // what it is for (README)
    // Has to match a label in divisionIndex() character for character, dot or T included. An
    // unknown label makes apply() fail, which ends the whole run.
    const char* note;       // division label with NOTE on, or nullptr for MS
    // Read only when note is nullptr, so the 0 in the synced rows never reaches the logarithm in
    // apply(). With MS it must be above zero; 20 to 3000 ms covers the knob's 0..1.
    float ms = 0;           // free time with MS
    // These two have no default of their own, so a row that stopped before them would get 0 for
    // both. The rows are filled by position: moving or inserting a field here shifts the numbers
    // of every row without a compile error, since nearly all are floats.
    float repeats, mix;     // 0..1.1, 0..1
    // Goes to the parameter with the id "filter", whichever machine is chosen; it has nothing to
    // do with the filter machine constant.
    float tilt = 0.5f;      // FILTER: 0 scuro .. 0.5 neutro .. 1 sottile
    // speedHz is the one knob here that apply() converts, from hertz to a 0..1 position; the
    // default 0.23 Hz lands at about 0.30. The others are passed on as written. For stepped
    // machines p1 comes from step9() or step8().
    float grit = 0, speedHz = 0.23f, depth = 0.2f, p1 = 0.5f, p2 = 0.5f;
    float spread = 0.5f;    // 0 MONO, 0.5 STEREO 100%, 1 PING-PONG 100%
    // Given in hertz and passed on unconverted. A row that ends before them, such as
    // 49-analogico-caldo, keeps 20 and 20000.
    float lowCutHz = 20, highCutHz = 20000;
    // Any negative value counts as no response. apply() then forces the response's mix to 0.
    int ir = -1;            // built-in response "qv:N", -1 for none
    // Ignored unless ir is 0 or more.
    float irMix = 0;
};

// P1 of a machine with nine steps (DUAL ratio, ICE interval) and of PATTERN (eight rhythms).
constexpr float step9 (int i) { return static_cast<float> (i) / 8.0f; }
// Dividing by one less than the number of steps puts the first step at 0 and the last at exactly
// 1: step8 (2) is 2/7, about 0.286, and step8 (7) is 1. The index therefore runs from 0 to 7, and
// to 8 for step9().
constexpr float step8 (int i) { return static_cast<float> (i) / 7.0f; }

// clang-format off
const Design bank[] = {
    { "01-digitale-pulito", "Eco digitale pulito", digital, "a clean quarter-note echo, the reference for any style",
      "1/4", 0, 0.35f, 0.30f, 0.5f, 0.0f, 0.23f, 0.03f, 0.0f, 0.0f },
    { "02-ottavo-puntato", "Ottavo puntato", digital, "the dotted-eighth rhythm for arpeggios and rhythmic lead lines",
      "1/8.", 0, 0.45f, 0.35f, 0.44f, 0.0f, 0.4f, 0.08f, 0.0f, 0.0f, 0.5f, 120, 7000 },
    { "03-ping-pong-in-levare", "Ping-pong in levare", digital, "eighth notes bouncing left and right, on the offbeat",
      "1/8", 0, 0.50f, 0.35f, 0.46f, 0.0f, 0.3f, 0.05f, 0.0f, 0.0f, 1.0f, 100, 8000 },
    { "04-terzina-di-quarti", "Terzina di quarti", digital, "quarter-note triplets across the beat: a rolling three-over-two for arpeggios",
      "1/4T", 0, 0.40f, 0.32f, 0.46f, 0.0f, 0.23f, 0.05f, 0.0f, 0.0f, 0.8f, 100, 9000 },
    { "05-slap-per-la-voce", "Slap per la voce", digital, "one short slap in the middle of the mix, for lead vocals",
      nullptr, 90, 0.05f, 0.28f, 0.47f, 0.0f, 0.23f, 0.0f, 0.0f, 0.0f, 0.0f, 180, 6000 },
    { "06-coro-vagante", "Coro vagante", digital, "a short line wandering at random, the channels apart: a chorus that never repeats its swirl",
      nullptr, 28, 0.12f, 0.45f, 0.50f, 0.0f, 1.0f, 0.55f, 0.0f, 1.0f, 0.5f, 120, 12000 },
    { "07-nebbia-diffusa", "Nebbia diffusa", digital, "repeats smeared into a wash: an ambient haze behind chords",
      "1/4.", 0, 0.60f, 0.35f, 0.42f, 0.0f, 0.2f, 0.15f, 1.0f, 0.3f, 0.5f, 150, 7000 },
    { "08-battuta-intera", "Battuta intera", digital, "a whole bar between repeats: wide ambient spaces for slow chords",
      "1/1", 0, 0.50f, 0.30f, 0.43f, 0.0f, 0.2f, 0.1f, 0.4f, 0.2f, 0.6f, 150, 8000, 7, 0.25f },
    { "09-tappeto-infinito", "Tappeto infinito", digital, "play a chord and press INFINITE: a smooth frozen pad to play over",
      "1/2", 0, 0.75f, 0.40f, 0.40f, 0.0f, 0.15f, 0.12f, 0.85f, 0.5f, 0.5f, 120, 7000, 7, 0.35f },
    { "10-annuncio-al-megafono", "Annuncio al megafono", digital, "repeats through a megaphone horn: a shouted, nasal echo for breaks",
      "1/8", 0, 0.35f, 0.35f, 0.55f, 0.2f, 0.23f, 0.03f, 0.0f, 0.0f, 0.6f, 300, 8000, 5, 0.80f },
    { "11-mandata-eco-lungo", "Mandata eco lungo", digital, "for an effects return in SEND: long repeats at full level, trimmed at both ends, for several tracks",
      "1/4.", 0, 0.45f, 0.50f, 0.44f, 0.0f, 0.23f, 0.08f, 0.3f, 0.0f, 0.6f, 200, 7000 },
    { "12-doppio-ottavo-e-quarto", "Doppio ottavo e quarto", dual, "quarter and eighth echoes side by side: a busy, even rhythm",
      "1/4", 0, 0.40f, 0.32f, 0.47f, 0.0f, 0.23f, 0.05f, step9 (2), 1.0f, 0.7f, 80, 9000 },
    { "13-terzine-incrociate", "Terzine incrociate", dual, "a second line at 2/3 of the first: triplets across the beat",
      "1/4", 0, 0.45f, 0.33f, 0.45f, 0.05f, 0.23f, 0.08f, step9 (3), 0.5f, 0.85f, 100, 8000 },
    { "14-eco-in-serie", "Eco in serie", dual, "two lines in series, the second at 3/4: long cascading trails for pads",
      "1/4.", 0, 0.55f, 0.30f, 0.40f, 0.05f, 0.3f, 0.12f, step9 (4), 0.0f, 0.6f, 120, 6000 },
    { "15-sedicesimi-a-cascata", "Sedicesimi a cascata", pattern, "a run of sixteenths after each note, for funky single notes",
      "1/4", 0, 0.35f, 0.32f, 0.48f, 0.0f, 0.23f, 0.05f, step8 (0), 0.3f, 0.5f, 150, 9000 },
    { "16-terzine-a-cascata", "Terzine a cascata", pattern, "three triplet taps after each note: a rolling shuffle for single lines",
      "1/4", 0, 0.30f, 0.33f, 0.48f, 0.0f, 0.23f, 0.05f, step8 (1), 0.4f, 0.5f, 120, 9000 },
    { "17-clave-3-3-2", "Clave 3-3-2", pattern, "taps on the 3-3-2 accents: a Latin push behind chords",
      "1/4", 0, 0.30f, 0.33f, 0.50f, 0.0f, 0.23f, 0.05f, step8 (2), 0.6f, 0.5f, 120, 10000 },
    { "18-salto-in-levare", "Salto in levare", pattern, "a skipping sixteenth and dotted eighth: syncopated funk echoes",
      "1/4", 0, 0.30f, 0.33f, 0.50f, 0.0f, 0.23f, 0.05f, step8 (3), 0.7f, 0.5f, 150, 10000 },
    { "19-galoppo-western", "Galoppo western", pattern, "the galloping rhythm of spaghetti-western twang",
      "1/4", 0, 0.35f, 0.35f, 0.45f, 0.1f, 0.23f, 0.05f, step8 (4), 0.5f, 0.6f, 100, 8000, 1, 0.25f },
    { "20-puntati-in-corsa", "Puntati in corsa", pattern, "five taps on the dotted-sixteenth grid: a running rhythm from one note",
      "1/2", 0, 0.25f, 0.30f, 0.47f, 0.0f, 0.23f, 0.05f, step8 (5), 0.5f, 0.6f, 120, 9000 },
    { "21-rallentando", "Rallentando", pattern, "taps spreading out like a slowing train: an echo that falls away, for endings",
      "1/2", 0, 0.25f, 0.33f, 0.45f, 0.05f, 0.23f, 0.05f, step8 (6), 0.3f, 0.6f, 100, 8000 },
    { "22-eco-swing", "Eco swing", pattern, "a swung figure after each note: shuffle and jazz comping",
      "1/4", 0, 0.30f, 0.32f, 0.46f, 0.0f, 0.23f, 0.05f, step8 (7), 0.6f, 0.5f, 120, 8000 },
    { "23-assolo-al-contrario", "Assolo al contrario", reverse, "backwards lead lines, the psychedelic classic",
      "1/2", 0, 0.30f, 0.45f, 0.47f, 0.0f, 0.23f, 0.05f, 0.6f, 0.0f, 0.6f, 100, 10000 },
    { "24-rovescio-sognante", "Rovescio sognante", reverse, "slow reversed swells in a cathedral, for ambient chords",
      "1/4.", 0, 0.55f, 0.38f, 0.42f, 0.0f, 0.2f, 0.1f, 0.9f, 0.25f, 0.7f, 150, 7000, 7, 0.35f },
    { "25-rovescio-corto", "Rovescio corto", reverse, "short reversed stutters blended with forward echoes",
      "1/8", 0, 0.25f, 0.35f, 0.50f, 0.0f, 0.23f, 0.05f, 0.4f, 0.5f, 0.8f, 100, 12000 },
    { "26-cristalli-all-ottava", "Cristalli all'ottava", ice, "shimmer: each repeat an octave higher, for clean ambient parts",
      "1/4.", 0, 0.55f, 0.35f, 0.55f, 0.0f, 0.23f, 0.08f, step9 (6), 0.6f, 0.8f, 200, 12000, 6, 0.30f },
    { "27-quinta-che-sale", "Quinta che sale", ice, "repeats climbing by fifths: a harmony line after every note",
      "1/8.", 0, 0.45f, 0.32f, 0.50f, 0.0f, 0.23f, 0.05f, step9 (5), 0.5f, 0.6f, 150, 10000 },
    { "28-abisso", "Abisso", ice, "repeats falling an octave each time: dark sub echoes for drones",
      "1/4", 0, 0.50f, 0.33f, 0.40f, 0.05f, 0.23f, 0.05f, step9 (1), 0.5f, 0.6f, 40, 8000 },
    { "29-eco-che-si-scansa", "Eco che si scansa", duck, "repeats duck while you play and bloom in the gaps: for solos",
      "1/4", 0, 0.45f, 0.45f, 0.46f, 0.0f, 0.23f, 0.05f, 0.2f, 0.1f, 0.6f, 100, 9000 },
    { "30-voce-in-primo-piano", "Voce in primo piano", duck, "a ducked dotted eighth that stays behind a voice",
      "1/8.", 0, 0.35f, 0.35f, 0.45f, 0.0f, 0.23f, 0.03f, 0.3f, 0.12f, 0.6f, 200, 6000 },
    { "31-ping-pong-che-si-scansa", "Ping-pong che si scansa", duck, "wide ping-pong that waits for the pauses, for busy riffs",
      "1/8", 0, 0.50f, 0.40f, 0.47f, 0.0f, 0.23f, 0.05f, 0.25f, 0.1f, 1.0f, 120, 8000 },
    { "32-archi-di-volume", "Archi di volume", swell, "attacks fade in like bowed strings: volume swells without the pedal",
      "1/4.", 0, 0.50f, 0.50f, 0.45f, 0.0f, 0.23f, 0.08f, 0.55f, 0.5f, 0.7f, 100, 9000, 6, 0.25f },
    { "33-alba-lenta", "Alba lenta", swell, "very slow swells into a cathedral: soundscapes and film textures",
      "1/2", 0, 0.60f, 0.55f, 0.40f, 0.0f, 0.15f, 0.1f, 0.9f, 0.45f, 0.8f, 150, 7000, 7, 0.40f },
    { "34-pad-d-organo", "Pad d'organo", swell, "swelled chords ringing on like an organ, in a small room",
      "1/8", 0, 0.70f, 0.50f, 0.35f, 0.05f, 0.23f, 0.05f, 0.45f, 0.6f, 0.6f, 80, 5000, 6, 0.30f },
    { "35-tremolo-surf", "Tremolo surf", trem, "tremolo repeats through a spring: surf and reverb-drenched twang",
      "1/8", 0, 0.35f, 0.35f, 0.46f, 0.05f, 5.0f, 0.7f, 0.3f, 0.2f, 0.5f, 100, 8000, 1, 0.35f },
    { "36-pulsazione-stereo", "Pulsazione stereo", trem, "square tremolo alternating left and right: a throbbing stereo echo",
      "1/4", 0, 0.40f, 0.35f, 0.50f, 0.0f, 4.0f, 0.8f, 0.85f, 1.0f, 0.8f, 100, 10000 },
    { "37-amplificatore-d-epoca", "Amplificatore d'epoca", trem, "gentle tremolo through an 8-inch speaker: a vintage combo",
      "1/8.", 0, 0.35f, 0.32f, 0.42f, 0.15f, 3.5f, 0.5f, 0.5f, 0.3f, 0.5f, 120, 6000, 4, 0.45f },
    { "38-wah-sulle-ripetizioni", "Wah sulle ripetizioni", filter, "a band-pass sweeping the repeats like a slow wah",
      "1/8.", 0, 0.45f, 0.38f, 0.50f, 0.05f, 1.2f, 0.7f, 0.6f, 0.5f, 0.6f, 100, 12000 },
    { "39-filtro-che-respira", "Filtro che respira", filter, "a resonant low-pass breathing slowly: moving pads",
      "1/4.", 0, 0.55f, 0.35f, 0.50f, 0.0f, 0.15f, 0.6f, 0.4f, 0.15f, 0.7f, 60, 12000 },
    { "40-sweep-passa-alto", "Sweep passa-alto", filter, "a high-pass sweep thinning the repeats, for dance grooves",
      "1/8", 0, 0.40f, 0.35f, 0.50f, 0.0f, 0.5f, 0.8f, 0.5f, 0.9f, 0.9f, 20, 16000 },
    { "41-radio-am-lontana", "Radio AM lontana", lofi, "repeats from a distant AM radio, for intros and breaks",
      "1/4", 0, 0.40f, 0.40f, 0.50f, 0.3f, 0.23f, 0.05f, 0.35f, 0.5f, 0.3f, 300, 4500, 3, 0.60f },
    { "42-videogioco-8-bit", "Videogioco 8 bit", lofi, "eight bits and a low sample rate: chiptune echoes that still ring out",
      "1/16", 0, 0.60f, 0.35f, 0.50f, 0.1f, 0.23f, 0.0f, 0.72f, 0.75f, 0.7f, 100, 12000 },
    { "43-telefono-rotto", "Telefono rotto", lofi, "a narrow, gritty telephone echo for vocals and effects",
      "1/8.", 0, 0.40f, 0.38f, 0.55f, 0.5f, 0.23f, 0.05f, 0.6f, 0.4f, 0.4f, 400, 3500, 2, 0.70f },
    { "44-slapback-anni-50", "Slapback anni '50", dtape, "one quick tape slap: rockabilly and Fifties vocals",
      nullptr, 110, 0.10f, 0.35f, 0.46f, 0.15f, 0.5f, 0.1f, 0.2f, 0.3f, 0.2f, 80, 7000 },
    { "45-nastro-stanco", "Nastro stanco", dtape, "a worn tape: wobbling pitch, dull hissy repeats through a tape head",
      "1/4", 0, 0.50f, 0.35f, 0.42f, 0.3f, 0.4f, 0.6f, 0.25f, 0.85f, 0.6f, 80, 20000, 0, 0.35f },
    { "46-eco-dub", "Eco dub", dtape, "long, dark, saturated tape feedback to ride for dub and reggae",
      "1/4.", 0, 0.78f, 0.40f, 0.35f, 0.35f, 0.3f, 0.3f, 0.4f, 0.5f, 0.6f, 150, 20000 },
    { "47-due-battute", "Due battute", dtape, "two bars of tape between repeats: a slowly wearing loop for ambient layers",
      "2/1", 0, 0.55f, 0.30f, 0.42f, 0.2f, 0.2f, 0.15f, 0.2f, 0.5f, 0.5f, 120, 20000 },
    { "48-mandata-nastro", "Mandata nastro", dtape, "a tape return for SEND: warm repeats at full level under a whole mix",
      "1/8.", 0, 0.40f, 0.50f, 0.42f, 0.2f, 0.4f, 0.25f, 0.4f, 0.4f, 0.5f, 150, 20000 },
    { "49-analogico-caldo", "Analogico caldo", dbucket, "a warm bucket-brigade echo that darkens as it fades",
      "1/4", 0, 0.40f, 0.30f, 0.48f, 0.1f, 0.3f, 0.15f, 0.3f, 0.45f, 0.5f },
    { "50-raddoppio-analogico", "Raddoppio analogico", dbucket, "a short modulated doubler: analogue chorus and thickening",
      nullptr, 35, 0.10f, 0.40f, 0.50f, 0.0f, 0.8f, 0.45f, 0.2f, 0.6f, 0.7f, 100, 12000 },
    { "51-oscillazione-spaziale", "Oscillazione spaziale", dbucket, "repeats beyond unity that grow into a held self-oscillation near the dry level: ride TIME",
      "1/8.", 0, 1.1f, 0.12f, 0.5f, 0.4f, 0.3f, 0.2f, 0.6f, 0.8f, 0.6f },
};
// clang-format on

// A knob from its value in its own units, through the host-facing parameter.
void setPlain (juce::AudioProcessor& processor, const char* id, float plain)
{
    // The list holds base-class pointers, and only the ranged kind has the id and the conversion
    // needed here, hence the cast. An id that matches no parameter changes nothing and reports
    // nothing, so the ids in apply() must be spelt as the processor declares them. The conversion
    // first snaps the value to the parameter's legal range, so a value outside it ends up at the
    // nearest limit.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (plain));
}

// The result is optional because 0 is a real answer, the place of "1/64"; a missing label needs a
// value of its own.
std::optional<int> divisionIndex (const char* label)
{
    // The order is what counts, since a label's place becomes the position of the time knob. The
    // notes go from shortest to longest: a dotted 1/32 (3/64 of a bar) comes after 1/16T (1/24)
    // and before 1/16.
    static const char* const labels[] = { "1/64", "1/32T", "1/32", "1/16T", "1/32.", "1/16", "1/8T", "1/16.", "1/8", "1/4T",
                                          "1/8.", "1/4", "1/2T", "1/4.", "1/2", "1/1T", "1/2.", "1/1", "1/1.", "2/1" };
    // The 20 is the length of the table, and apply() divides by 19, the last index. Adding a label
    // means changing all three together, or the existing labels land on other positions.
    for (int i = 0; i < 20; ++i)
        if (juce::String (labels[i]) == label)
            return i;
    return std::nullopt;
}

// The built-in response named in the state, as the IR menu would request it.
void requestResponse (juce::AudioProcessor& processor, int ir)
{
    // The response is an attribute of the saved state and not a parameter, so setPlain() can't
    // reach it. The way in is to save the state, edit it and load it back.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // Gives "qv:7" for response 7. Only this attribute changes; the knob values in the saved state
    // go back as they were.
    xml->setAttribute ("ir", "qv:" + juce::String (ir));
    // Replaces the block's old contents instead of appending to them, so the same block can carry
    // the edited state back.
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Brings a fresh processor to the design's settings: machine, time, knobs, then the response. It
// returns false only for an unknown note label, and by then the machine is already set, so the
// processor should be dropped, as main() does.
bool apply (juce::AudioProcessor& processor, const Design& d)
{
    setPlain (processor, "mode", static_cast<float> (d.machine));
    // The presence of a note label alone decides between NOTE and MS; ms isn't looked at when
    // there is one.
    if (d.note != nullptr)
    {
        const auto index = divisionIndex (d.note);
        if (! index)
            return false;
        setPlain (processor, "sync", 1.0f);
        // Spreads the twenty labels evenly over 0..1: "1/4" is index 11, so it gives 11/19, about
        // 0.579, and "2/1" gives 1.
        setPlain (processor, "time", static_cast<float> (*index) / 19.0f);
    }
    else
    {
        setPlain (processor, "sync", 0.0f);
        // The same knob on a logarithmic scale: 20 ms is 0 and 20 * 150 = 3000 ms is 1. The 90 ms
        // slap gives log (4.5) / log (150), about 0.30. Equal steps of the knob multiply the time
        // by equal factors.
        setPlain (processor, "time", std::log (d.ms / 20.0f) / std::log (150.0f));
    }
    // Logarithmic as well, from 0.05 Hz at 0 to 0.05 * 160 = 8 Hz at 1. The 5 Hz of the surf
    // tremolo gives log (100) / log (160), about 0.91.
    const float speed = std::log (d.speedHz / 0.05f) / std::log (160.0f);
    // Pairs each parameter id with its value in the unit that parameter takes. Ids and field names
    // differ in places: tilt goes to "filter". The response's mix is written even without a
    // response, as 0, so it doesn't depend on the instance's default.
    const std::pair<const char*, float> knobs[] = { { "repeats", d.repeats }, { "mix", d.mix }, { "filter", d.tilt },
                                                    { "grit", d.grit }, { "speed", speed }, { "depth", d.depth },
                                                    { "p1", d.p1 }, { "p2", d.p2 }, { "spread", d.spread },
                                                    { "lowcut", d.lowCutHz }, { "hicut", d.highCutHz },
                                                    { "irmix", d.ir >= 0 ? d.irMix : 0.0f } };
    for (const auto& [id, value] : knobs)
        setPlain (processor, id, value);
    // Comes after the knobs, so the state it saves and reloads already holds them. A design
    // without a response still names number 0, with its mix at 0 from the list above.
    requestResponse (processor, d.ir >= 0 ? d.ir : 0);
    return true;
}

// The sound's state block: every knob but INSERT/SEND, which stays as the instance
// that loads the sound has it (a factory sound may land on a track or on a return),
// and the sound's name, which the instance shows on its panel once loaded.
juce::MemoryBlock factoryBlock (juce::AudioProcessor& processor, const juce::String& name)
{
    // Has to be taken after apply(), since it records the processor as it stands. The edits below
    // are made on a copy in XML and leave the processor alone.
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    // An empty block is the failure signal: writeFactorySound() refuses it, and main() then
    // reports the file and stops.
    if (xml == nullptr)
        return {};
    // Takes out the whole entry for this parameter, so the stored state says nothing about it, not
    // even a default. The true also frees the removed element, which the tree no longer owns. A
    // state without the entry passes through unchanged.
    if (auto* send = xml->getChildByAttribute ("id", "wet100"))
        xml->removeChildElement (send, true);
    // Set on the root element, beside the parameter entries. main() passes the same string to
    // writeFactorySound(), so the name inside the state and the one on the file agree.
    xml->setAttribute (CalvetraProcessor::soundNameProperty, name);
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// A sound file as the store writes one: the product, the name, the encoded block.
bool writeFactorySound (const juce::MemoryBlock& block, const juce::String& name, const juce::File& file)
{
    // Catches a state that factoryBlock() couldn't read, before a file with a name but no sound is
    // written.
    if (block.isEmpty())
        return false;
    juce::XmlElement root ("QVSUONO");
    root.setAttribute ("plugin", "QV-Calvetra");
    root.setAttribute ("name", name);
    // This is JUCE's own text encoding, with the block's size in front and a different alphabet
    // from standard Base64. It has to be read back with MemoryBlock::fromBase64Encoding, not with
    // an ordinary decoder.
    root.addTextElement (block.toBase64Encoding());
    // JUCE writes to a temporary file and then puts it in place of the target, so a second run
    // replaces the sounds of the first. False means the file could not be written.
    return root.writeTo (file);
}
} // namespace

int main (int argc, char** argv)
{
    constexpr const char* usage = "usage: calvetra-factory OUTDIR\n"
                                  "Writes the factory sounds, one .qvsuono file per design, into OUTDIR (created when\n"
                                  "missing), and prints the README's table of the bank.\n";
    // A value here means the command line has been dealt with already, and it is the exit code to
    // return.
    if (const auto answered = toolcli::answer (argc, argv, { "calvetra-factory", usage, {}, {}, 1 }))
        return *answered;
    // Exactly one argument is needed. Wrong usage ends with 2, while a failure to create the
    // folder or write a sound ends with 1, so a calling script can tell them apart.
    if (argc != 2)
    {
        std::fputs (usage, stderr);
        return 2;
    }
    // Must exist before the first processor and outlive the last. Each processor lives for one
    // pass of the loop below, so all are gone before this is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    // A relative OUTDIR is taken from the directory the tool is run in; an absolute path is used
    // as it is.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Creates missing parent folders too, and succeeds when the folder is already there, so the
    // tool can be run again on the same one.
    if (! folder.createDirectory())
        return 1;

    // The table goes to stdout and the errors to stderr, so redirecting stdout captures the table
    // alone.
    std::printf ("| Sound | Machine | Time | What it is for |\n|---|---|---|---|\n");
    for (const auto& design : bank)
    {
        CalvetraProcessor processor;  // a fresh instance: every design starts from the defaults
        const auto file = folder.getChildFile (juce::String (design.file) + qvpresets::fileExtension);
        const auto name = juce::String::fromUTF8 (design.name);
        // The order matters: apply() runs first, and only if it succeeds is the state taken and
        // written. The first failure ends the run, leaving the files written so far in the folder.
        if (! apply (processor, design) || ! writeFactorySound (factoryBlock (processor, name), name, file))
        {
            std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        // The label is shown as written in the bank, and a free time as whole milliseconds, such
        // as "90 ms". The string is kept in a variable because the printf below uses a pointer
        // into it.
        const auto time = design.note != nullptr ? juce::String (design.note) : juce::String (juce::roundToInt (design.ms)) + " ms";
        // Reached only once the sound has been written, so a row in the table means its file was
        // saved. The text goes into the Markdown cells unescaped, so a name or use containing a
        // vertical bar would split its column.
        std::printf ("| %s | %s | %s | %s |\n", design.name, cv::modeName (design.machine), time.toRawUTF8(), design.use);
    }
    return 0;
}
