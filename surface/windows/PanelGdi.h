// What the panel window and the drawing code share: owned GDI handles, the mapping from the
// panel's twips to a target rectangle, OLE colours, the fonts of the labels and the note icon.
#pragma once

#include <windows.h>

#include <utility>

#include "ground/UniqueHandle.h"
#include "surface/PanelDescription.h"

namespace corvanta::surface {

// The runtime's defaults where the panel description sets nothing: button face behind the
// panel and its labels, button text for the labels.
inline constexpr OleColor kDefaultPanelBackColor = 0x8000000Fu;  // COLOR_BTNFACE
inline constexpr OleColor kDefaultLabelBackColor = 0x8000000Fu;
inline constexpr OleColor kDefaultLabelForeColor = 0x80000012u;  // COLOR_BTNTEXT

// The note icon's size on a screen of 96 dots per inch, the scale the panel's pixels are given
// in, and Picture1's border on each side (a sunken 3-D edge).
inline constexpr int kIconPixels = 32;
inline constexpr int kBaseDpi = 96;
inline constexpr int kPictureBorderPixels = 2;

COLORREF ToColorRef(OleColor color);

// Owns one GDI object (font, brush, bitmap).
template <typename Handle>
using GdiObject = UniqueHandle<Handle, &DeleteObject>;

// Owns one icon.
using IconHandle = UniqueHandle<HICON, &DestroyIcon>;

// The note icon, from the icon file the build made; empty if the system refuses it.
IconHandle LoadNoteIcon();

// Places the panel's twips into a target rectangle: the panel's full size fills it.
class PanelMapping {
 public:
  // A rectangle of the target's own units (pixels for a window, logical units for a DC).
  explicit PanelMapping(const RECT& target) : target_(target) {}
  // Pixels of a window at dpi dots per inch.
  static PanelMapping ForDpi(int dpi);

  int X(Long twips) const;
  int Y(Long twips) const;
  RECT Map(const TwipsRect& bounds) const;
  // A font height in target units (negative: the character height, as LOGFONT wants it).
  LONG FontHeight(double points) const;
  const RECT& Target() const { return target_; }

 private:
  RECT target_;
};

// The label's font at the mapping's scale.
GdiObject<HFONT> CreateLabelFont(const FontDescription& font, const PanelMapping& mapping);

// The pixel size of the panel at dpi dots per inch (271 x 131 at 96).
SIZE PanelPixels(int dpi);
int ScreenDpi();

}  // namespace corvanta::surface
