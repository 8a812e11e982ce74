// The panel drawn from its description: background, then the controls from the bottom of the
// stacking order up, so that Picture1 lies over the title where the two overlap, as in the
// panel window.
#include "surface/windows/PanelPainter.h"

#include <string>

#include "surface/PanelDescription.h"
#include "surface/windows/PanelGdi.h"

namespace corvanta::surface {

namespace {

// Restores the DC's state on every way out.
class SavedDc {
 public:
  explicit SavedDc(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
  ~SavedDc() {
    if (saved_) RestoreDC(dc_, saved_);
  }
  SavedDc(const SavedDc&) = delete;
  SavedDc& operator=(const SavedDc&) = delete;
  explicit operator bool() const { return saved_ != 0; }

 private:
  HDC dc_;
  int saved_;
};

RECT Normalised(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

void Fill(HDC dc, const RECT& r, OleColor color) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(ToColorRef(color)));
  if (brush) FillRect(dc, &r, brush.Get());
}

void DrawLabel(HDC dc, const ControlDescription& label, const PanelMapping& mapping) {
  const RECT r = Normalised(mapping.Map(label.bounds));
  if (!label.transparent) Fill(dc, r, label.backColor.value_or(kDefaultLabelBackColor));

  GdiObject<HFONT> font;
  if (label.font) font = CreateLabelFont(*label.font, mapping);
  HGDIOBJ previous = font ? SelectObject(dc, font.Get()) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ToColorRef(label.foreColor.value_or(kDefaultLabelForeColor)));
  const std::wstring caption(label.caption.begin(), label.caption.end());
  RECT textRect = r;
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &textRect,
            DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
  if (previous) SelectObject(dc, previous);
}

void DrawPicture(HDC dc, const ControlDescription& picture, const PanelMapping& mapping) {
  const RECT box = Normalised(mapping.Map(picture.bounds));
  // The border is part of the box; the picture's size scales with the panel.
  const Long borderTwips = kPictureBorderPixels * 15;
  const RECT inner = Normalised(mapping.Map(
      TwipsRect{picture.bounds.left + borderTwips, picture.bounds.top + borderTwips,
                picture.bounds.width - 2 * borderTwips, picture.bounds.height - 2 * borderTwips}));
  RECT edge = box;
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  Fill(dc, inner, picture.backColor.value_or(0x00FFFFFFu));
  const IconHandle icon = LoadNoteIcon();
  if (icon.Get()) {
    DrawIconEx(dc, inner.left, inner.top, icon.Get(), inner.right - inner.left,
               inner.bottom - inner.top, 0, nullptr, DI_NORMAL);
  }
}

}  // namespace

bool DrawPanel(HDC dc, const RECT& bounds) {
  if (dc == nullptr) return false;
  SavedDc saved(dc);
  if (!saved) return false;
  const RECT clip = Normalised(bounds);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  const PanelMapping mapping(bounds);

  Fill(dc, clip, kDefaultPanelBackColor);
  const auto controls = Panel().controls;
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    if (!it->visible) continue;
    switch (it->kind) {
      case ControlKind::Label: DrawLabel(dc, *it, mapping); break;
      case ControlKind::PictureBox: DrawPicture(dc, *it, mapping); break;
      case ControlKind::ListBox: break;  // the panel's only list box is never visible
    }
  }
  return true;
}

}  // namespace corvanta::surface
