// The panel's table as the window and the drawing code read it.
#include <gtest/gtest.h>

#include <string>

#include "control/CorvantaCtrl.h"
#include "surface/PanelDescription.h"

namespace corvanta {
namespace {

// Both sides of a comparison become plain std::string, which gtest prints as text when a check
// fails and which SCOPED_TRACE also takes.
std::string Narrow(std::u16string_view text) { return ToUtf8(text); }

// The literals pin the table and the casts tie it to the shared constants, so changing either one
// alone fails.
TEST(PanelDescription, PanelHasTheSizeTheResizeHandlerPins) {
  EXPECT_EQ(Panel().width, 4065);
  EXPECT_EQ(Panel().height, 1965);
  EXPECT_EQ(static_cast<Single>(Panel().width), kPanelWidthTwips);
  EXPECT_EQ(static_cast<Single>(Panel().height), kPanelHeightTwips);
}

struct Expected {
  const char16_t* name;
  ControlKind kind;
  TwipsRect bounds;
  Integer tabIndex;
  bool visible;
};

// Rows are matched by position, so reordering the table fails even if its contents stay the same.
// Tab order is separate: the second row, Picture1, has index 0.
TEST(PanelDescription, ControlsInCreationOrderWithPlaceAndTabIndex) {
  const Expected expected[] = {
      {u"IList", ControlKind::ListBox, {2100, 960, 1215, 450}, 5, false},
      {u"Picture1", ControlKind::PictureBox, {1830, 480, 540, 540}, 0, true},
      {u"Label1", ControlKind::Label, {75, 30, 4215, 510}, 4, true},
      {u"Label2", ControlKind::Label, {120, 1170, 3885, 240}, 3, true},
      {u"Label3", ControlKind::Label, {120, 1410, 3885, 240}, 2, true},
      {u"Label4", ControlKind::Label, {120, 1650, 3885, 240}, 1, true},
  };
  const auto controls = Panel().controls;
  // Must stop the test on a mismatch, because the loop runs to controls.size() and would index
  // past the end of expected if the table had grown.
  ASSERT_EQ(controls.size(), std::size(expected));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlDescription& c = controls[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(Narrow(e.name));
    EXPECT_EQ(Narrow(c.name), Narrow(e.name));
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.bounds.left, e.bounds.left);
    EXPECT_EQ(c.bounds.top, e.bounds.top);
    EXPECT_EQ(c.bounds.width, e.bounds.width);
    EXPECT_EQ(c.bounds.height, e.bounds.height);
    EXPECT_EQ(c.tabIndex, e.tabIndex);
    EXPECT_EQ(c.visible, e.visible);
    // Compares addresses, not contents: FindControl has to return the very entry that
    // Panel().controls exposes. A copy, or an earlier entry of the same name, would fail.
    EXPECT_EQ(FindControl(e.name), &c);
  }
  EXPECT_EQ(FindControl(u"Label5"), nullptr);
}

TEST(PanelDescription, LabelsCarryCaptionsFontsAndColours) {
  const ControlDescription& title = *FindControl(u"Label1");
  EXPECT_EQ(Narrow(title.caption), "TALMIRE Corvanta");
  ASSERT_TRUE(title.font);
  EXPECT_EQ(Narrow(title.font->face), "Arial");
  EXPECT_EQ(title.font->points, 15.75);
  EXPECT_EQ(title.font->weight, 700);
  EXPECT_FALSE(title.font->italic);
  // Unset is different from black: a colour of 0 would still count as present and fail these three
  // checks' sense of "not given".
  EXPECT_FALSE(title.backColor);
  EXPECT_FALSE(title.foreColor);
  EXPECT_FALSE(title.transparent);

  const ControlDescription& version = *FindControl(u"Label2");
  // With start position 0, rfind can match only at the beginning, so 0 means the caption has this
  // prefix. The next check requires some text after it.
  EXPECT_EQ(Narrow(version.caption).rfind("version 1.00 by ", 0), 0u);
  EXPECT_GT(version.caption.size(), std::u16string_view(u"version 1.00 by ").size());
  EXPECT_FALSE(version.backColor);

  for (const char16_t* name : {u"Label2", u"Label3", u"Label4"}) {
    const ControlDescription& label = *FindControl(name);
    SCOPED_TRACE(Narrow(name));
    ASSERT_TRUE(label.font);
    EXPECT_EQ(Narrow(label.font->face), "Arial");
    EXPECT_EQ(label.font->points, 8.25);
    EXPECT_EQ(label.font->weight, 400);
    EXPECT_TRUE(label.font->italic);
  }
  for (const ControlDescription& control : Panel().controls) {
    if (control.font) {
      EXPECT_EQ(control.font->charset, 0) << Narrow(control.name);
    }
  }

  // The two contact lines: coloured like links, on a transparent background.
  for (const char16_t* name : {u"Label3", u"Label4"}) {
    const ControlDescription& link = *FindControl(name);
    SCOPED_TRACE(Narrow(name));
    EXPECT_TRUE(link.transparent);
    EXPECT_EQ(link.backColor, std::optional<OleColor>(0x00800000u));
    // The high byte 0x80 marks a system colour and the low byte is its index: 0x0D is 13, as
    // checked below. The background above is a plain colour.
    EXPECT_EQ(link.foreColor, std::optional<OleColor>(0x8000000Du));
    ASSERT_TRUE(link.foreColor);
    EXPECT_TRUE(IsSystemColor(*link.foreColor));
    EXPECT_EQ(SystemColorIndex(*link.foreColor), 13);  // COLOR_HIGHLIGHT
  }
  // Contacts point at reserved example domains only.
  EXPECT_NE(Narrow(FindControl(u"Label3")->caption).find(".example"), std::string::npos);
  EXPECT_NE(Narrow(FindControl(u"Label4")->caption).find(".example"), std::string::npos);
  EXPECT_NE(Narrow(FindControl(u"Label4")->caption).find('@'), std::string::npos);
}

TEST(PanelDescription, PictureBoxIsWhiteAndSizesItselfToItsPicture) {
  const ControlDescription& picture = *FindControl(u"Picture1");
  EXPECT_EQ(picture.backColor, std::optional<OleColor>(0x00FFFFFFu));
  EXPECT_TRUE(picture.autoSize);
  EXPECT_FALSE(FindControl(u"IList")->visible);
}

// An inch is 1440 twips or 2540 HIMETRIC units, so 15 twips give 15 * 2540 / 1440 = 26.46, rounded
// to 26.
TEST(PanelDescription, TwipsAndHimetricConvertRoundedToNearest) {
  struct Case {
    const char* name;
    Long twips;
    Long himetric;
  };
  const Case cases[] = {
      {"zero", 0, 0},
      {"one inch", 1440, 2540},
      {"panel width", 4065, 7170},      // 7170.21
      {"panel height", 1965, 3466},     // 3466.04
      {"one pixel at 96 dpi", 15, 26},  // 26.46
      {"negative", -1440, -2540},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsToHimetric(c.twips), c.himetric) << c.name;
  }
  // The panel's HIMETRIC extent comes back to its twips.
  EXPECT_EQ(HimetricToTwips(7170), 4065);
  // Rounding matters on the way back: 3466 * 1440 / 2540 is 1964.98, which truncation would turn
  // into 1964.
  EXPECT_EQ(HimetricToTwips(3466), 1965);
  // The result would be about 3.79 billion, beyond a 32-bit Long, so the conversion throws instead
  // of wrapping.
  EXPECT_THROW(TwipsToHimetric(INT32_MAX), RuntimeError);
}

}  // namespace
}  // namespace corvanta
