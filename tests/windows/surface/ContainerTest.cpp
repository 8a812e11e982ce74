// The control in a container of ours: design and run mode, the misc status, every way of
// resizing it, the verbs, deactivation and persistence, the order of the calls it makes, and
// panels made and destroyed by two apartment threads at once.
#include <atomic>
#include <iostream>

#include "SurfaceClient.h"
#include "support/Thread.h"
#include "surface/PanelDescription.h"

namespace corvanta::testing {
namespace {

// A control in a site of the test's, activated in place in a visible host window.
struct Embedded {
  // The members are built in their declared order: the site needs the host's window. The default
  // rectangle is 400 x 300 pixels, larger than the panel both ways, so an activation has to
  // correct the size. A userMode of nullopt makes a site without ambient properties.
  explicit Embedded(std::optional<bool> userMode, RECT rect = RECT{10, 20, 410, 320})
      : host(480, 360), site(host.Handle(), rect, userMode), control(NewControl()) {}

  // The site is set before the verb, as a container does it. The first failure is returned: E_FAIL
  // without a control, then SetClientSite's, then DoVerb's.
  HRESULT Activate(LONG verb = OLEIVERB_INPLACEACTIVATE) {
    if (!control) return E_FAIL;
    const HRESULT set = control->SetClientSite(&site);
    if (FAILED(set)) return set;
    const HRESULT hr = control->DoVerb(verb, nullptr, &site, 0, host.Handle(), &site.rect);
    PumpMessages();
    return hr;
  }
  // GetWindow's result is dropped, so the handle alone tells the caller whether there is a window;
  // it is null when the control lacks the interface.
  HWND Panel() {
    HWND window = nullptr;
    if (const auto inPlace = Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject)) {
      inPlace->GetWindow(&window);
    }
    return window;
  }
  ComPtr<IOleInPlaceObject> InPlace() {
    return Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject);
  }
  // Starts from -1, -1, so that a GetExtent that fails without writing cannot pass for the design
  // size.
  SIZEL Extent() {
    SIZEL size{-1, -1};
    EXPECT_EQ(control->GetExtent(DVASPECT_CONTENT, &size), S_OK);
    return size;
  }
  // Runs also when an ASSERT leaves the test early. The control closes and gives up the site while
  // site and host window still exist, because both are members that die right after this body.
  ~Embedded() {
    if (control) {
      control->Close(OLECLOSE_NOSAVE);
      control->SetClientSite(nullptr);
    }
  }

  // The order matters: members are destroyed from the last to the first, so the control is
  // released before the site it talked to, and the site before the window.
  HostWindow host;
  TestSite site;
  ComPtr<IOleObject> control;
};

// Reads the window's own style bit. IsWindowVisible would also ask the parents, so a visible label
// on a hidden panel would count as hidden.
bool Visible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

