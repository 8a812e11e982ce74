// Note names and octaves to MIDI note numbers.
#pragma once

#include <array>
#include <string_view>

#include "ground/Arithmetic.h"
#include "ground/Text.h"

namespace corvanta {

struct NoteName {
  std::u16string_view name;
  Integer semitone;  // semitones up from C, 0 to 11
};

// The accepted names, in search order. Sharps are the letter with "#" or IS, flats the letter
// with ES ("ES" and "AS" for E flat and A flat); B is the note below C.
extern const std::array<NoteName, 24> kNoteNames;

// 12 * (octave + 1): the octave's share of the note number, so that octave 4 starts at middle C.
Integer OctaveShare(Integer octave);

// The semitone index of an upper-cased name, 0 when it matches no accepted name exactly.
Integer SemitoneIndex(const String& upperName);

}  // namespace corvanta
