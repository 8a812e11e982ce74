// The panel on a screen of 96 and of 144 dots per inch: this program runs once in the shared
// Wine prefix and once in a prefix of its own whose LogPixels is 144 (run-at-dpi.sh), told by
// CORVANTA_EXPECT_DPI which screen it should find. The extent stays 4065 x 1965 twips whatever
// the screen; the window, the labels' fonts and the note icon scale with it; and
// IViewObject2::Draw fills exactly the rectangle it is given.
#include <cstdlib>
#include <functional>

#include "Canvas.h"
#include "SurfaceClient.h"
#include "surface/PanelDescription.h"

namespace corvanta::testing {
namespace {

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// Twips as pixels of this screen, rounded as the panel rounds them.
int Px(Long twips) { return MulDiv(twips, ScreenDpi(), 1440); }

bool Visible(HWND window) { return (GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0; }

TEST(Dpi, TheScreenIsTheOneThisRunIsFor) {
  const int expected = _wtoi(Environment(L"CORVANTA_EXPECT_DPI").c_str());
  ASSERT_NE(expected, 0) << "CORVANTA_EXPECT_DPI is not set";
  EXPECT_EQ(ScreenDpi(), expected) << "the prefix's LogPixels did not take";
}

struct Embedded {
  Embedded() : host(640, 480), site(host.Handle(), RECT{10, 20, 410, 320}, false) {
    control = NewControl();
    if (!control) return;
    control->SetClientSite(&site);
    control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, host.Handle(), &site.rect);
    PumpMessages();
    if (const auto inPlace = Query<IOleInPlaceObject>(control.Get(), IID_IOleInPlaceObject)) {
      inPlace->GetWindow(&panel);
    }
  }
  ~Embedded() {
    if (control) {
      control->Close(OLECLOSE_NOSAVE);
      control->SetClientSite(nullptr);
    }
  }
  SIZEL Extent() {
    SIZEL size{-1, -1};
    control->GetExtent(DVASPECT_CONTENT, &size);
    return size;
  }

  HostWindow host;
  TestSite site;
  ComPtr<IOleObject> control;
  HWND panel = nullptr;
};

TEST(Dpi, TheExtentStaysInTwipsWhileTheWindowScalesWithTheScreen) {
  Embedded embedded;
  ASSERT_TRUE(embedded.control);
  ASSERT_NE(embedded.panel, nullptr);
  ASSERT_TRUE(Visible(embedded.panel));
  const SIZE panelPixels{Px(4065), Px(1965)};
  const auto inPlace = Query<IOleInPlaceObject>(embedded.control.Get(), IID_IOleInPlaceObject);
  struct Case {
    const char* name;
    std::function<void()> attempt;
  };
  const RECT larger{5, 5, 605, 405};
  const RECT designSizeElsewhere{30, 40, 30 + panelPixels.cx, 40 + panelPixels.cy};
  const Case cases[] = {
      {"as activated", [] {}},
      {"object rects larger", [&] { inPlace->SetObjectRects(&larger, &larger); }},
      {"the panel's own pixels elsewhere",
       [&] { inPlace->SetObjectRects(&designSizeElsewhere, &designSizeElsewhere); }},
      {"an extent in HIMETRIC",
       [&] {
         SIZEL asked{20000, 10000};
         embedded.control->SetExtent(DVASPECT_CONTENT, &asked);
       }},
      {"the window dragged", [&] { MoveWindow(embedded.panel, 15, 25, 500, 60, TRUE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.attempt();
    PumpMessages();
    EXPECT_EQ(embedded.Extent().cx, kExtentHimetricX);
    EXPECT_EQ(embedded.Extent().cy, kExtentHimetricY);
    EXPECT_EQ(WindowSize(embedded.panel).cx, panelPixels.cx);
    EXPECT_EQ(WindowSize(embedded.panel).cy, panelPixels.cy);
  }
  // What the site was told is the panel's size on this screen.
  ASSERT_FALSE(embedded.site.posRectChanges.empty());
  for (const RECT& told : embedded.site.posRectChanges) {
    EXPECT_EQ(told.right - told.left, panelPixels.cx);
    EXPECT_EQ(told.bottom - told.top, panelPixels.cy);
  }
}

TEST(Dpi, ChildrenFontsAndIconScaleWithTheScreen) {
  Embedded embedded;
  ASSERT_NE(embedded.panel, nullptr);
  const std::vector<HWND> children = ChildrenOf(embedded.panel);
  const auto controls = corvanta::Panel().controls;
  ASSERT_EQ(children.size(), controls.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ControlDescription& control = controls[i];
    SCOPED_TRACE(ToUtf8(control.name));
    EXPECT_EQ(WindowPosition(children[i]).x, Px(control.bounds.left));
    EXPECT_EQ(WindowPosition(children[i]).y, Px(control.bounds.top));
    if (!control.font) continue;
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(children[i], WM_GETFONT, 0, 0)), sizeof font,
               &font);
    EXPECT_EQ(font.lfHeight, -Px(static_cast<Long>(control.font->points * 20 + 0.5)));
  }

  // Picture1 takes the icon at this screen's scale plus its border, and shows it there.
  HWND picture = children[1];
  const int icon = MulDiv(32, ScreenDpi(), 96);
  EXPECT_EQ(WindowSize(picture).cx, icon + 4);
  EXPECT_EQ(WindowSize(picture).cy, icon + 4);
  // The panel draws the picture as the static control asks it to: into a DC of ours here.
  Canvas canvas(icon, icon);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.CtlID = static_cast<UINT>(GetDlgCtrlID(picture));
  item.itemAction = ODA_DRAWENTIRE;
  item.hwndItem = picture;
  item.hDC = canvas.Dc();
  GetClientRect(picture, &item.rcItem);
  EXPECT_EQ(item.rcItem.right, icon);
  SendMessageW(embedded.panel, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
  int black = 0, white = 0;
  for (int y = 0; y < icon; ++y) {
    for (int x = 0; x < icon; ++x) {
      const COLORREF seen = canvas.At(x, y);
      black += seen == kBlack;
      white += seen == kWhite;
    }
  }
  int mapped = 0;
  for (const auto& row : TheMap()) {
    for (const bool set : row) mapped += set;
  }
  // Every pixel is black or white, and the black ones are the map's, scaled by area (a stretch
  // by 1.5 rounds each row and column its own way: within a tenth).
  EXPECT_EQ(black + white, icon * icon);
  const double expected = mapped * (icon / 32.0) * (icon / 32.0);
  EXPECT_NEAR(black, expected, expected / 10) << "icon of " << icon << " pixels";
}

TEST(Dpi, DrawFillsTheRectangleItIsGivenAndNothingElse) {
  const auto view = Query<IViewObject2>(NewControl().Get(), IID_IViewObject2);
  ASSERT_TRUE(view);
  struct Case {
    const char* name;
    SIZE size;
  };
  const Case cases[] = {
      {"the panel's pixels on this screen", {Px(4065), Px(1965)}},
      {"the panel's pixels at 96 dots per inch", {271, 131}},
      {"wide and low", {500, 60}},
      {"narrow and tall", {90, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int origin = 7;
    Canvas canvas(c.size.cx + 2 * origin, c.size.cy + 2 * origin);
    const RECTL bounds{origin, origin, origin + c.size.cx, origin + c.size.cy};
    ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), &bounds,
                         nullptr, nullptr, 0),
              S_OK);
    int unfilled = 0, outside = 0;
    for (int y = 0; y < canvas.height(); ++y) {
      for (int x = 0; x < canvas.width(); ++x) {
        const bool inside =
            x >= bounds.left && x < bounds.right && y >= bounds.top && y < bounds.bottom;
        const bool drawn = canvas.At(x, y) != kSentinel;
        unfilled += inside && !drawn;
        outside += !inside && drawn;
      }
    }
    EXPECT_EQ(unfilled, 0) << "pixels of the rectangle left as they were";
    EXPECT_EQ(outside, 0) << "pixels drawn outside the rectangle";
  }
}

}  // namespace
}  // namespace corvanta::testing
