// The instrument catalogue as the host reaches it: Initialize fills it, GetInstrument and
// GetInstrumentCount list it, SetInstrument looks a name up and sends the program change.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "support/ControlHarness.h"

namespace corvanta {
namespace {

using testing::Bytes;
using testing::ControlHarness;
using testing::FailingList;
using testing::RaisesError;

// The texts as the catalogue must hold them, written out here on their own so that a slip in the
// control's table cannot hide behind a comparison with itself.
const char* const kExpectedNames[128] = {
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honkytonk Piano",
    "Rhodes Piano",
    "Chorus Piano",
    "Harpsichord",
    "Clavinet",
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    "Hammond Organ",
    "Percuss. Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    "Violin",
    "Viola",
    "Cello",
    "Contra Bass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    "String Ensemble 1",
    "String Ensemble 2",
    "Synth Strings 1",
    "Synth Strings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Bottle Blow",
    "Shaku",
    "Whistle",
    "Ocarina",
    "Lead 1 (square)",
    "Lead 2 (saw tooth)",
    "Lead 3 (calliope lead)",
    "Lead 4 (chiff lead)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass + lead)",
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (poly synth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    "FX 1 (rain)",
    "FX 2 (sound track)",
    "FX 3 (crystal)",
    "FX 4 (atmo - sphere)",
    "FX 5 (bright)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bagpipe",
    "Fiddle",
    "Shanai",
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Wood block",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// gtest builds a new fixture for each test, so each one starts with a control that has not been
// initialized and an empty winmm record.
struct CatalogueTest : ::testing::Test, ControlHarness {
  // The program that SetInstrument on channel 0 sends for a name.
  Long ProgramFor(const String& name) {
    // Marks the end of the record so far, so that the open and earlier look-ups are not counted as
    // this call's messages.
    const std::size_t before = winmm.calls.size();
    control.SetInstrument(0, name);
    const auto sent = SentSince(before);
    EXPECT_EQ(sent.size(), 1u);
    // Stops before sent[0] is read from an empty result; -1 is no program, so the caller's
    // comparison fails as well.
    if (sent.size() != 1) return -1;
    // 192 is 0xC0, the MIDI program change status for channel 0; the program itself is the next
    // byte.
    EXPECT_EQ(sent[0][0], 192);
    return sent[0][1];
  }
};

TEST_F(CatalogueTest, InitializeListsTheNamesInProgramOrder) {
  // The second pass shows that Initialize empties the list before filling it; appending to the old
  // one would give 256 names.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE("Initialize number " + std::to_string(pass));
    control.Initialize();
    ASSERT_EQ(control.GetInstrumentCount(), 128);
    // The host's Index counts from 1 and the table from 0: Index 1 is kExpectedNames[0] and Index
    // 128 is kExpectedNames[127].
    for (Integer index = 1; index <= 128; ++index) {
      EXPECT_EQ(ToUtf8(control.GetInstrument(index)), kExpectedNames[index - 1])
          << "at Index " << index;
    }
  }
  EXPECT_EQ(control.GetInstrument(1), u"Acoustic Grand Piano");
  EXPECT_EQ(control.GetInstrument(5), u"Rhodes Piano");
  EXPECT_EQ(control.GetInstrument(128), u"Gunshot");
}

// Every name reaches its own program, in its own spelling and in capitals: no two names are
// equal when lower-cased, or the later one would shadow the earlier.
TEST_F(CatalogueTest, EveryNameSelectsItsOwnProgram) {
  control.Initialize();
  for (Long program = 0; program < 128; ++program) {
    const String name = FromUtf8(kExpectedNames[program]);
    EXPECT_EQ(ProgramFor(name), program) << kExpectedNames[program];
    EXPECT_EQ(ProgramFor(AsciiUpperCase(name)), program) << kExpectedNames[program];
  }
}

TEST_F(CatalogueTest, LookUpIgnoresCaseOnlyAndFallsBackToProgram0) {
  // A miss is no error but selects program 0, so a 0 in the table means that the text matched
  // nothing. The case with the inner NUL passes a count of 7 so that the NUL belongs to the
  // string; a comparison that stopped at the NUL would find Violin and send 40.
  struct {
    const char* name;
    String instrument;
    Long program;
  } const cases[] = {
      {"ViolinAsListed", u"Violin", 40},
      {"ViolinCapitals", u"VIOLIN", 40},
      {"ViolinLower", u"violin", 40},
      {"ViolinMixed", u"vIoLiN", 40},
      {"GeneralMidiHyphenMatchesNothing", u"Honky-tonk Piano", 0},
      {"OwnWordingLowerCase", u"honkytonk piano", 3},
      {"LeadingBlank", u" Violin", 0},
      {"TrailingBlank", u"Violin ", 0},
      {"BlankInside", u"Vio lin", 0},
      {"Empty", u"", 0},
      {"NoPatterns", u"Viol*", 0},
      {"NoPatternsQuestion", u"Violi?", 0},
      {"NulInsideTheCountedString", String(u"Violin\0", 7), 0},
      {"Unknown", u"Theremin", 0},
      {"LastName", u"gunshot", 127},
  };
  control.Initialize();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ProgramFor(c.instrument), c.program);
  }
}

TEST(CatalogueListTest, SeveralEqualNamesSelectTheLast) {
  auto list = std::make_unique<StringList>();
  for (const char16_t* item : {u"Flute", u"Oboe", u"FLUTE", u"oboe", u"Harp"}) list->AddItem(item);
  // The list is filled by hand and handed in. Initialize is not called, since it would empty the
  // list and put the 128 names in its place.
  ControlHarness h(std::move(list));
  for (const auto& [name, program] : {std::pair{u"flute", 2}, {u"Oboe", 3}, {u"harp", 4}}) {
    SCOPED_TRACE(ToUtf8(name));
    h.control.SetInstrument(0, name);
    // No port is open, so the program is read from the pending message and not from winmm. Flute
    // stands at positions 0 and 2, and the expected 2 shows that the later one wins.
    EXPECT_EQ(h.control.Fields().MsgData1, program);
  }
}

TEST_F(CatalogueTest, BeforeInitializeTheCatalogueIsEmpty) {
  EXPECT_EQ(control.GetInstrumentCount(), 0);
  EXPECT_EQ(control.GetInstrument(1), u"");
  // Leaves 99 in MsgData2, so that the 0 expected below must have been stored by SetInstrument.
  control.SetPan(3, 99);
  control.SetInstrument(0, u"Violin");
  const auto fields = control.Fields();
  EXPECT_EQ(fields.MsgStatus, 192);
  EXPECT_EQ(fields.MsgData1, 0);
  EXPECT_EQ(fields.MsgData2, 0);
  EXPECT_TRUE(winmm.calls.empty()) << "no port is open before Initialize";
}

TEST_F(CatalogueTest, IndexOutsideTheListReadsEmpty) {
  control.Initialize();
  // 0 and 129 lie just outside the valid 1 to 128; the other two are far off on either side.
  for (const Integer index : {Integer{0}, Integer{129}, Integer{-5}, Integer{32767}}) {
    SCOPED_TRACE("Index " + std::to_string(index));
    // The starting text tells an empty string that was returned from a variable that was never
    // assigned.
    String name = u"not set";
    EXPECT_NO_THROW(name = control.GetInstrument(index));
    EXPECT_EQ(name, u"");
  }
  // Turning this Index into a position from 0 would give -32769, which no Integer holds, so it
  // raises error 6 where -5 only reads empty.
  EXPECT_TRUE(RaisesError([&] { control.GetInstrument(-32768); }, 6));
}

// A list that fails at its Nth operation; operation 1 of Initialize is the emptying, 2 .. 129 the
// appends; for SetInstrument 1 is the count, 2 .. 129 the reads.
struct FailingListTest : ::testing::Test {
  // Hands out a plain pointer to the list before ownership moves into the harness, so that a test
  // can still set failures on it.
  static std::unique_ptr<ListControl> Make(FailingList*& view) {
    auto list = std::make_unique<FailingList>();
    view = list.get();
    return list;
  }
  // Must stay declared before harness: members are initialized in declaration order, and a later
  // nullptr initializer would wipe out the pointer that Make has just stored.
  FailingList* list = nullptr;
  ControlHarness harness{Make(list)};
  CorvantaCtrl& control = harness.control;
};

TEST_F(FailingListTest, InitializeKeepsWhatItAppendedAndDoesNotOpen) {
  for (const int failAt : {1, 2, 50, 129}) {
    SCOPED_TRACE("failing at list operation " + std::to_string(failAt));
    list->FailAt(failAt);
    EXPECT_TRUE(RaisesError([&] { control.Initialize(); }, 7));
    // With failAt 50, operation 1 empties the list and 2 to 49 append, which leaves 48 names. With
    // failAt 1 the emptying itself fails, and max turns -1 into 0.
    const int appended = std::max(0, failAt - 2);
    EXPECT_EQ(list->Items().ListCount(), appended);
    if (appended > 0) {
      EXPECT_EQ(ToUtf8(list->Items().List(Integer(appended - 1))), kExpectedNames[appended - 1]);
    }
    EXPECT_TRUE(harness.winmm.calls.empty()) << "opened the port after a failed fill";
    // Operations count from 1, so 0 matches none and the Clear for the next round goes through.
    list->FailAt(0);
    list->Clear();
  }
}

TEST_F(FailingListTest, GetInstrumentFailureReachesTheCaller) {
  control.Initialize();
  list->FailAt(1);
  EXPECT_TRUE(RaisesError([&] { control.GetInstrument(1); }, 7));
  // Set again because the first call has used up the failure.
  list->FailAt(1);
  EXPECT_TRUE(RaisesError([&] { control.GetInstrumentCount(); }, 7));
}

TEST_F(FailingListTest, SetInstrumentFailureChangesNothingAndSendsNothing) {
  control.Initialize();
  // Leaves 179, 10, 99 pending. All three differ from the 192, 40, 0 that a successful look-up of
  // Violin would store, so a partial store would show.
  control.SetPan(3, 99);
  const std::size_t before = harness.winmm.calls.size();
  // Operation 1 is the count and 2 the first read. Operation 42 reads position 40, which is Violin
  // itself. A failure at 129 still reaches the caller, so the search runs to the end of the list
  // after a match, as it must for the last of several equal names to win.
  for (const int failAt : {1, 2, 42, 129}) {
    SCOPED_TRACE("failing at list operation " + std::to_string(failAt));
    list->FailAt(failAt);
    EXPECT_TRUE(RaisesError([&] { control.SetInstrument(0, u"Violin"); }, 7));
    const auto fields = control.Fields();
    EXPECT_EQ(fields.MsgStatus, 179);
    EXPECT_EQ(fields.MsgData1, 10);
    EXPECT_EQ(fields.MsgData2, 99);
    EXPECT_EQ(harness.winmm.calls.size(), before);
  }
}

}  // namespace
}  // namespace corvanta
