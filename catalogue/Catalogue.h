// The instrument catalogue: the 128 built-in names in General MIDI program order, and the
// operations on the list that holds them.
#pragma once

#include <array>
#include <string_view>

#include "catalogue/ListControl.h"
#include "ground/Text.h"

namespace corvanta {

inline constexpr std::size_t kInstrumentCount = 128;

// Position = program number. The wording is the catalogue's own and differs from the published
// General MIDI names in places ("Honkytonk Piano", "Wood block").
extern const std::array<std::u16string_view, kInstrumentCount> kInstrumentNames;

// Empties the list, then appends the built-in names, position 0 first. A failing list operation
// ends the fill with its error; what was appended stays.
void FillCatalogue(ListControl& list);

// The position of the last item equal to name without regard to letter case, or 0 when none is.
// The bound is read once, before the scan.
Long FindProgram(const ListControl& list, TextCase& textCase, const String& name);

}  // namespace corvanta
