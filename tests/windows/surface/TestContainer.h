// A small OLE container for the panel's tests: a top-level window whose client area holds the
// control, a client site with an in-place site, an ambient IDispatch that answers UserMode when
// the test gives it one, an advise sink, and the log of every call the control makes into them.
#pragma once

#include <ole2.h>
#include <olectl.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta::testing {

// A visible top-level window of the given client size, destroyed with the object.
class HostWindow {
 public:
  HostWindow(int width, int height, const wchar_t* title = L"Corvanta test container");
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  HWND Handle() const { return window_; }

 private:
  HWND window_ = nullptr;
};

// The container's frame window as the control sees it through IOleInPlaceFrame: it records
// EnableModeless and SetActiveObject, and whether its modeless windows are on right now.
class TestFrame final : public IOleInPlaceFrame {
 public:
  explicit TestFrame(HWND window) : window_(window) {}

  std::vector<std::string> log;
  // Read by a watcher thread while the control's box is up.
  std::atomic<bool> modeless{true};
  long references = 0;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }
  // IOleWindow
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceUIWindow
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
  // IOleInPlaceFrame
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL enable) override;
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 private:
  HWND window_;
};

class TestSite final : public IOleClientSite,
                       public IOleInPlaceSite,
                       public IDispatch,
                       public IAdviseSink {
 public:
  // userMode: the ambient UserMode the site answers; nullopt: the site has no ambient
  // properties at all (no IDispatch), as Wine's ATL host.
  TestSite(HWND window, RECT rect, std::optional<bool> userMode);

  // Calls into the site, in order, e.g. "OnPosRectChange 10,10 281x141".
  std::vector<std::string> log;
  std::vector<RECT> posRectChanges;
  int viewChanges = 0;
  int closes = 0;
  std::optional<bool> userMode;
  RECT rect;
  // Run inside OnPosRectChange, e.g. to answer with another SetObjectRects.
  std::function<void(const RECT&)> onPosRectChange;
  // References held by the control; 0 once it let the site go.
  long references = 0;
  // The frame GetWindowContext hands out; none when null.
  TestFrame* frame = nullptr;

  bool Logged(const std::string& entry) const;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }

  // IOleClientSite
  STDMETHODIMP SaveObject() override;
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP GetContainer(IOleContainer** container) override;
  STDMETHODIMP ShowObject() override;
  STDMETHODIMP OnShowWindow(BOOL show) override;
  STDMETHODIMP RequestNewObjectLayout() override;

  // IOleWindow, IOleInPlaceSite
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override;
  STDMETHODIMP OnInPlaceActivate() override;
  STDMETHODIMP OnUIActivate() override;
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL undoable) override;
  STDMETHODIMP OnInPlaceDeactivate() override;
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT pos) override;

  // IDispatch: the ambient properties
  STDMETHODIMP GetTypeInfoCount(UINT* count) override;
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                      EXCEPINFO*, UINT*) override;

  // IAdviseSink
  STDMETHODIMP_(void) OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  STDMETHODIMP_(void) OnViewChange(DWORD aspect, LONG index) override;
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override;

 private:
  HWND window_;
};

std::string Describe(const RECT& r);
SIZE WindowSize(HWND window);
// The window's position in its parent's client area.
POINT WindowPosition(HWND window);
std::wstring ClassOf(HWND window);
std::wstring TextOf(HWND window);
std::vector<HWND> ChildrenOf(HWND window);
// The first descendant of that window class, or nullptr.
HWND FindDescendant(HWND window, const wchar_t* className);
// Runs the messages waiting for this thread.
void PumpMessages();

}  // namespace corvanta::testing
