// What each factory program does to the sound. Every program is measured on
// the same generated signals as "Default" (the plain filter bank), and its
// promise is checked on the difference, so the filter bank's own colour
// cancels. Margins follow from what each program sets out to do (its intent
// in the bank), not from the engine's output.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "ProgramRig.h"

namespace programs {
namespace {

// Program minus Default, in dB.
struct Versus {
  const Measures& P;
  const Measures& D;
  double Rms() const { return P.RmsDb - D.RmsDb; }
  double Level(double lo, double hi) const { return P.LevelDb(lo, hi) - D.LevelDb(lo, hi); }
  double Low() const { return P.LowDb() - D.LowDb(); }
  double Mid() const { return P.MidDb() - D.MidDb(); }
  double High() const { return P.HighDb() - D.HighDb(); }
  // Change of a range's level relative to the mids (a tilt, independent of
  // the overall gain).
  double OverMid(double lo, double hi) const { return Level(lo, hi) - Mid(); }
  double SideMid(double lo, double hi) const { return P.SideMidDb(lo, hi) - D.SideMidDb(lo, hi); }
  double Spread() const { return P.SpreadDb - D.SpreadDb; }
  double LowSpread() const { return P.LowSpreadDb - D.LowSpreadDb; }
  double MidSpread() const { return P.MidSpreadDb - D.MidSpreadDb; }
  double HighSpread() const { return P.HighSpreadDb - D.HighSpreadDb; }
  double Swell() const { return P.SwellDb - D.SwellDb; }
  double HitContrast() const { return P.HitContrastDb - D.HitContrastDb; }
  double DrumCrest() const { return P.CrestDb - D.CrestDb; }
  double DemoCrest() const { return P.DemoCrestDb - D.DemoCrestDb; }
};

const Measures& Default() { return Measured("Default"); }
Versus Vs(const char* name) { return {Measured(name), Default()}; }

constexpr double kOctaves[10] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
double OctaveLo(double fc) { return fc / std::sqrt(2.0); }
double OctaveHi(double fc) { return std::min(fc * std::sqrt(2.0), 20000.0); }

std::string Summary(const Versus& v) {
  char buf[704];
  std::snprintf(buf, sizeof buf,
                "vs Default: rms %+.2f, low %+.2f, mid %+.2f, high %+.2f, side/mid low %+.2f mid %+.2f high %+.2f, "
                "drum spread %+.2f (low %+.2f mid %+.2f high %+.2f), swell %+.2f, hit contrast %+.2f, "
                "crest drums %+.2f demo mix %+.2f; peak %.2f dBFS, peak on -12 dBFS pink %.2f dBFS, "
                "100 Hz sine THD+N %.1f dB",
                v.Rms(), v.Low(), v.Mid(), v.High(), v.SideMid(20, kLowEdge), v.SideMid(kLowEdge, kHighEdge),
                v.SideMid(kHighEdge, 20000), v.Spread(), v.LowSpread(), v.MidSpread(), v.HighSpread(), v.Swell(),
                v.HitContrast(), v.DrumCrest(), v.DemoCrest(), v.P.PeakDb, v.P.QuietPeakDb, v.P.SineThdDb);
  return buf;
}

struct ProgramCase {
  const char* Name;
  const char* Promise;
  std::function<void(const Versus&)> Check;
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.Name; }

// One or two assertions per program: the direction its name promises, with
// margins taken from its intended settings.
const ProgramCase kCases[] = {
    {"Radio Mix", "denser and louder",
     [](const Versus& v) {
       EXPECT_GE(v.Rms(), 3.0);      // +5.7 dB out, less what the compression takes
       EXPECT_LE(v.Swell(), -4.0);   // fast band compression from a low threshold evens out sections
       EXPECT_LE(v.Spread(), -2.0);  // and hits
     }},
    {"Big Club Mix", "more low end, a wider top",
     [](const Versus& v) {
       EXPECT_GE(v.OverMid(20, kLowEdge), 2.5);  // +4 dB shelf below 100 Hz
       EXPECT_GE(v.SideMid(6000, 20000), 1.0);   // 120 % width above 6 kHz: +1.6 dB side
       EXPECT_NEAR(v.SideMid(20, kLowEdge), 0.0, 0.5);
     }},
    {"Club Punch", "kick and bass forward, transients kept",
     [](const Versus& v) {
       EXPECT_GE(v.OverMid(50, 130), 2.0);  // +3 dB around 60-120 Hz
       // The slow attack lets the start of each hit through: the hits keep
       // their contrast, where the fast "Radio Mix" flattens them.
       EXPECT_GE(v.HitContrast(), -0.75);
       EXPECT_GT(v.HitContrast(), Vs("Radio Mix").HitContrast() + 1.0);
     }},
    {"Flat Bass", "even bass, the rest untouched",
     [](const Versus& v) {
       EXPECT_LE(v.LowSpread(), -2.5);  // a fast 2:1 from a low threshold below 200 Hz
       EXPECT_NEAR(v.MidSpread(), 0.0, 0.5);
       EXPECT_NEAR(v.HighSpread(), 0.0, 0.5);
       EXPECT_NEAR(v.Level(400, 20000), 0.0, 0.5);
     }},
    {"Smooth Mix", "gently compressed, softer top",
     [](const Versus& v) {
       EXPECT_LE(v.OverMid(6000, 20000), -1.0);  // -2 dB above 6 kHz
       EXPECT_LE(v.Swell(), -1.0);               // 1.3:1 to 2.5:1 ...
       EXPECT_GE(v.Swell(), -5.0);               // ... and gentle
     }},
    {"Tape Compression", "glued, highs rolled off",
     [](const Versus& v) {
       EXPECT_LE(v.OverMid(10000, 20000), -1.0);  // falling to -4 dB at 20 kHz
       EXPECT_GE(v.OverMid(50, 130), 0.5);        // the small low bump (+1.5 dB)
       EXPECT_LE(v.Swell(), -1.5);                // up to 4.7:1 in the highs
     }},
    {"Solidify", "narrower, firmer lows",
     [](const Versus& v) {
       EXPECT_LE(v.SideMid(20, kLowEdge), -4.0);  // 40-50 % width: -6 to -8 dB side
       EXPECT_NEAR(v.SideMid(kHighEdge, 20000), 0.0, 1.0);
     }},
    {"Better Balance", "extremes tamed more than the mids",
     [](const Versus& v) {
       // 1.3:1 from a low threshold on the lows and highs; the mids only on their peaks.
       EXPECT_LE(v.LowSpread(), v.MidSpread() - 1.0);
       EXPECT_LE(v.HighSpread(), v.MidSpread() - 1.0);
     }},
    {"Deeper", "more low end, nothing else",
     [](const Versus& v) {
       // +4 dB below 150 Hz over the rest, which moves only by the -2.1 dB
       // output level that keeps the boost from clipping.
       constexpr double kOut = -2.1;
       EXPECT_GE(v.OverMid(20, kLowEdge), 3.0);
       EXPECT_NEAR(v.Mid(), kOut, 1.0);
       EXPECT_NEAR(v.High(), kOut, 1.0);
       EXPECT_NEAR(v.Spread(), 0.0, 0.75);  // no dynamics
     }},
    {"Lightness", "less low end, more air",
     [](const Versus& v) {
       EXPECT_LE(v.Low(), -2.0);              // -3 dB low end
       EXPECT_GE(v.Level(8000, 20000), 1.0);  // +2 dB above 8 kHz
       EXPECT_NEAR(v.Mid(), 0.0, 1.0);
     }},
    {"Mastering Compression", "gentle, even compression",
     [](const Versus& v) {
       EXPECT_LE(v.Swell(), -1.0);  // up to 1.85:1 from a low threshold acts on sections
       EXPECT_GE(v.Swell(), -5.0);
       EXPECT_NEAR(v.OverMid(20, kLowEdge), 0.0, 1.0);  // the balance stays
       EXPECT_NEAR(v.OverMid(kHighEdge, 20000), 0.0, 1.0);
     }},
    {"Open Highs", "more presence and air",
     [](const Versus& v) {
       EXPECT_GE(v.High(), 3.0);  // +4 dB above 6 kHz
       EXPECT_NEAR(v.Low(), 0.0, 0.5);
       EXPECT_NEAR(v.Mid(), 0.0, 1.0);
     }},
    {"Openness", "wider image",
     [](const Versus& v) {
       EXPECT_GE(v.SideMid(500, 20000), 1.5);  // 130 % width: +2.3 dB side
       EXPECT_LE(v.SideMid(500, 20000), 4.0);
       EXPECT_NEAR(v.SideMid(20, kLowEdge), 0.0, 0.5);
     }},
    {"Overcompression", "hits squashed well beyond Radio Mix",
     [](const Versus& v) {
       Versus radio = Vs("Radio Mix");
       // Squared gains flatten the hits further than Radio Mix's plain ones;
       // the sections are evened as much as Radio Mix promises.
       EXPECT_LE(v.Spread(), radio.Spread() - 1.5);
       EXPECT_LE(v.HitContrast(), radio.HitContrast() - 0.5);
       EXPECT_LE(v.Swell(), -4.0);
     }},
    {"Transparency", "the sound stays itself",
     [](const Versus& v) {
       for (double fc : kOctaves) EXPECT_NEAR(v.Level(OctaveLo(fc), OctaveHi(fc)), 0.0, 1.5) << fc << " Hz octave";
       EXPECT_NEAR(v.SideMid(20, 20000), 0.0, 0.5);
       EXPECT_NEAR(v.Swell(), 0.0, 1.0);
       EXPECT_NEAR(v.Spread(), 0.0, 1.0);
     }},
    {"Soft Press", "a little compression, far less than Radio Mix",
     [](const Versus& v) {
       EXPECT_LE(v.Swell(), -0.75);
       EXPECT_GE(v.Swell(), Vs("Radio Mix").Swell() + 2.0);
       EXPECT_NEAR(v.OverMid(20, kLowEdge), 0.0, 1.0);
       EXPECT_NEAR(v.OverMid(kHighEdge, 20000), 0.0, 1.0);
     }},
};

class ProgramSound : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramSound, KeepsItsPromise) {
  const ProgramCase& c = GetParam();
  Versus v = Vs(c.Name);
  SCOPED_TRACE(std::string(c.Name) + " (" + c.Promise + ") " + Summary(v));
  c.Check(v);
}

// Every program stays usable: finite output, no error, no clipping on
// -12 dBFS pink noise nor on pink noise at a mix level of -18 dBFS RMS,
// a level within 6 dB of Default (except the two loud-by-design programs),
// and no octave band or stereo width pushed to an absurd extreme.
TEST_P(ProgramSound, StaysMusical) {
  const ProgramCase& c = GetParam();
  Versus v = Vs(c.Name);
  SCOPED_TRACE(std::string(c.Name) + " " + Summary(v));
  EXPECT_TRUE(v.P.Finite);
  EXPECT_EQ(v.P.MessageBoxes, 0);
  EXPECT_LT(v.P.QuietPeakDb, 0.0);
  EXPECT_LT(v.P.PeakDb, 0.0);
  bool loudByDesign = std::string(c.Name) == "Radio Mix" || std::string(c.Name) == "Overcompression";
  EXPECT_NEAR(v.Rms(), 0.0, loudByDesign ? 9.0 : 6.0);
  for (double fc : kOctaves) {
    EXPECT_NEAR(v.Level(OctaveLo(fc), OctaveHi(fc)), 0.0, 9.0) << fc << " Hz octave";
    EXPECT_NEAR(v.SideMid(OctaveLo(fc), OctaveHi(fc)), 0.0, 9.0) << fc << " Hz octave";
  }
}

// A program's name as a test name: its letters and digits.
std::string TestName(const char* program) {
  std::string n;
  for (const char* p = program; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
  return n;
}

INSTANTIATE_TEST_SUITE_P(Factory, ProgramSound, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgramCase>& param_info) {
                           return TestName(param_info.param.Name);
                         });

// Programs that compress make the sound denser, not peakier: each lowers the
// crest factor (sample peak over RMS) of the demo mix and of the drum loop
// against "Default", below the bound its intent sets. The band gains cannot
// catch the first millisecond of an onset, so a program whose gains fall on
// the bodies while the onsets pass comes out peakier for all its compression;
// gains quick enough to follow the waveform distort instead, so each program
// also keeps a 100 Hz sine (at -10 and at -30 dBFS) within the distortion its
// intent allows. Programs without dynamics, and "Club Punch", which keeps its
// transients on purpose, are not listed.
struct CrestCase {
  const char* Name;
  const char* Promise;
  double Demo;   // the demo mix's crest factor must change by less, dB
  double Drums;  // the same for the drum loop
  double Thd;    // most THD+N of the sine, dB
};

void PrintTo(const CrestCase& c, std::ostream* os) { *os << c.Name; }

const CrestCase kCrestCases[] = {
    {"Radio Mix", "dense; broadcast grit allowed", -0.15, -0.2, -30.0},
    {"Big Club Mix", "peaks held", -0.25, -0.25, -36.0},
    {"Flat Bass", "even bass, a little grit allowed", 0.0, -0.2, -33.0},
    {"Smooth Mix", "gently denser, clean", 0.0, 0.0, -40.0},
    {"Tape Compression", "glued, clean", 0.0, 0.0, -40.0},
    {"Solidify", "peaks held, clean", -0.25, -0.25, -40.0},
    {"Better Balance", "gently denser, clean", 0.0, 0.0, -40.0},
    {"Mastering Compression", "gently denser, clean", 0.0, 0.0, -40.0},
    {"Overcompression", "squashed, grit allowed", -0.4, -0.75, -25.0},
    {"Transparency", "barely denser, clean", 0.0, 0.0, -43.0},
    {"Soft Press", "gently denser, clean", 0.0, 0.0, -40.0},
};

class ProgramCrest : public ::testing::TestWithParam<CrestCase> {};

TEST_P(ProgramCrest, LowersTheCrestFactorWithoutDistorting) {
  const CrestCase& c = GetParam();
  Versus v = Vs(c.Name);
  SCOPED_TRACE(std::string(c.Name) + " (" + c.Promise + ") " + Summary(v));
  EXPECT_LT(v.DemoCrest(), c.Demo);
  EXPECT_LT(v.DrumCrest(), c.Drums);
  EXPECT_LE(v.P.SineThdDb, c.Thd);
}

INSTANTIATE_TEST_SUITE_P(Factory, ProgramCrest, ::testing::ValuesIn(kCrestCases),
                         [](const ::testing::TestParamInfo<CrestCase>& param_info) {
                           return TestName(param_info.param.Name);
                         });

// Headroom: no program, "Default" included, takes the demo mix (peaking at
// -1.6 dBFS) or the drum-like signal (-3 dBFS) above -0.5 dBFS at any sample
// of its float output, start included, whatever make-up it carries. And the
// level each gives the demo mix is the one the bank states next to its
// intent, to 0.1 dB, so that the README's table of it stays true.
constexpr double kCeilingDb = -0.5;
constexpr double kStatedLevelTolerance = 0.1;

class ProgramLevel : public ::testing::TestWithParam<int> {};

TEST_P(ProgramLevel, LeavesHeadroomOnTheDemoMixAndTheDrums) {
  const TFactoryProgramInfo info = FactoryProgramInfo(GetParam());
  const Measures& m = Measured(info.Name);
  EXPECT_TRUE(m.Finite);
  EXPECT_LE(m.DemoFullPeakDb, kCeilingDb) << info.Name << " on the demo mix";
  EXPECT_LE(m.DrumFullPeakDb, kCeilingDb) << info.Name << " on the drums";
}

TEST_P(ProgramLevel, GivesTheDemoMixTheStatedLevel) {
  const TFactoryProgramInfo info = FactoryProgramInfo(GetParam());
  const double measured = Measured(info.Name).DemoRmsDb - MeasuredInput().DemoRmsDb;
  EXPECT_NEAR(measured, info.DemoLevelDb, kStatedLevelTolerance) << info.Name << ": " << info.Intent;
}

INSTANTIATE_TEST_SUITE_P(Factory, ProgramLevel, ::testing::Range(0, 17),
                         [](const ::testing::TestParamInfo<int>& param_info) {
                           return TestName(kProgramNames[param_info.param]);
                         });

// The README's table of the programs' levels on the demo mix: one row per
// program, `| "Name" | +1.2 dB | ...`, with the figure the bank states.
TEST(ProgramLevelTable, TheReadmeStatesTheBankFigures) {
  std::ifstream in(KES_README_PATH);
  ASSERT_TRUE(in) << KES_README_PATH;
  std::map<std::string, std::string> rows;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("| \"", 0) == 0) {
      size_t end = line.find('"', 3);
      if (end != std::string::npos) rows[line.substr(3, end - 3)] = line.substr(end + 2);
    }
  for (int i = 0; i < 17; ++i) {
    const TFactoryProgramInfo info = FactoryProgramInfo(i);
    EXPECT_STREQ(info.Name, kProgramNames[i]);
    char figure[32];
    std::snprintf(figure, sizeof figure, "| %+.1f dB |", static_cast<double>(info.DemoLevelDb));
    auto row = rows.find(info.Name);
    ASSERT_NE(row, rows.end()) << "no README row for \"" << info.Name << "\"";
    EXPECT_EQ(row->second.rfind(figure, 0), 0u)
        << info.Name << ": the README row reads " << row->second << ", the bank states " << figure;
  }
}

