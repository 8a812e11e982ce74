// The registration table as data: what its rows expand to, the order its walkers rely on, and
// the one GUID formatter. The rows written to a real registry are checked under Wine.
#include <gtest/gtest.h>

#include <string>

#include "control/RegistryRows.h"
#include "ground/Identifiers.h"

namespace corvanta {
namespace {

std::string Narrow(const String& text) { return ToUtf8(text); }

TEST(RegistryRowsTest, GuidTextIsTheRegistryForm) {
  EXPECT_EQ(Narrow(GuidText(kClsidCorvantaCtrl)), "{533CFD8F-3373-44E2-9C71-4A676FBB87E2}");
  EXPECT_EQ(Narrow(GuidText(Guid{0x0000000A, 0x00B0, 0x0C00, {0, 0xD, 0xE0, 0, 0, 0, 0, 0xFF}})),
            "{0000000A-00B0-0C00-000D-E000000000FF}");
}

TEST(RegistryRowsTest, EveryFactIsFilledIn) {
  for (const auto width : {ModuleWidth::Bits32, ModuleWidth::Bits64}) {
    for (const auto& row : RegistrationRows()) {
      const std::string key = Narrow(Expand(row.key, width));
      const std::string text = Narrow(Expand(row.text, width, u"C:\\x\\Corvanta.ocx"));
      // A misspelt fact would leave its mark or expand to nothing, leaving an empty step.
      EXPECT_EQ(key.find('$'), std::string::npos) << key;
      EXPECT_EQ(text.find('$'), std::string::npos) << key << " = " << text;
      EXPECT_FALSE(key.empty() || key.back() == '\\' || key.find("\\\\") != std::string::npos)
          << key;
      EXPECT_TRUE(row.data == RegistryData::Value || row.text.empty()) << key;
    }
  }
  EXPECT_EQ(Narrow(Expand(u"CLSID\\$CLSID\\ToolboxBitmap32 $MODULE, $TOOLBOXBITMAP",
                          ModuleWidth::Bits32, u"C:\\x\\Corvanta.ocx")),
            "CLSID\\{533CFD8F-3373-44E2-9C71-4A676FBB87E2}\\ToolboxBitmap32 C:\\x\\Corvanta.ocx, "
            "30000");
}

// Registration creates each key before the keys below it and unregistration walks the rows
// backwards, removing a key once it is empty: a row above its own parent would break both.
TEST(RegistryRowsTest, EveryKeyComesAfterTheKeysItLiesIn) {
  const auto rows = RegistrationRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::u16string_view key = rows[i].key;
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      const std::u16string_view later = rows[j].key;
      const bool parent = key.size() > later.size() && key.substr(0, later.size()) == later &&
                          key[later.size()] == u'\\';
      EXPECT_FALSE(parent) << Narrow(String(later)) << " comes after " << Narrow(String(key));
    }
  }
}

TEST(RegistryRowsTest, OnlyTheTypeLibrarysModulePathDependsOnTheWidth) {
  const String own = Expand(TypeLibModuleRow().key, ModuleWidth::Bits32);
  EXPECT_EQ(Narrow(own), "TypeLib\\{5972F063-876F-4EFE-8E86-C6097B869BE1}\\9.0\\0\\win32");
  EXPECT_EQ(Narrow(Expand(TypeLibModuleRow().key, ModuleWidth::Bits64)),
            "TypeLib\\{5972F063-876F-4EFE-8E86-C6097B869BE1}\\9.0\\0\\win64");
  for (const auto& row : RegistrationRows()) {
    if (&row == &TypeLibModuleRow()) continue;
    EXPECT_EQ(Expand(row.key, ModuleWidth::Bits32), Expand(row.key, ModuleWidth::Bits64))
        << Narrow(String(row.key));
    EXPECT_FALSE(row.shared && row.text == u"$MODULE") << "a shared row names one width's module";
  }
}

}  // namespace
}  // namespace corvanta
