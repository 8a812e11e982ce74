// The panel's table: positions and sizes in twips, colours as OLE colours.
#include "surface/PanelDescription.h"

#include <array>
#include <cstdint>

#include "control/CorvantaCtrl.h"

namespace corvanta {

namespace {

constexpr FontDescription kTitleFont{u"Arial", 15.75, 700, false, 0};
constexpr FontDescription kSmallItalicFont{u"Arial", 8.25, 400, true, 0};

// 0x00BBGGRR: blue 128.
constexpr OleColor kNavy = 0x00800000u;
constexpr OleColor kWhite = 0x00FFFFFFu;
// COLOR_HIGHLIGHT, index 13.
constexpr OleColor kHighlight = 0x8000000Du;

// The order is the creation order; it is also the stacking order, first on top.
constexpr std::array<ControlDescription, 6> kControls{{
    {u"IList", ControlKind::ListBox, {2100, 960, 1215, 450}, 5, u"", std::nullopt, std::nullopt,
     std::nullopt, false, false, false},
    {u"Picture1", ControlKind::PictureBox, {1830, 480, 540, 540}, 0, u"", std::nullopt, kWhite,
     std::nullopt, true, true, false},
    {u"Label1", ControlKind::Label, {75, 30, 4215, 510}, 4, u"TALMIRE Corvanta", kTitleFont,
     std::nullopt, std::nullopt, true, false, false},
    {u"Label2", ControlKind::Label, {120, 1170, 3885, 240}, 3, u"version 1.00 by Orla Vennick",
     kSmallItalicFont, std::nullopt, std::nullopt, true, false, false},
    {u"Label3", ControlKind::Label, {120, 1410, 3885, 240}, 2, u"https://corvanta.example/",
     kSmallItalicFont, kNavy, kHighlight, true, false, true},
    {u"Label4", ControlKind::Label, {120, 1650, 3885, 240}, 1, u"corvanta@talmire.example",
     kSmallItalicFont, kNavy, kHighlight, true, false, true},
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
