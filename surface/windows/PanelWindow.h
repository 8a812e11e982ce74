// The panel window: a child of the container's window holding the panel's six child controls,
// built from the panel description. It shows; it handles no event of its own children.
#pragma once

#include <windows.h>

#include <array>

#include "surface/windows/PanelGdi.h"

namespace corvanta::surface {

class PanelWindow {
 public:
  // Told when someone other than the panel itself gives the window a new size.
  class Owner {
   public:
    virtual void OnPanelWindowResized(SIZE pixels) = 0;

   protected:
    ~Owner() = default;
  };

  explicit PanelWindow(Owner& owner);
  ~PanelWindow();
  PanelWindow(const PanelWindow&) = delete;
  PanelWindow& operator=(const PanelWindow&) = delete;

  // Creates the window and its children at rect (pixels of parent's client area). False with
  // GetLastError() set if the window could not be made.
  bool Create(HWND parent, const RECT& rect, bool visible);
  void Destroy();

  HWND Handle() const { return window_; }
  // Moves and sizes the window; the owner is not told, the panel asked for it.
  void Place(const RECT& rect);
  void Show(bool visible);

  // The child window of the description's control at index; nullptr if there is none.
  HWND Child(std::size_t index) const {
    return index < children_.size() ? children_[index] : nullptr;
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void CreateChildren();
  LRESULT ColorStatic(HDC dc, HWND child);
  void DrawPicture(const DRAWITEMSTRUCT& item);
  // Ends this window's count on the shared window class, once.
  void LetClassGo();

  Owner& owner_;
  HWND window_ = nullptr;
  std::array<HWND, 6> children_{};
  std::array<GdiObject<HFONT>, 6> fonts_{};
  std::array<GdiObject<HBRUSH>, 6> brushes_{};
  GdiObject<HBRUSH> panelBrush_;
  IconHandle icon_;
  SIZE size_{};
  int iconPixels_ = kIconPixels;
  bool placing_ = false;
  bool holdsClass_ = false;
};

}  // namespace corvanta::surface