TEST(Container, DesignModeShowsThePanelWithItsSixControls) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  // Shows that the control asked the site for the mode instead of assuming one.
  EXPECT_TRUE(embedded.site.Logged("Invoke UserMode"));

  HWND panel = embedded.Panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(GetParent(panel), embedded.host.Handle());
  EXPECT_EQ(FindDescendant(embedded.host.Handle(), L"CorvantaPanel"), panel);
  EXPECT_TRUE(Visible(panel));
  EXPECT_EQ(WindowSize(panel).cx, kPanelPixelsX);
  EXPECT_EQ(WindowSize(panel).cy, kPanelPixelsY);
  // The position is that of the site's rectangle {10, 20, 410, 320}; its size of 400 x 300 is not
  // taken over.
  EXPECT_EQ(WindowPosition(panel).x, 10);
  EXPECT_EQ(WindowPosition(panel).y, 20);

  const std::vector<HWND> children = ChildrenOf(panel);
  const auto controls = corvanta::Panel().controls;
  ASSERT_EQ(children.size(), controls.size());
  // Child windows and described controls are compared index by index, so their order counts as
  // well as their number.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ControlDescription& control = controls[i];
    const std::string name = ToUtf8(control.name);
    SCOPED_TRACE(name);
    const std::wstring expectedClass =
        control.kind == ControlKind::ListBox ? L"ListBox" : L"Static";
    EXPECT_EQ(ClassOf(children[i]), expectedClass);
    EXPECT_EQ(Visible(children[i]), control.visible);
    if (control.kind == ControlKind::Label) {
      EXPECT_EQ(TextOf(children[i]), std::wstring(control.caption.begin(), control.caption.end()));
      // The label only lends its font, so it is not deleted here. A Static that was never given
      // one answers null.
      HFONT font = reinterpret_cast<HFONT>(SendMessageW(children[i], WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      LOGFONTW logFont{};
      GetObjectW(font, sizeof logFont, &logFont);
      EXPECT_STREQ(logFont.lfFaceName, L"Arial");
      EXPECT_EQ(logFont.lfWeight, control.font->weight);
      EXPECT_EQ(logFont.lfItalic != 0, control.font->italic);
      EXPECT_EQ(logFont.lfCharSet, 0);
    }
  }
  // Picture1 takes its icon's size plus its border, at its place; the title's font is 15.75
  // points, 21 pixels at 96 dots per inch.
  EXPECT_EQ(WindowSize(children[1]).cx, 36);
  EXPECT_EQ(WindowSize(children[1]).cy, 36);
  EXPECT_EQ(WindowPosition(children[1]).x, 122);
  EXPECT_EQ(WindowPosition(children[1]).y, 32);
  LOGFONTW title{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(children[2], WM_GETFONT, 0, 0)), sizeof title,
             &title);
  // A negative lfHeight asks for a character height instead of a cell height: 15.75 * 96 / 72 =
  // 21.
  EXPECT_EQ(title.lfHeight, -21);
}

// A missing UserMode counts as run mode just as TRUE does. In both cases the window and its six
// children exist and only the panel's visible bit is off.
TEST(Container, RunModeKeepsThePanelHiddenUntilTheAmbientSaysDesignMode) {
  struct Case {
    const char* name;
    std::optional<bool> userMode;
  };
  for (const Case& c : {Case{"site without ambient properties", std::nullopt},
                        Case{"ambient UserMode TRUE", true}}) {
    SCOPED_TRACE(c.name);
    Embedded embedded(c.userMode);
    ASSERT_EQ(embedded.Activate(), S_OK);
    HWND panel = embedded.Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetParent(panel), embedded.host.Handle());
    EXPECT_EQ(ChildrenOf(panel).size(), 6u);
    EXPECT_FALSE(Visible(panel));
    // The methods work all the same.
    const auto dispatch = Query<_CorvantaCtrl>(embedded.control.Get(), kIid);
    ASSERT_TRUE(dispatch);
    BSTR note = SysAllocString(L"C");
    // number starts at 0, so the 60 can only come from the call. The string goes in by address,
    // and whatever note points to afterwards is freed here.
    short octave = 4, number = 0;
    EXPECT_EQ(dispatch->GetNote(&note, &octave, &number), S_OK);
    SysFreeString(note);
    EXPECT_EQ(number, 60);

    const auto control = Query<IOleControl>(embedded.control.Get(), IID_IOleControl);
    ASSERT_TRUE(control);
    // This asks whether the optional holds a value, not whether it is true: a site without ambient
    // properties has no mode to change.
    if (c.userMode) {
      embedded.site.userMode = false;
      EXPECT_EQ(control->OnAmbientPropertyChange(DISPID_AMBIENT_USERMODE), S_OK);
      EXPECT_TRUE(Visible(panel));
      embedded.site.userMode = true;
      // DISPID_UNKNOWN says that several ambient properties may have changed, so the control has
      // to ask for UserMode again although it is not named.
      EXPECT_EQ(control->OnAmbientPropertyChange(DISPID_UNKNOWN), S_OK);
      EXPECT_FALSE(Visible(panel));
    }
  }
}

