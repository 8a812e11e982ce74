// GetNote: note names in any letter case and an octave to a note number, 12 * (Octave + 1) plus
// the semitone, in checked 16-bit arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "notes/NoteNames.h"
#include "support/ControlHarness.h"

namespace corvanta {
namespace {

using testing::ControlHarness;
using testing::RaisesError;

struct NoteNamesTest : ::testing::Test, ControlHarness {};

// Lower case for all but the first letter, so that "CIS" becomes "Cis".
String Mixed(const String& name) {
  String out = AsciiLowerCase(name);
  if (!out.empty()) out[0] = name[0];
  return out;
}

TEST_F(NoteNamesTest, EveryAcceptedNameInAnyCase) {
  const struct {
    const char16_t* name;
    Integer semitone;
  } kAccepted[] = {
      {u"C", 0},   {u"C#", 1},  {u"CIS", 1},  {u"DES", 1},  {u"D", 2},   {u"D#", 3},
      {u"DIS", 3}, {u"ES", 3},  {u"E", 4},    {u"FES", 4},  {u"F", 5},   {u"F#", 6},
      {u"FIS", 6}, {u"GES", 6}, {u"G", 7},    {u"G#", 8},   {u"GIS", 8}, {u"AS", 8},
      {u"A", 9},   {u"A#", 10}, {u"AIS", 10}, {u"BES", 10}, {u"B", 11},  {u"CES", 11},
  };
  for (const auto& note : kAccepted) {
    const String name = note.name;
    for (const String& written : {name, AsciiLowerCase(name), Mixed(name)}) {
      SCOPED_TRACE(ToUtf8(written));
      EXPECT_EQ(control.GetNote(written, 4), 60 + note.semitone);
    }
  }
}

// Anything but an exact accepted name counts as C: no H, no sharps of E or B, no double sharps,
// no small-b flats, nothing trimmed, nothing after the name, not even a NUL.
TEST_F(NoteNamesTest, NonMatchesCountAsC) {
  const String kNonMatches[] = {
      u"H",
      u"HIS",
      u"h",
      u"Bb",
      u"bb",
      u"Eb",
      u"E#",
      u"EIS",
      u"B#",
      u"BIS",
      u"CISIS",
      u"C##",
      u"DISIS",
      u" C#",
      u"C ",
      u"C #",
      u"CI S",
      u"",
      u"X",
      u"#",
      u"IS",
      u"CIS!",
      String(u"C#\0", 3),
      String(u"\0C#", 3),
      u"C#4",
  };
  for (const String& name : kNonMatches) {
    SCOPED_TRACE("\"" + ToUtf8(name) + "\" (" + std::to_string(name.size()) + " code units)");
    EXPECT_EQ(control.GetNote(name, 4), 60);
  }
}

TEST_F(NoteNamesTest, OctaveRuleAtItsEnds) {
  struct {
    const char* name;
    String note;
    Integer octave;
    Integer number;  // 0 with overflow set: the call overflows
    bool overflow;
  } const cases[] = {
      {"MiddleC", u"C", 4, 60, false},
      {"ConcertA", u"A", 4, 69, false},
      {"LowestMidiNote", u"C", -1, 0, false},
      {"HighestMidiNote", u"G", 9, 127, false},
      {"NegativeOctave", u"C", -2, -12, false},
      {"NegativeOctaveWithSemitone", u"B", -2, -1, false},
      {"LowestShare", u"C", -2731, -32760, false},
      {"LargestResult", u"G", 2729, 32767, false},
      {"SumOverflows", u"G#", 2729, 0, true},
      {"ShareOverflowsBelow", u"B", -2732, 0, true},
      {"ShareOverflows", u"C", 3000, 0, true},
      {"OctavePlusOneOverflows", u"C", 32767, 0, true},
      {"ShareOverflowsWithoutAName", u"", 3000, 0, true},
      {"ShareOverflowsWithANonMatch", u"H", 3000, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.overflow) {
      EXPECT_TRUE(RaisesError([&] { control.GetNote(c.note, c.octave); }, 6));
    } else {
      EXPECT_EQ(control.GetNote(c.note, c.octave), c.number);
    }
  }
}

TEST_F(NoteNamesTest, OverflowingOctaveEndsTheCallBeforeTheNameIsRead) {
  EXPECT_TRUE(RaisesError([&] { control.GetNote(u"C", 3000); }, 6));
  EXPECT_EQ(runtime.upperCaseCalls, 0);
}

TEST_F(NoteNamesTest, LeavesTheArgumentsAndTheControlAsTheyWere) {
  const String note = u"cis";
  const Integer octave = 4;
  control.Initialize();
  control.SetPan(1, 64);
  const auto fields = control.Fields();
  const std::size_t calls = winmm.calls.size();
  EXPECT_EQ(control.GetNote(note, octave), 61);
  EXPECT_EQ(note, u"cis");
  EXPECT_EQ(octave, 4);
  EXPECT_EQ(control.Fields(), fields);
  EXPECT_EQ(winmm.calls.size(), calls);
  control.DeActivate();
  EXPECT_EQ(control.GetNote(note, octave), 61);
}

}  // namespace
}  // namespace corvanta
