// IViewObject2::Draw into a memory DC: the note icon exactly where Picture1 stands, the title's
// text inside Label1, nothing outside the rectangle, and the same picture at twice the size.
#include "Canvas.h"
#include "SurfaceClient.h"

namespace corvanta::testing {
namespace {

HRESULT Draw(IViewObject2* view, HDC dc, const RECTL& bounds, DWORD aspect = DVASPECT_CONTENT) {
  return view->Draw(aspect, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
}

struct Scaled {
  const char* name;
  int scale;
};

TEST(Draw, TheIconIsBlackExactlyWhereTheMapSaysAndWhiteAroundIt) {
  const auto view = Query<IViewObject2>(NewControl().Get(), IID_IViewObject2);
  ASSERT_TRUE(view);
  const IconMask map = TheMap();
  for (const Scaled s : {Scaled{"actual size", 1}, Scaled{"twice the size", 2}}) {
    SCOPED_TRACE(s.name);
    const int origin = 10;
    Canvas canvas(origin * 2 + kPanelPixelsX * s.scale, origin * 2 + kPanelPixelsY * s.scale);
    const RECTL bounds{origin, origin, origin + kPanelPixelsX * s.scale,
                       origin + kPanelPixelsY * s.scale};
    ASSERT_EQ(Draw(view.Get(), canvas.Dc(), bounds), S_OK);
    // Picture1 at 1830, 480 twips (122, 32 pixels) with a 2-pixel border: the icon at 124, 34.
    const int iconLeft = origin + 124 * s.scale, iconTop = origin + 34 * s.scale;
    int wrong = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        for (int dy = 0; dy < s.scale; ++dy) {
          for (int dx = 0; dx < s.scale; ++dx) {
            const COLORREF seen =
                canvas.At(iconLeft + x * s.scale + dx, iconTop + y * s.scale + dy);
            const COLORREF expected = map[y][x] ? kBlack : kWhite;
            if (seen != expected && ++wrong <= 5) {
              ADD_FAILURE() << "icon pixel (" << x << ", " << y << ") is 0x" << std::hex << seen;
            }
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(Draw, TitleTextInsideLabel1AndNothingOutsideThePanel) {
  const auto view = Query<IViewObject2>(NewControl().Get(), IID_IViewObject2);
  ASSERT_TRUE(view);
  const int origin = 20;
  Canvas canvas(kPanelPixelsX + 2 * origin, kPanelPixelsY + 2 * origin);
  const RECTL bounds{origin, origin, origin + kPanelPixelsX, origin + kPanelPixelsY};
  ASSERT_EQ(Draw(view.Get(), canvas.Dc(), bounds), S_OK);

  // The panel's background is button face; inside Label1 (75, 30 twips to the panel's right
  // edge, above Picture1) the title's text leaves pixels of another colour.
  const COLORREF background = GetSysColor(COLOR_BTNFACE);
  EXPECT_EQ(canvas.At(origin + 2, origin + kPanelPixelsY - 2), background);
  int text = 0;
  for (int y = origin + 2; y < origin + 32; ++y) {
    for (int x = origin + 5; x < origin + 120; ++x) text += canvas.At(x, y) != background;
  }
  EXPECT_GT(text, 100) << "no title drawn in Label1";

  // The contact lines are drawn in the highlight colour.
  int highlighted = 0;
  for (int y = origin + 94; y < origin + 126; ++y) {
    for (int x = origin + 8; x < origin + 200; ++x) {
      highlighted += canvas.At(x, y) == GetSysColor(COLOR_HIGHLIGHT);
    }
  }
  EXPECT_GT(highlighted, 20) << "no contact lines in the highlight colour";

  // Label1 reaches past the panel's right edge: it is cut there, like everything else.
  int outside = 0;
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const bool inside =
          x >= origin && x < origin + kPanelPixelsX && y >= origin && y < origin + kPanelPixelsY;
      if (!inside) outside += canvas.At(x, y) != kSentinel;
    }
  }
  EXPECT_EQ(outside, 0) << "pixels drawn outside the rectangle";
}

TEST(Draw, RefusesWhatItCannotDraw) {
  const auto view = Query<IViewObject2>(NewControl().Get(), IID_IViewObject2);
  ASSERT_TRUE(view);
  Canvas canvas(10, 10);
  const RECTL bounds{0, 0, 10, 10};
  EXPECT_EQ(Draw(view.Get(), canvas.Dc(), bounds, DVASPECT_ICON), DV_E_DVASPECT);
  EXPECT_EQ(Draw(view.Get(), nullptr, bounds), E_INVALIDARG);
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.Dc(), nullptr,
                       nullptr, nullptr, 0),
            E_INVALIDARG);
  SIZEL extent{};
  EXPECT_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &extent), S_OK);
  EXPECT_EQ(extent.cx, kExtentHimetricX);
  EXPECT_EQ(extent.cy, kExtentHimetricY);
}

}  // namespace
}  // namespace corvanta::testing