TEST(Container, MiscStatusIsTheRegisteredFlagsForTheContentAspect) {
  const ComPtr<IOleObject> control = NewControl();
  ASSERT_TRUE(control);
  DWORD status = 0;
  EXPECT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
  // The exact value catches a flag gained or lost; the next two lines name two of its bits, 0x400
  // and 0x20000.
  EXPECT_EQ(status, 0x00020591u);
  EXPECT_TRUE(status & OLEMISC_INVISIBLEATRUNTIME);
  EXPECT_TRUE(status & OLEMISC_SETCLIENTSITEFIRST);
  // status still holds the content flags from the call before, so the 0 below proves that the icon
  // aspect was answered too.
  EXPECT_EQ(control->GetMiscStatus(DVASPECT_ICON, &status), S_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(control->GetMiscStatus(DVASPECT_CONTENT, nullptr), E_POINTER);
}

// SetExtent answers S_OK to each size in the table and still keeps the design size. This is
// checked in three places that could drift apart: the object's extent, the view's extent and the
// window's pixels.
TEST(Container, EveryExtentEndsAtTheDesignSize) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  const auto view = Query<IViewObject2>(embedded.control.Get(), IID_IViewObject2);
  ASSERT_TRUE(view);
  struct Case {
    const char* name;
    SIZEL himetric;
  };
  // At 96 dots per inch, 271 pixels are 271 * 2540 / 96 = 7170 HIMETRIC units and 131 pixels are
  // 3466, rounded. The last two cases therefore differ from the design size in one direction only.
  const Case cases[] = {
      {"larger", {20000, 10000}},
      {"smaller", {100, 100}},
      {"zero", {0, 0}},
      {"the design size", {kExtentHimetricX, kExtentHimetricY}},
      {"one unit wider", {7171, 3466}},
      {"only the height", {7170, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetExtent takes a pointer to non-const, so each case hands over a copy.
    SIZEL asked = c.himetric;
    EXPECT_EQ(embedded.control->SetExtent(DVASPECT_CONTENT, &asked), S_OK);
    const SIZEL extent = embedded.Extent();
    EXPECT_EQ(extent.cx, kExtentHimetricX);
    EXPECT_EQ(extent.cy, kExtentHimetricY);
    SIZEL viewExtent{};
    EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &viewExtent), S_OK);
    EXPECT_EQ(viewExtent.cx, kExtentHimetricX);
    EXPECT_EQ(viewExtent.cy, kExtentHimetricY);
    EXPECT_EQ(WindowSize(embedded.Panel()).cx, kPanelPixelsX);
    EXPECT_EQ(WindowSize(embedded.Panel()).cy, kPanelPixelsY);
  }
  // A negative size and a foreign aspect are refused with an error, unlike the sizes above, which
  // are accepted and corrected.
  SIZEL negative{-1, 100};
  EXPECT_EQ(embedded.control->SetExtent(DVASPECT_CONTENT, &negative), E_INVALIDARG);
  SIZEL any{100, 100};
  EXPECT_EQ(embedded.control->SetExtent(DVASPECT_ICON, &any), DV_E_DVASPECT);
  EXPECT_EQ(embedded.control->GetExtent(DVASPECT_CONTENT, nullptr), E_POINTER);
}

TEST(Container, ObjectRectsKeepThePositionAndPinTheSizeTellingTheSite) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  const auto inPlace = embedded.InPlace();
  ASSERT_TRUE(inPlace);
  struct Case {
    const char* name;
    RECT asked;
    bool told;
  };
  // told is whether the site must hear of a correction. In the last case 301 - 30 = 271 and 171 -
  // 40 = 131, so the panel only moves and there is nothing to tell.
  const Case cases[] = {
      {"larger", {5, 5, 605, 405}, true},
      {"smaller", {0, 0, 10, 10}, true},
      {"empty", {50, 50, 50, 50}, true},
      {"the design size elsewhere", {30, 40, 301, 171}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The activation and the earlier cases have left entries here; each case counts from zero.
    embedded.site.posRectChanges.clear();
    EXPECT_EQ(inPlace->SetObjectRects(&c.asked, &c.asked), S_OK);
    HWND panel = embedded.Panel();
    EXPECT_EQ(WindowPosition(panel).x, c.asked.left);
    EXPECT_EQ(WindowPosition(panel).y, c.asked.top);
    EXPECT_EQ(WindowSize(panel).cx, kPanelPixelsX);
    EXPECT_EQ(WindowSize(panel).cy, kPanelPixelsY);
    EXPECT_EQ(embedded.Extent().cx, kExtentHimetricX);
    EXPECT_EQ(embedded.Extent().cy, kExtentHimetricY);
    if (c.told) {
      ASSERT_EQ(embedded.site.posRectChanges.size(), 1u);
      // Compared as text, so a failure shows position and size. For {5, 5, 605, 405} both sides
      // must read "5,5 271x131".
      EXPECT_EQ(Describe(embedded.site.posRectChanges[0]),
                Describe(RECT{c.asked.left, c.asked.top, c.asked.left + kPanelPixelsX,
                              c.asked.top + kPanelPixelsY}));
    } else {
      EXPECT_TRUE(embedded.site.posRectChanges.empty());
    }
  }
  EXPECT_EQ(inPlace->SetObjectRects(nullptr, nullptr), E_POINTER);
}

