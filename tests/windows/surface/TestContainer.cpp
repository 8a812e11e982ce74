// The test container's site and host window.
#include "TestContainer.h"

#include <cstdio>

namespace corvanta::testing {

namespace {

// A minimal OLE container for tests: a plain top-level window, a site that a control can be
// activated in, and a frame. The site and the frame answer the control's calls with fixed, simple
// results and write most of them to a log in order of arrival, so that a test can check both what
// was called and when. The free functions at the end read back window geometry, classes, texts and
// children, and drain the message queue so that posted work is done before a test looks.
constexpr wchar_t kHostClass[] = L"CorvantaTestHost";

void EnsureHostClass() {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // The class is registered once per process; later host windows find it here and reuse it.
  if (GetClassInfoExW(GetModuleHandleW(nullptr), kHostClass, &cls)) return;
  cls.lpfnWndProc = DefWindowProcW;
  cls.hInstance = GetModuleHandleW(nullptr);
  // A system colour index passed as a class brush has to be raised by one.
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  cls.lpszClassName = kHostClass;
  RegisterClassExW(&cls);
}

}  // namespace

HostWindow::HostWindow(int width, int height, const wchar_t* title) {
  EnsureHostClass();
  RECT frame{0, 0, width, height};
  // The width and height asked for are those of the client area, so the frame and caption are
  // added around them before the window is created.
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  window_ = CreateWindowExW(0, kHostClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
  PumpMessages();
}

HostWindow::~HostWindow() {
  if (window_) DestroyWindow(window_);
}

// An empty userMode makes a site without ambient properties: QueryInterface then refuses
// IDispatch. False means design mode and true means run mode.
TestSite::TestSite(HWND window, RECT rect, std::optional<bool> userMode)
    : userMode(userMode), rect(rect), window_(window) {}

bool TestSite::Logged(const std::string& entry) const {
  for (const std::string& line : log) {
    if (line == entry) return true;
  }
  return false;
}

STDMETHODIMP TestSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // IUnknown is answered through the IOleClientSite base each time, because COM identity needs the
  // same pointer for every such query. The casts matter: each interface base has its own vtable
  // pointer inside the object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else if (IsEqualIID(iid, IID_IDispatch) && userMode) {
    *out = static_cast<IDispatch*>(this);
  } else if (IsEqualIID(iid, IID_IAdviseSink)) {
    *out = static_cast<IAdviseSink*>(this);
  }
  if (*out == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

STDMETHODIMP TestSite::SaveObject() {
  log.push_back("SaveObject");
  return S_OK;
}

STDMETHODIMP TestSite::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP TestSite::GetContainer(IOleContainer** container) {
  log.push_back("GetContainer");
  if (container) *container = nullptr;
  // The control is told that it has no surrounding container, and must manage with the site alone.
  return E_NOINTERFACE;
}

STDMETHODIMP TestSite::ShowObject() {
  log.push_back("ShowObject");
  return S_OK;
}

STDMETHODIMP TestSite::OnShowWindow(BOOL show) {
  log.push_back(show ? "OnShowWindow TRUE" : "OnShowWindow FALSE");
  return S_OK;
}

STDMETHODIMP TestSite::RequestNewObjectLayout() { return E_NOTIMPL; }

STDMETHODIMP TestSite::GetWindow(HWND* window) {
  log.push_back("GetWindow");
  if (window == nullptr) return E_POINTER;
  *window = window_;
  return S_OK;
}

STDMETHODIMP TestSite::CanInPlaceActivate() {
  log.push_back("CanInPlaceActivate");
  return S_OK;
}

STDMETHODIMP TestSite::OnInPlaceActivate() {
  log.push_back("OnInPlaceActivate");
  return S_OK;
}

STDMETHODIMP TestSite::OnUIActivate() {
  log.push_back("OnUIActivate");
  return S_OK;
}

STDMETHODIMP TestSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                        LPRECT pos, LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
  log.push_back("GetWindowContext");
  if (frame) {
    *frame = this->frame;
    // The caller receives its own reference to the frame and has to release it. A site without a
    // frame hands out null and still succeeds.
    if (*frame != nullptr) (*frame)->AddRef();
  }
  if (document) *document = nullptr;
  if (pos) *pos = rect;
  // The clip rectangle equals the position, so the site itself cuts nothing off the control.
  if (clip) *clip = rect;
  if (info) {
    info->fMDIApp = FALSE;
    info->hwndFrame = window_;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

STDMETHODIMP TestSite::OnUIDeactivate(BOOL) {
  log.push_back("OnUIDeactivate");
  return S_OK;
}

STDMETHODIMP TestSite::OnInPlaceDeactivate() {
  log.push_back("OnInPlaceDeactivate");
  return S_OK;
}

STDMETHODIMP TestSite::OnPosRectChange(LPCRECT pos) {
  if (pos == nullptr) return E_POINTER;
  log.push_back("OnPosRectChange " + Describe(*pos));
  // The request is recorded before the callback runs, so a callback that calls back into the
  // control finds it already listed. The site's own rect is left unchanged. A request for {10, 20,
  // 410, 320} is logged as "OnPosRectChange 10,20 400x300".
  posRectChanges.push_back(*pos);
  if (onPosRectChange) onPosRectChange(*pos);
  return S_OK;
}

STDMETHODIMP TestSite::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}

STDMETHODIMP TestSite::Invoke(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                              EXCEPINFO*, UINT*) {
  // UserMode is the one property answered, and only for a property read. Other requests are logged
  // by their number, so a read of the ambient locale (-705) appears as "Invoke -705".
  if (member != DISPID_AMBIENT_USERMODE || !(flags & DISPATCH_PROPERTYGET) || !userMode) {
    log.push_back("Invoke " + std::to_string(member));
    return DISP_E_MEMBERNOTFOUND;
  }
  log.push_back("Invoke UserMode");
  if (result) {
    VariantInit(result);
    result->vt = VT_BOOL;
    // VARIANT_TRUE is -1, so the bool is translated rather than assigned.
    result->boolVal = *userMode ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

// View changes are only counted and stay out of the log, so they do not disturb comparisons of
// call order.
STDMETHODIMP_(void) TestSite::OnViewChange(DWORD, LONG) { ++viewChanges; }

STDMETHODIMP_(void) TestSite::OnClose() {
  log.push_back("OnClose");
  ++closes;
}

STDMETHODIMP TestFrame::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleWindow) ||
      IsEqualIID(iid, IID_IOleInPlaceUIWindow) || IsEqualIID(iid, IID_IOleInPlaceFrame)) {
    *out = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP TestFrame::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  return S_OK;
}

STDMETHODIMP TestFrame::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
  // Only whether an object was given is noted; the pointer is not kept and no reference is taken.
  log.push_back(object != nullptr ? "SetActiveObject" : "SetActiveObject none");
  return S_OK;
}

STDMETHODIMP TestFrame::EnableModeless(BOOL enable) {
  log.push_back(enable ? "EnableModeless TRUE" : "EnableModeless FALSE");
  modeless = enable != FALSE;
  return S_OK;
}

std::string Describe(const RECT& r) {
  char buffer[64];
  // Gives left, top, then width x height, not the right and bottom edges. Four 32-bit numbers of
  // at most 11 characters plus separators fit the buffer.
  std::snprintf(buffer, sizeof buffer, "%ld,%ld %ldx%ld", static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right - r.left),
                static_cast<long>(r.bottom - r.top));
  return buffer;
}

SIZE WindowSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

POINT WindowPosition(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  // Turns screen coordinates into the parent's client coordinates, the ones child windows are
  // placed in. Without a parent they stay screen coordinates.
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return POINT{r.left, r.top};
}

std::wstring ClassOf(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

std::wstring TextOf(HWND window) {
  // Longer texts are cut to 255 characters plus the terminator.
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// Lists direct children only, from the top of the z-order down. The handles are collected first,
// so callers can act on the windows without upsetting the walk.
std::vector<HWND> ChildrenOf(HWND window) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

// Searches depth first: a child's whole subtree is tried before its next sibling. The window
// itself is not considered, and the class name must match in case too.
HWND FindDescendant(HWND window, const wchar_t* className) {
  for (HWND child : ChildrenOf(window)) {
    if (ClassOf(child) == className) return child;
    if (HWND found = FindDescendant(child, className)) return found;
  }
  return nullptr;
}

// Returns as soon as the queue is empty and does not wait, so work that is posted later needs
// another call.
void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace corvanta::testing
