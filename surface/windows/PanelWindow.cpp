// The panel window and its children.
#include "surface/windows/PanelWindow.h"

#include <mutex>
#include <string>

#include "ground/windows/SlimLock.h"
#include "ground/windows/ThisModule.h"
#include "surface/PanelDescription.h"

namespace corvanta::surface {

namespace {

constexpr wchar_t kClassName[] = L"CorvantaPanel";

HINSTANCE ModuleInstance() { return com::ModuleHandle(); }

// The window class, registered in this module's name while any panel of the process lives, and
// the count of those panels. Every apartment thread of the process shares both: registering,
// counting and unregistering happen under one lock, so that one thread's last panel cannot take
// the class away while another thread is about to create a window of it.
com::SlimLock panelClassLock;
int livePanels = 0;

// Counts a panel about to be created, registering the class if need be. False with
// GetLastError() set when the class cannot be registered.
bool AcquirePanelClass(WNDPROC windowProc) {
  const std::lock_guard lock(panelClassLock);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  if (!GetClassInfoExW(ModuleInstance(), kClassName, &cls)) {
    cls = WNDCLASSEXW{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = windowProc;
    cls.hInstance = ModuleInstance();
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.lpszClassName = kClassName;
    if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  }
  ++livePanels;
  return true;
}

// The class goes with the last panel: a DLL's classes outlive its unloading otherwise, with a
// window procedure that is no longer there.
void ReleasePanelClass() {
  const std::lock_guard lock(panelClassLock);
  if (--livePanels == 0) UnregisterClassW(kClassName, ModuleInstance());
}

// Child window identifiers: the position in the description, from 1.
int ChildId(std::size_t index) { return static_cast<int>(index) + 1; }

}  // namespace

PanelWindow::PanelWindow(Owner& owner) : owner_(owner) {}

PanelWindow::~PanelWindow() { Destroy(); }

bool PanelWindow::Create(HWND parent, const RECT& rect, bool visible) {
  Destroy();
  if (!AcquirePanelClass(&PanelWindow::WindowProc)) return false;
  holdsClass_ = true;
  panelBrush_ = GdiObject<HBRUSH>(CreateSolidBrush(ToColorRef(kDefaultPanelBackColor)));
  icon_ = LoadNoteIcon();
  size_ = SIZE{rect.right - rect.left, rect.bottom - rect.top};
  placing_ = true;
  const DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0);
  window_ = CreateWindowExW(0, kClassName, L"", style, rect.left, rect.top, size_.cx, size_.cy,
                            parent, nullptr, ModuleInstance(), this);
  placing_ = false;
  if (window_ == nullptr) {
    const DWORD error = GetLastError();
    LetClassGo();
    SetLastError(error);
    return false;
  }
  CreateChildren();
  return true;
}

void PanelWindow::Destroy() {
  if (window_ != nullptr) {
    HWND window = window_;
    window_ = nullptr;
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
  LetClassGo();
  children_.fill(nullptr);
  for (auto& font : fonts_) font = GdiObject<HFONT>();
  for (auto& brush : brushes_) brush = GdiObject<HBRUSH>();
}

void PanelWindow::LetClassGo() {
  if (holdsClass_) {
    holdsClass_ = false;
    ReleasePanelClass();
  }
}

void PanelWindow::Place(const RECT& rect) {
  if (window_ == nullptr) return;
  size_ = SIZE{rect.right - rect.left, rect.bottom - rect.top};
  placing_ = true;
  SetWindowPos(window_, nullptr, rect.left, rect.top, size_.cx, size_.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
  placing_ = false;
}

void PanelWindow::Show(bool visible) {
  if (window_ != nullptr) ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

void PanelWindow::CreateChildren() {
  const int dpi = ScreenDpi();
  const PanelMapping mapping = PanelMapping::ForDpi(dpi);
  // The icon's 32 pixels are those of 96 dots per inch; on a finer screen it grows with the rest.
  iconPixels_ = MulDiv(kIconPixels, dpi, kBaseDpi);
  const auto controls = Panel().controls;
  for (std::size_t i = 0; i < controls.size() && i < children_.size(); ++i) {
    const ControlDescription& control = controls[i];
    RECT r = mapping.Map(control.bounds);
    const DWORD visible = control.visible ? WS_VISIBLE : 0;
    const std::wstring caption(control.caption.begin(), control.caption.end());
    HWND child = nullptr;
    auto* id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(ChildId(i)));
    switch (control.kind) {
      case ControlKind::ListBox:
        // Unsorted, as the catalogue's order is its program numbers.
        child = CreateWindowExW(
            WS_EX_CLIENTEDGE, L"LISTBOX", L"",
            WS_CHILD | WS_CLIPSIBLINGS | WS_VSCROLL | LBS_NOINTEGRALHEIGHT | visible, r.left, r.top,
            r.right - r.left, r.bottom - r.top, window_, id, ModuleInstance(), nullptr);
        break;
      case ControlKind::PictureBox: {
        // Auto size: the picture plus the border, whatever the description's size.
        RECT frame{0, 0, iconPixels_, iconPixels_};
        AdjustWindowRectEx(&frame, WS_CHILD, FALSE, WS_EX_CLIENTEDGE);
        if (!control.autoSize) frame = RECT{0, 0, r.right - r.left, r.bottom - r.top};
        child = CreateWindowExW(WS_EX_CLIENTEDGE, L"STATIC", L"",
                                WS_CHILD | WS_CLIPSIBLINGS | SS_OWNERDRAW | visible, r.left, r.top,
                                frame.right - frame.left, frame.bottom - frame.top, window_, id,
                                ModuleInstance(), nullptr);
        break;
      }
      case ControlKind::Label:
        child = CreateWindowExW(0, L"STATIC", caption.c_str(),
                                WS_CHILD | WS_CLIPSIBLINGS | SS_LEFT | SS_NOPREFIX | visible,
                                r.left, r.top, r.right - r.left, r.bottom - r.top, window_, id,
                                ModuleInstance(), nullptr);
        break;
    }
    children_[i] = child;
    if (child == nullptr) continue;
    if (control.font) {
      fonts_[i] = CreateLabelFont(*control.font, mapping);
      if (fonts_[i]) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_[i].Get()), 0);
    }
    if (control.kind == ControlKind::Label) {
      // A transparent label shows the panel behind it: nothing else lies under these labels.
      const OleColor back = control.transparent
                                ? kDefaultPanelBackColor
                                : control.backColor.value_or(kDefaultLabelBackColor);
      brushes_[i] = GdiObject<HBRUSH>(CreateSolidBrush(ToColorRef(back)));
    } else if (control.backColor) {
      brushes_[i] = GdiObject<HBRUSH>(CreateSolidBrush(ToColorRef(*control.backColor)));
    }
  }
}

LRESULT CALLBACK PanelWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    auto* self = static_cast<PanelWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<PanelWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    // Nothing may unwind into the system's message dispatch.
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT PanelWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window_, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, panelBrush_.Get());
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORLISTBOX:
      return ColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_DRAWITEM: DrawPicture(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
    case WM_WINDOWPOSCHANGED: {
      const auto& pos = *reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!(pos.flags & SWP_NOSIZE) && (pos.cx != size_.cx || pos.cy != size_.cy)) {
        size_ = SIZE{pos.cx, pos.cy};
        if (!placing_) owner_.OnPanelWindowResized(size_);
      }
      return 0;
    }
    case WM_NCDESTROY: {
      const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
      // Destroyed with the container's window.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      LetClassGo();
      return result;
    }
    default: return DefWindowProcW(window_, message, wParam, lParam);
  }
}

