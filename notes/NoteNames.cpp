// The note-name table and the note-number rule.
#include "notes/NoteNames.h"

namespace corvanta {

// Gives the two parts of a MIDI note number: a semitone index, found by a linear search of this
// table, and the octave's share to add to it.
const std::array<NoteName, 24> kNoteNames = {{
    {u"C", 0},   {u"C#", 1},  {u"CIS", 1},  {u"DES", 1},  {u"D", 2},   {u"D#", 3},
    {u"DIS", 3}, {u"ES", 3},  {u"E", 4},    {u"FES", 4},  {u"F", 5},   {u"F#", 6},
    {u"FIS", 6}, {u"GES", 6}, {u"G", 7},    {u"G#", 8},   {u"GIS", 8}, {u"AS", 8},
    {u"A", 9},   {u"A#", 10}, {u"AIS", 10}, {u"BES", 10}, {u"B", 11},  {u"CES", 11},
}};

// Octave -1 gives 0, octave 4 gives 60.
Integer OctaveShare(Integer octave) { return IntegerMul(12, IntegerAdd(octave, 1)); }

Integer SemitoneIndex(const String& upperName) {
  for (const auto& note : kNoteNames) {
    if (TextEqual(upperName, String(note.name))) return note.semitone;
  }
  // The same value as for C, so a caller cannot tell the two apart.
  return 0;
}

}  // namespace corvanta
