// The design-time panel as data: its size and its six child controls, in the order in which the
// panel lists and creates them. The panel window and the drawing code both read this table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ground/Arithmetic.h"

namespace corvanta {

// The design size of the panel, in twips: the size the control's resize handler pins.
inline constexpr Single kPanelWidthTwips = 4065.0f;
inline constexpr Single kPanelHeightTwips = 1965.0f;

// 0x00BBGGRR for an explicit colour, 0x800000nn for the system colour with index nn.
using OleColor = std::uint32_t;

inline constexpr OleColor kOleSystemColorFlag = 0x80000000u;
inline constexpr bool IsSystemColor(OleColor color) { return (color & kOleSystemColorFlag) != 0; }
inline constexpr int SystemColorIndex(OleColor color) { return static_cast<int>(color & 0xFFu); }

enum class ControlKind { ListBox, PictureBox, Label };

struct FontDescription {
  std::u16string_view face;
  double points;
  int weight;  // 400 normal, 700 bold
  bool italic;
  int charset;  // 0: ANSI
};

// A rectangle in twips, relative to the panel's top-left corner.
struct TwipsRect {
  Long left;
  Long top;
  Long width;
  Long height;
};

struct ControlDescription {
  std::u16string_view name;
  ControlKind kind;
  TwipsRect bounds;
  Integer tabIndex;
  std::u16string_view caption = {};
  // Not set: the runtime's default for the kind.
  std::optional<FontDescription> font = std::nullopt;
  std::optional<OleColor> backColor = std::nullopt;
  std::optional<OleColor> foreColor = std::nullopt;
  bool visible = true;
  // A picture box that takes the size of its picture plus its border.
  bool autoSize = false;
  // A label whose background lets the panel show through.
  bool transparent = false;
};

struct PanelDescription {
  Long width;
  Long height;
  std::span<const ControlDescription> controls;
};

// Twips per pixel at 96 dots per inch, and HIMETRIC units (1/100 mm) per inch.
inline constexpr Long kTwipsPerInch = 1440;
inline constexpr Long kHimetricPerInch = 2540;

const PanelDescription& Panel();

// The control of that name; nullptr when the panel has none.
const ControlDescription* FindControl(std::u16string_view name);

// Twips to HIMETRIC and back, rounded to the nearest unit (4065 x 1965 twips are 7170 x 3466).
Long TwipsToHimetric(Long twips);
Long HimetricToTwips(Long himetric);

}  // namespace corvanta