TEST(ProgramSoundTable, CoversEveryProgramButDefault) {
  ASSERT_EQ(sizeof kCases / sizeof kCases[0], 16u);
  for (int i = 1; i < 17; ++i) EXPECT_STREQ(kCases[i - 1].Name, kProgramNames[i]);
}

// "Default" is the plain filter bank: close to the dry signal in level (the
// bank passes nothing below 20 Hz, where pink noise holds some power), in
// spectral balance, width and dynamics. The comparisons above rest on this.
TEST(DefaultProgram, IsTheNeutralFilterBank) {
  const Measures& d = Default();
  const Measures& in = MeasuredInput();
  EXPECT_TRUE(d.Finite);
  EXPECT_NEAR(d.RmsDb, in.RmsDb, 2.0);
  EXPECT_NEAR(d.MidDb(), in.MidDb(), 1.0);
  for (double fc : kOctaves) {
    double lo = OctaveLo(fc), hi = OctaveHi(fc);
    EXPECT_NEAR(d.LevelDb(lo, hi) - in.LevelDb(lo, hi), d.MidDb() - in.MidDb(), 1.5) << fc << " Hz octave";
    EXPECT_NEAR(d.SideMidDb(lo, hi), in.SideMidDb(lo, hi), 0.5) << fc << " Hz octave";
  }
  EXPECT_NEAR(d.SpreadDb, in.SpreadDb, 1.5);
  EXPECT_NEAR(d.SwellDb, in.SwellDb, 1.0);
}

}  // namespace
}  // namespace programs