// The container moves the window itself here, without a call to the control, so the correction has
// to start from the window. 500 x 60 is too wide and too low at once, yet the site is told only
// once.
TEST(Container, AWindowMovedByTheContainerComesBackToTheDesignSize) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  HWND panel = embedded.Panel();
  embedded.site.posRectChanges.clear();
  MoveWindow(panel, 15, 25, 500, 60, TRUE);
  PumpMessages();
  EXPECT_EQ(WindowPosition(panel).x, 15);
  EXPECT_EQ(WindowPosition(panel).y, 25);
  EXPECT_EQ(WindowSize(panel).cx, kPanelPixelsX);
  EXPECT_EQ(WindowSize(panel).cy, kPanelPixelsY);
  ASSERT_EQ(embedded.site.posRectChanges.size(), 1u);
  EXPECT_EQ(Describe(embedded.site.posRectChanges[0]), "15,25 271x131");
}

// The sizes the panel window went through, seen from a subclass of it.
std::vector<SIZE>* recordedSizes = nullptr;
// The procedure that RecordSizes passes messages on to. It is a global because a window procedure
// gets no pointer to a test's locals.
WNDPROC panelProc = nullptr;
// The size is noted before the message is passed on: the panel may resize again while handling it,
// and that nested size would otherwise be recorded first.
LRESULT CALLBACK RecordSizes(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_WINDOWPOSCHANGED && recordedSizes) {
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
    // With SWP_NOSIZE the window only moved or changed its order, and cx and cy describe no new
    // size.
    if (!(pos->flags & SWP_NOSIZE)) recordedSizes->push_back(SIZE{pos->cx, pos->cy});
  }
  return CallWindowProcW(panelProc, window, message, wParam, lParam);
}

TEST(Container, WidthIsSetBeforeHeight) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  HWND panel = embedded.Panel();
  std::vector<SIZE> sizes;
  // Recording starts after the activation, so that only the sizes caused by SetObjectRects are
  // counted. The panel stands at 271 x 131 then.
  recordedSizes = &sizes;
  panelProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordSizes)));
  const RECT asked{0, 0, 400, 300};
  EXPECT_EQ(embedded.InPlace()->SetObjectRects(&asked, &asked), S_OK);
  // The panel gets its own procedure back before it is destroyed, and recordedSizes is cleared
  // because it points to a local of this test.
  SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(panelProc));
  recordedSizes = nullptr;
  // The width comes first while the height is still the one asked for, then the height.
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].cx, kPanelPixelsX);
  EXPECT_EQ(sizes[0].cy, 300);
  EXPECT_EQ(sizes[1].cx, kPanelPixelsX);
  EXPECT_EQ(sizes[1].cy, kPanelPixelsY);
}