LRESULT PanelWindow::ColorStatic(HDC dc, HWND child) {
  const auto controls = Panel().controls;
  for (std::size_t i = 0; i < controls.size() && i < children_.size(); ++i) {
    if (children_[i] != child) continue;
    const ControlDescription& control = controls[i];
    if (control.kind == ControlKind::Label) {
      SetTextColor(dc, ToColorRef(control.foreColor.value_or(kDefaultLabelForeColor)));
      SetBkMode(dc, TRANSPARENT);
    }
    if (brushes_[i]) return reinterpret_cast<LRESULT>(brushes_[i].Get());
    break;
  }
  return DefWindowProcW(window_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                        reinterpret_cast<LPARAM>(child));
}

void PanelWindow::DrawPicture(const DRAWITEMSTRUCT& item) {
  const auto controls = Panel().controls;
  for (std::size_t i = 0; i < controls.size() && i < children_.size(); ++i) {
    if (children_[i] != item.hwndItem) continue;
    HBRUSH back = brushes_[i] ? brushes_[i].Get() : GetSysColorBrush(COLOR_WINDOW);
    FillRect(item.hDC, &item.rcItem, back);
    if (icon_.Get()) {
      DrawIconEx(item.hDC, item.rcItem.left, item.rcItem.top, icon_.Get(), iconPixels_, iconPixels_,
                 0, nullptr, DI_NORMAL);
    }
    return;
  }
}

}  // namespace corvanta::surface
