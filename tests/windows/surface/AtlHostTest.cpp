// The control in a container no one here wrote: Wine's ATL host window ("AtlAxWin" from
// atl.dll, the ProgID as its text) creates the registered control and activates it in place.
#include "SurfaceClient.h"

namespace corvanta::testing {
namespace {

// Registers the module for the length of the test, as regsvr32 would.
class Registered {
 public:
  Registered() {
    auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(Module::Get().handle, "DllRegisterServer")));
    result = registerServer ? registerServer() : E_FAIL;
  }
  ~Registered() {
    auto unregisterServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(Module::Get().handle, "DllUnregisterServer")));
    if (unregisterServer) unregisterServer();
  }
  HRESULT result;
};

struct Atl {
  Atl() {
    module = LoadLibraryW(L"atl.dll");
    if (module == nullptr) return;
    init = reinterpret_cast<BOOL(WINAPI*)()>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "AtlAxWinInit")));
    getControl = reinterpret_cast<HRESULT(WINAPI*)(HWND, IUnknown**)>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "AtlAxGetControl")));
  }
  HMODULE module = nullptr;
  BOOL(WINAPI* init)() = nullptr;
  HRESULT(WINAPI* getControl)(HWND, IUnknown**) = nullptr;
};

TEST(AtlHost, CreatesAndActivatesThePanelAsAChildOfItsWindow) {
  Registered registered;
  ASSERT_EQ(registered.result, S_OK);
  Atl atl;
  ASSERT_TRUE(atl.init && atl.getControl) << "atl.dll or its exports are missing";
  ASSERT_TRUE(atl.init());

  HostWindow host(480, 360, L"Corvanta in Wine's ATL host");
  HWND ax = CreateWindowExW(0, L"AtlAxWin", L"Corvanta.CorvantaCtrl", WS_CHILD | WS_VISIBLE, 10, 10,
                            400, 300, host.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(ax, nullptr);
  PumpMessages();

  HWND panel = FindDescendant(ax, L"CorvantaPanel");
  ASSERT_NE(panel, nullptr) << "no panel window in the ATL host";
  EXPECT_EQ(GetParent(panel), ax);
  const std::vector<HWND> children = ChildrenOf(panel);
  ASSERT_EQ(children.size(), 6u);
  EXPECT_EQ(ClassOf(children[0]), L"ListBox");
  EXPECT_FALSE(IsWindowVisible(children[0]));
  EXPECT_EQ(TextOf(children[2]), L"TALMIRE Corvanta");
  // ATL offered 400 x 300; the panel keeps its design size.
  EXPECT_EQ(WindowSize(panel).cx, kPanelPixelsX);
  EXPECT_EQ(WindowSize(panel).cy, kPanelPixelsY);
  // ATL's site has no ambient properties: run mode, so the panel is not shown.
  EXPECT_FALSE(GetWindowLongW(panel, GWL_STYLE) & WS_VISIBLE);

  ComPtr<IUnknown> unknown;
  ASSERT_EQ(atl.getControl(ax, unknown.Put()), S_OK);
  const auto control = Query<IOleObject>(unknown.Get(), IID_IOleObject);
  ASSERT_TRUE(control);
  SIZEL extent{};
  EXPECT_EQ(control->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, kExtentHimetricX);
  EXPECT_EQ(extent.cy, kExtentHimetricY);

  // Resizing the host window makes ATL set the extent and the object rectangles again.
  MoveWindow(ax, 0, 0, 150, 90, TRUE);
  PumpMessages();
  EXPECT_EQ(WindowSize(panel).cx, kPanelPixelsX);
  EXPECT_EQ(WindowSize(panel).cy, kPanelPixelsY);
  EXPECT_EQ(control->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, kExtentHimetricX);
  EXPECT_EQ(extent.cy, kExtentHimetricY);

  // Destroying the host window closes the control, which takes its panel away.
  DestroyWindow(ax);
  PumpMessages();
  EXPECT_FALSE(IsWindow(panel));
}

}  // namespace
}  // namespace corvanta::testing