// The site answers the size correction by asking for 400 x 300 again, from inside the
// notification. If the control reported that nested request too, the two would call each other
// without end. One notification for both calls shows that the nested one is corrected silently.
TEST(Container, ASiteThatInsistsOnItsSizeStartsNoChainOfResizes) {
  Embedded embedded(false);
  ASSERT_EQ(embedded.Activate(), S_OK);
  const auto inPlace = embedded.InPlace();
  const RECT insisted{0, 0, 400, 300};
  int nested = 0;
  embedded.site.onPosRectChange = [&](const RECT&) {
    ++nested;
    inPlace->SetObjectRects(&insisted, &insisted);
  };
  embedded.site.posRectChanges.clear();
  EXPECT_EQ(inPlace->SetObjectRects(&insisted, &insisted), S_OK);
  EXPECT_EQ(nested, 1);
  EXPECT_EQ(embedded.site.posRectChanges.size(), 1u);
  EXPECT_EQ(WindowSize(embedded.Panel()).cx, kPanelPixelsX);
  EXPECT_EQ(WindowSize(embedded.Panel()).cy, kPanelPixelsY);
  // The lambda refers to locals that are destroyed before embedded, whose destructor still calls
  // the control.
  embedded.site.onPosRectChange = nullptr;
}

TEST(Container, VerbsActivateShowAndHide) {
  Embedded embedded(false);
  // UI activation goes one step beyond in-place activation, which is why the site's log must hold
  // OnUIActivate.
  ASSERT_EQ(embedded.Activate(OLEIVERB_UIACTIVATE), S_OK);
  EXPECT_TRUE(embedded.site.Logged("OnUIActivate"));
  HWND panel = embedded.Panel();
  ASSERT_NE(panel, nullptr);
  struct Case {
    const char* name;
    LONG verb;
    HRESULT result;
    bool visible;
  };
  // The cases run in this order on one control, each starting from the visibility the last one
  // left. The refused verbs come after a visible state and must not change it.
  // OLEOBJ_S_INVALIDVERB is a success code, so the results are compared exactly.
  const Case cases[] = {
      {"hide", OLEIVERB_HIDE, S_OK, false},
      {"show", OLEIVERB_SHOW, S_OK, true},
      {"hide again", OLEIVERB_HIDE, S_OK, false},
      {"primary", OLEIVERB_PRIMARY, S_OK, true},
      {"in-place activate", OLEIVERB_INPLACEACTIVATE, S_OK, true},
      {"open", OLEIVERB_OPEN, E_NOTIMPL, true},
      {"properties", OLEIVERB_PROPERTIES, E_NOTIMPL, true},
      {"a verb it does not have", 7, OLEOBJ_S_INVALIDVERB, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(embedded.control->DoVerb(c.verb, nullptr, &embedded.site, 0, embedded.host.Handle(),
                                       &embedded.site.rect),
              c.result)
        << c.name;
    EXPECT_EQ(Visible(panel), c.visible) << c.name;
    EXPECT_EQ(embedded.Panel(), panel) << c.name << ": one window for the whole activation";
  }
  // The pointer starts as a non-null dummy that is never followed, so the null below proves that
  // EnumVerbs cleared it. OLE_S_USEREG sends the container to the registry for the verbs.
  IEnumOLEVERB* verbs = reinterpret_cast<IEnumOLEVERB*>(1);
  EXPECT_EQ(embedded.control->EnumVerbs(&verbs), OLE_S_USEREG);
  EXPECT_EQ(verbs, nullptr);
}

// Uses the parts of Embedded one by one, because the control has to be gone while the site is
// still there to be asked for its count.
TEST(Container, DeactivationAndCloseLetTheSiteGo) {
  HostWindow host(480, 360);
  TestSite site(host.Handle(), RECT{0, 0, 271, 131}, false);
  {
    ComPtr<IOleObject> control = NewControl();
    ASSERT_TRUE(control);
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    DWORD cookie = 0;
    // The site also serves as the advise sink. Unadvise with this cookie has to give that
    // reference back, apart from the one SetClientSite(nullptr) returns.
    EXPECT_EQ(control->Advise(&site, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    ASSERT_EQ(control->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, host.Handle(), &site.rect),
              S_OK);
    HWND panel = FindDescendant(host.Handle(), L"CorvantaPanel");
    ASSERT_NE(panel, nullptr);

    const auto inPlace = Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject);
    EXPECT_EQ(inPlace->InPlaceDeactivate(), S_OK);
    EXPECT_FALSE(IsWindow(panel));
    // A dummy handle again: after the deactivation GetWindow must fail, not hand out the destroyed
    // window.
    HWND none = reinterpret_cast<HWND>(1);
    EXPECT_EQ(inPlace->GetWindow(&none), E_FAIL);
    EXPECT_TRUE(site.Logged("OnUIDeactivate"));
    EXPECT_TRUE(site.Logged("OnInPlaceDeactivate"));
    EXPECT_EQ(control->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_EQ(site.closes, 1);
    EXPECT_EQ(control->Unadvise(cookie), S_OK);
    EXPECT_EQ(control->SetClientSite(nullptr), S_OK);
  }
  // Read after the inner block has released the control. The site is a local and does not die with
  // its count, so a reference kept too long still shows here.
  EXPECT_EQ(site.references, 0) << "the control still holds the site";
}

TEST(Container, PersistenceSucceedsAndStoresNothing) {
  const ComPtr<IOleObject> control = NewControl();
  ASSERT_TRUE(control);
  const auto stream = Query<IPersistStreamInit>(control.Get(), IID_IPersistStreamInit);
  const auto bag = Query<IPersistPropertyBag>(control.Get(), IID_IPersistPropertyBag);
  const auto storage = Query<IPersistStorage>(control.Get(), IID_IPersistStorage);
  ASSERT_TRUE(stream && bag && storage);
  // Each of the three interfaces derives from IPersist by itself, so the casts give three separate
  // base pointers, and all must name the same class.
  for (IPersist* persist : {static_cast<IPersist*>(stream.Get()), static_cast<IPersist*>(bag.Get()),
                            static_cast<IPersist*>(storage.Get())}) {
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kClsid));
  }

  // Stream: InitNew before any site, as Wine's ATL does; nothing written, nothing read.
  EXPECT_EQ(stream->InitNew(), S_OK);
  EXPECT_EQ(stream->IsDirty(), S_FALSE);
  ULARGE_INTEGER size{};
  // 99 is a marker: the 0 expected below has to be written by GetSizeMax.
  size.QuadPart = 99;
  EXPECT_EQ(stream->GetSizeMax(&size), S_OK);
  EXPECT_EQ(size.QuadPart, 0u);
  ComPtr<IStream> memory;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, memory.Put()), S_OK);
  EXPECT_EQ(stream->Save(memory.Get(), TRUE), S_OK);
  STATSTG stat{};
  // STATFLAG_NONAME leaves the name out, which the caller would otherwise have to free.
  memory->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(stat.cbSize.QuadPart, 0u);
  // Loading must accept the empty stream, since that is what Save leaves behind.
  EXPECT_EQ(stream->Load(memory.Get()), S_OK);

  EXPECT_EQ(bag->InitNew(), S_OK);

  ComPtr<ILockBytes> bytes;
  // The storage lives in memory only; TRUE frees that memory with the last reference to the bytes.
  ASSERT_EQ(CreateILockBytesOnHGlobal(nullptr, TRUE, bytes.Put()), S_OK);
  ComPtr<IStorage> file;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(
                bytes.Get(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, file.Put()),
            S_OK);
  EXPECT_EQ(storage->InitNew(file.Get()), S_OK);
  EXPECT_EQ(storage->Save(file.Get(), TRUE), S_OK);
  EXPECT_EQ(storage->SaveCompleted(nullptr), S_OK);
  EXPECT_EQ(storage->IsDirty(), S_FALSE);
  ComPtr<IEnumSTATSTG> elements;
  ASSERT_EQ(file->EnumElements(0, nullptr, 0, elements.Put()), S_OK);
  STATSTG element{};
  ULONG fetched = 0;
  // Asked for one element, S_FALSE means that the enumeration delivered none.
  EXPECT_EQ(elements->Next(1, &element, &fetched), S_FALSE) << "the control stored something";
  EXPECT_EQ(storage->Load(file.Get()), S_OK);
}

