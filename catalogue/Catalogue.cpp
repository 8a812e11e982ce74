// The built-in instrument names and the catalogue's fill and look-up.
#include "catalogue/Catalogue.h"

namespace corvanta {

// Eight names a line, one comment per group of eight, as the programs are numbered.
// clang-format off
const std::array<std::u16string_view, kInstrumentCount> kInstrumentNames = {
    // 0 to 7
    u"Acoustic Grand Piano", u"Bright Acoustic Piano", u"Electric Grand Piano",
    u"Honkytonk Piano", u"Rhodes Piano", u"Chorus Piano", u"Harpsichord", u"Clavinet",
    // 8 to 15
    u"Celesta", u"Glockenspiel", u"Music Box", u"Vibraphone", u"Marimba", u"Xylophone",
    u"Tubular Bells", u"Dulcimer",
    // 16 to 23
    u"Hammond Organ", u"Percuss. Organ", u"Rock Organ", u"Church Organ", u"Reed Organ",
    u"Accordion", u"Harmonica", u"Tango Accordion",
    // 24 to 31
    u"Acoustic Guitar (nylon)", u"Acoustic Guitar (steel)", u"Electric Guitar (jazz)",
    u"Electric Guitar (clean)", u"Electric Guitar (muted)", u"Overdriven Guitar",
    u"Distortion Guitar", u"Guitar Harmonics",
    // 32 to 39
    u"Acoustic Bass", u"Electric Bass (finger)", u"Electric Bass (pick)", u"Fretless Bass",
    u"Slap Bass 1", u"Slap Bass 2", u"Synth Bass 1", u"Synth Bass 2",
    // 40 to 47
    u"Violin", u"Viola", u"Cello", u"Contra Bass", u"Tremolo Strings", u"Pizzicato Strings",
    u"Orchestral Harp", u"Timpani",
    // 48 to 55
    u"String Ensemble 1", u"String Ensemble 2", u"Synth Strings 1", u"Synth Strings 2",
    u"Choir Aahs", u"Voice Oohs", u"Synth Voice", u"Orchestra Hit",
    // 56 to 63
    u"Trumpet", u"Trombone", u"Tuba", u"Muted Trumpet", u"French Horn", u"Brass Section",
    u"Synth Brass 1", u"Synth Brass 2",
    // 64 to 71
    u"Soprano Sax", u"Alto Sax", u"Tenor Sax", u"Baritone Sax", u"Oboe", u"English Horn",
    u"Bassoon", u"Clarinet",
    // 72 to 79
    u"Piccolo", u"Flute", u"Recorder", u"Pan Flute", u"Bottle Blow", u"Shaku", u"Whistle",
    u"Ocarina",
    // 80 to 87
    u"Lead 1 (square)", u"Lead 2 (saw tooth)", u"Lead 3 (calliope lead)", u"Lead 4 (chiff lead)",
    u"Lead 5 (charang)", u"Lead 6 (voice)", u"Lead 7 (fifths)", u"Lead 8 (bass + lead)",
    // 88 to 95
    u"Pad 1 (new age)", u"Pad 2 (warm)", u"Pad 3 (poly synth)", u"Pad 4 (choir)",
    u"Pad 5 (bowed)", u"Pad 6 (metallic)", u"Pad 7 (halo)", u"Pad 8 (sweep)",
    // 96 to 103
    u"FX 1 (rain)", u"FX 2 (sound track)", u"FX 3 (crystal)", u"FX 4 (atmo - sphere)",
    u"FX 5 (bright)", u"FX 6 (goblins)", u"FX 7 (echoes)", u"FX 8 (sci-fi)",
    // 104 to 111
    u"Sitar", u"Banjo", u"Shamisen", u"Koto", u"Kalimba", u"Bagpipe", u"Fiddle", u"Shanai",
    // 112 to 119
    u"Tinkle Bell", u"Agogo", u"Steel Drums", u"Wood block", u"Taiko Drum", u"Melodic Tom",
    u"Synth Drum", u"Reverse Cymbal",
    // 120 to 127
    u"Guitar Fret Noise", u"Breath Noise", u"Seashore", u"Bird Tweet", u"Telephone Ring",
    u"Helicopter", u"Applause", u"Gunshot",
};
// clang-format on

void FillCatalogue(ListControl& list) {
  list.Clear();
  for (const auto name : kInstrumentNames) list.AddItem(String(name));
}

Long FindProgram(const ListControl& list, TextCase& textCase, const String& name) {
  Long program = 0;
  const Integer last = IntegerSub(list.ListCount(), 1);
  // The search text is lower-cased once; the items each time, as they are read.
  const String wanted = textCase.LowerCase(name);
  // A Long counter: stepping past an Integer bound of 32767 must not wrap.
  for (Long i = 0; i <= ToLong(last); i = LongAdd(i, 1)) {
    if (TextEqual(textCase.LowerCase(list.List(ToInteger(i))), wanted)) program = i;
  }
  return program;
}

}  // namespace corvanta
