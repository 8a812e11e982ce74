// Colours, mapping, fonts and the icon of the panel.
#include "surface/windows/PanelGdi.h"

#include <cmath>
#include <string>

#include "surface/NoteIcon.h"

namespace corvanta::surface {

namespace {

// Rounded value * numerator / denominator, in 64 bits so that no size can overflow.
int Scale(Long value, LONG numerator, Long denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  // Half the denominator is added away from zero, as integer division truncates. At 96 dpi, 100
  // twips give (9600 + 720) / 1440 = 7 and -100 give -7; adding the half to a negative product
  // would give -6.
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

COLORREF ToColorRef(OleColor color) {
  // The system colour is looked up at each call, so a brush made earlier keeps the old one.
  if (IsSystemColor(color)) return GetSysColor(SystemColorIndex(color));
  return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

IconHandle LoadNoteIcon() {
  const auto file = NoteIconFile();
  // The image after the header and its one directory entry; 0x00030000 is the icon format
  // version every Windows since 3.0 reads.
  auto* image = const_cast<BYTE*>(file.data() + kIconImageOffset);
  // TRUE asks for an icon, not a cursor. On failure the handle is empty, which callers test before
  // drawing.
  return IconHandle(CreateIconFromResourceEx(image, static_cast<DWORD>(kIconImageBytes), TRUE,
                                             0x00030000, kIconPixels, kIconPixels,
                                             LR_DEFAULTCOLOR));
}

PanelMapping PanelMapping::ForDpi(int dpi) {
  const SIZE size = PanelPixels(dpi);
  return PanelMapping(RECT{0, 0, size.cx, size.cy});
}

int PanelMapping::X(Long twips) const {
  return target_.left + Scale(twips, target_.right - target_.left, Panel().width);
}

int PanelMapping::Y(Long twips) const {
  return target_.top + Scale(twips, target_.bottom - target_.top, Panel().height);
}

RECT PanelMapping::Map(const TwipsRect& bounds) const {
  // The far edges are mapped from the sums, so touching rectangles share an edge. At 96 dpi, left
  // 100 and width 100 give 7 and 13; scaling the width alone would end at 14.
  return RECT{X(bounds.left), Y(bounds.top), X(bounds.left + bounds.width),
              Y(bounds.top + bounds.height)};
}

LONG PanelMapping::FontHeight(double points) const {
  const Long twips = static_cast<Long>(std::lround(points * 20.0));
  // The absolute value keeps the height positive when the target runs upwards. For 8 points at 96
  // dpi, 160 twips * 131 / 1965 rounds to 11, returned as -11.
  const LONG height = Scale(twips, std::abs(target_.bottom - target_.top), Panel().height);
  // At least 1, because a height of 0 makes GDI pick its default size.
  return -(height > 0 ? height : 1);
}

GdiObject<HFONT> CreateLabelFont(const FontDescription& font, const PanelMapping& mapping) {
  LOGFONTW logFont{};
  logFont.lfHeight = mapping.FontHeight(font.points);
  logFont.lfWeight = font.weight;
  logFont.lfItalic = font.italic ? TRUE : FALSE;
  logFont.lfCharSet = static_cast<BYTE>(font.charset);
  logFont.lfOutPrecision = OUT_DEFAULT_PRECIS;
  logFont.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  logFont.lfQuality = DEFAULT_QUALITY;
  logFont.lfPitchAndFamily = DEFAULT_PITCH | FF_SWISS;
  const std::wstring face(font.face.begin(), font.face.end());
  // Cuts a long name to 31 characters and always ends it with a null.
  lstrcpynW(logFont.lfFaceName, face.c_str(), LF_FACESIZE);
  return GdiObject<HFONT>(CreateFontIndirectW(&logFont));
}

SIZE PanelPixels(int dpi) {
  return SIZE{Scale(Panel().width, dpi, kTwipsPerInch), Scale(Panel().height, dpi, kTwipsPerInch)};
}

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  // A resolution of zero would shrink the panel to nothing.
  return dpi > 0 ? dpi : 96;
}

}  // namespace corvanta::surface