TEST(Container, CallOrderOfAnActivationCycle) {
  HostWindow host(480, 360);
  TestSite site(host.Handle(), RECT{10, 20, 410, 320}, false);
  {
    ComPtr<IOleObject> control = NewControl();
    ASSERT_TRUE(control);
    // Wine's ATL order: InitNew first, then the site.
    Query<IPersistStreamInit>(control.Get(), IID_IPersistStreamInit)->InitNew();
    ASSERT_EQ(control->SetClientSite(&site), S_OK);
    SIZEL extent{10583, 7938};  // 400 x 300 pixels
    control->SetExtent(DVASPECT_CONTENT, &extent);
    ASSERT_EQ(
        control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host.Handle(), &site.rect),
        S_OK);
    Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject)->InPlaceDeactivate();
    control->Close(OLECLOSE_NOSAVE);
    control->SetClientSite(nullptr);
  }
  // The whole log is compared, so an extra, missing or swapped call fails. The 400 x 300 rectangle
  // at 10,20 brings one OnPosRectChange with the corrected size, and Close after the deactivation
  // adds no second OnInPlaceDeactivate.
  const std::vector<std::string> expected = {
      "Invoke UserMode",     "CanInPlaceActivate", "OnInPlaceActivate",
      "GetWindow",           "GetWindowContext",   "OnPosRectChange 10,20 271x131",
      "OnInPlaceDeactivate",
  };
  EXPECT_EQ(site.log, expected);
  std::cout << "Calls of the control into the test container's site:\n";
  for (const std::string& line : site.log) std::cout << "  " << line << "\n";
}

