// The panel's table: positions and sizes in twips, colours as OLE colours.
#include "surface/PanelDescription.h"

#include <array>
#include <cstdint>

#include "ground/RuntimeError.h"

namespace corvanta {

namespace {

constexpr FontDescription kTitleFont{u"Arial", 15.75, 700, false, 0};
constexpr FontDescription kSmallItalicFont{u"Arial", 8.25, 400, true, 0};

// 0x00BBGGRR: blue 128.
constexpr OleColor kNavy = 0x00800000u;
constexpr OleColor kWhite = 0x00FFFFFFu;
// COLOR_HIGHLIGHT, index 13.
constexpr OleColor kHighlight = 0x8000000Du;

// The order is the creation order; it is also the stacking order, first on top. What a row
// leaves out is the runtime's default for its kind.
constexpr std::array<ControlDescription, 6> kControls{{
    {.name = u"IList",
     .kind = ControlKind::ListBox,
     .bounds = {2100, 960, 1215, 450},
     .tabIndex = 5,
     .visible = false},
    {.name = u"Picture1",
     .kind = ControlKind::PictureBox,
     .bounds = {1830, 480, 540, 540},
     .tabIndex = 0,
     .backColor = kWhite,
     .visible = true,
     .autoSize = true},
    {.name = u"Label1",
     .kind = ControlKind::Label,
     .bounds = {75, 30, 4215, 510},
     .tabIndex = 4,
     .caption = u"TALMIRE Corvanta",
     .font = kTitleFont,
     .visible = true},
    {.name = u"Label2",
     .kind = ControlKind::Label,
     .bounds = {120, 1170, 3885, 240},
     .tabIndex = 3,
     .caption = u"version 1.00 by Orla Vennick",
     .font = kSmallItalicFont,
     .visible = true},
    {.name = u"Label3",
     .kind = ControlKind::Label,
     .bounds = {120, 1410, 3885, 240},
     .tabIndex = 2,
     .caption = u"https://corvanta.example/",
     .font = kSmallItalicFont,
     .backColor = kNavy,
     .foreColor = kHighlight,
     .visible = true,
     .transparent = true},
    {.name = u"Label4",
     .kind = ControlKind::Label,
     .bounds = {120, 1650, 3885, 240},
     .tabIndex = 1,
     .caption = u"corvanta@talmire.example",
     .font = kSmallItalicFont,
     .backColor = kNavy,
     .foreColor = kHighlight,
     .visible = true,
     .transparent = true},
}};

// The design size is the one the resize handler pins.
constexpr PanelDescription kPanel{static_cast<Long>(kPanelWidthTwips),
                                  static_cast<Long>(kPanelHeightTwips), kControls};

Long ScaleRounded(Long value, Long numerator, Long denominator) {
  // Wide enough for any Long times a factor of a few thousand; halves round away from zero.
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = denominator / 2;
  const std::int64_t rounded =
      product >= 0 ? (product + half) / denominator : (product - half) / denominator;
  if (rounded > INT32_MAX || rounded < INT32_MIN) throw RuntimeError::Overflow();
  return static_cast<Long>(rounded);
}

}  // namespace

const PanelDescription& Panel() { return kPanel; }

const ControlDescription* FindControl(std::u16string_view name) {
  for (const ControlDescription& control : kPanel.controls) {
    if (control.name == name) return &control;
  }
  return nullptr;
}

Long TwipsToHimetric(Long twips) { return ScaleRounded(twips, kHimetricPerInch, kTwipsPerInch); }

Long HimetricToTwips(Long himetric) {
  return ScaleRounded(himetric, kTwipsPerInch, kHimetricPerInch);
}

}  // namespace corvanta
