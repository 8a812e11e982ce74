// The panel as a form designer shows it: the control in design mode (ambient UserMode FALSE) in
// a window of the test container, for a few seconds. tools/panel-screenshot.sh runs it.
//   corvanta_panel_demo <module path> [seconds]
#include <ole2.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "TestContainer.h"
#include "ground/windows/ComTypes.h"

using corvanta::testing::HostWindow;
using corvanta::testing::TestSite;

// Loads the module named on the command line, calls its DllGetClassObject directly, so no
// registration is looked up, and activates the control in place on a TestSite with user mode off.
// A message loop then keeps the window up until a timer ends it. The exit code is 2 for a missing
// argument, 1 when loading or creation fails and 0 after a full run.
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fwprintf(stderr, L"usage: corvanta_panel_demo <module path> [seconds]\n");
    return 2;
  }
  // Text that is not a number parses as 0, so the timer fires almost at once.
  const UINT seconds = argc > 2 ? static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)) : 5;
  OleInitialize(nullptr);
  HMODULE module = LoadLibraryW(argv[1]);
  auto getClassObject =
      module ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>(
                   reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")))
             : nullptr;
  if (getClassObject == nullptr) {
    std::fwprintf(stderr, L"corvanta_panel_demo: cannot load %ls\n", argv[1]);
    return 1;
  }
  IClassFactory* factory = nullptr;
  IOleObject* control = nullptr;
  if (FAILED(getClassObject(corvanta::com::kClsid, IID_IClassFactory,
                            reinterpret_cast<void**>(&factory))) ||
      FAILED(
          factory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(&control)))) {
    std::fwprintf(stderr, L"corvanta_panel_demo: cannot create the control\n");
    return 1;
  }
  factory->Release();

  {
    // This block destroys the site and the window before OleUninitialize runs.
    HostWindow form(320, 175, L"Form1 - design");
    TestSite site(form.Handle(), RECT{24, 22, 24 + 271, 22 + 131}, false);
    control->SetClientSite(&site);
    control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form.Handle(), &site.rect);

    SetTimer(nullptr, 0, seconds * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      // A timer set without a window posts WM_TIMER with a null hwnd; timers that belong to
      // windows are dispatched as usual.
      if (msg.message == WM_TIMER && msg.hwnd == nullptr) break;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The site lives on the stack, so the control must close and let go of it before the block
    // ends.
    control->Close(OLECLOSE_NOSAVE);
    control->SetClientSite(nullptr);
  }
  control->Release();
  OleUninitialize();
  return 0;
}