TEST(Container, TwoApartmentsCreateAndDestroyPanelsAtOnce) {
  // The module and its class factory first, on this thread; then two apartment threads each
  // embed, activate and let go of controls in windows of their own, as fast as they can. The
  // panel window class is one for the process: a thread's last panel must not take it away
  // while the other is creating one.
  ASSERT_TRUE(Module::Get().Factory());
  constexpr int kRounds = 150;
  // The threads only count, and the checks follow on the test's own thread after both joins.
  std::atomic<int> failures{0};
  std::atomic<int> panels{0};
  const auto embedRepeatedly = [&] {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) ++failures;
    {
      // The block around the window ends before CoUninitialize, so the window is destroyed on the
      // thread that made it and inside its apartment.
      HostWindow host(480, 360);
      for (int round = 0; round < kRounds; ++round) {
        // Declared before the control, so it outlives it within the round.
        TestSite site(host.Handle(), RECT{0, 0, 271, 131}, false);
        ComPtr<IOleObject> control;
        ComPtr<IClassFactory> factory;
        // Each round asks the module's entry point for the factory again, so the two threads meet
        // there as well as in creating windows.
        if (FAILED(Module::Get().getClassObject(kClsid, IID_IClassFactory,
                                                reinterpret_cast<void**>(factory.Put()))) ||
            FAILED(factory->CreateInstance(nullptr, IID_IOleObject,
                                           reinterpret_cast<void**>(control.Put())))) {
          ++failures;
          continue;
        }
        if (control->SetClientSite(&site) != S_OK ||
            control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host.Handle(),
                            &site.rect) != S_OK) {
          // No continue here: a control that failed to activate must still be closed and let go of
          // the site before the round ends.
          ++failures;
        }
        HWND panel = nullptr;
        if (const auto inPlace = Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject)) {
          inPlace->GetWindow(&panel);
          // At most one per round, and only for a window that really exists; two threads of 150
          // rounds must reach 300.
          if (panel != nullptr && IsWindow(panel)) ++panels;
          inPlace->InPlaceDeactivate();
        }
        control->Close(OLECLOSE_NOSAVE);
        control->SetClientSite(nullptr);
        PumpMessages();
      }
    }
    CoUninitialize();
  };
  // Each thread runs its own copy of the lambda, but both copies refer to the same counters, which
  // stay alive until the joins.
  Thread first(embedRepeatedly);
  Thread second(embedRepeatedly);
  first.Join();
  second.Join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(panels.load(), 2 * kRounds) << "a thread could not make its panel window";
  // With the last panel of the process the class is gone again.
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  // The class is looked up under the module's handle; a failing lookup means that it is no longer
  // registered.
  EXPECT_FALSE(GetClassInfoExW(Module::Get().handle, L"CorvantaPanel", &cls));
}

}  // namespace
}  // namespace corvanta::testing
