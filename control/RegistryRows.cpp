// The registration table and the filling in of its facts.
#include "control/RegistryRows.h"

#include <array>
#include <cstdint>

#include "ground/Identifiers.h"

namespace corvanta {
namespace {

using enum RegistryData;
constexpr bool kShared = true;

// clang-format off
constexpr std::array kRows = {
    // The type library, for locale 0; of its keys only the module's path is kept per width.
    // Written from here rather than by RegisterTypeLib, which files the library under the locale
    // of its header (0x0409), and so that unregistration removes exactly what was written.
    RegistryRow{u"TypeLib\\$LIBID", u"", KeyOnly, u"", kShared},
    RegistryRow{u"TypeLib\\$LIBID\\$VERSION", u"", Value, u"$LIBNAME", kShared},
    RegistryRow{u"TypeLib\\$LIBID\\$VERSION\\0", u"", KeyOnly, u"", kShared},
    RegistryRow{u"TypeLib\\$LIBID\\$VERSION\\0\\$PLATFORM", u"", Value, u"$MODULE"},
    // LIBFLAG_FCONTROL
    RegistryRow{u"TypeLib\\$LIBID\\$VERSION\\FLAGS", u"", Value, u"2", kShared},
    RegistryRow{u"TypeLib\\$LIBID\\$VERSION\\HELPDIR", u"", Value, u"", kShared},
    // The entries type library registration makes for each interface. The marshalers: OLE
    // automation's interface proxy for the dual interface (its vtable is marshalled from the
    // type library), the dispatch proxy for the event dispinterface, reached through IDispatch.
    RegistryRow{u"Interface\\$IID", u"", Value, u"$INTERFACE"},
    RegistryRow{u"Interface\\$IID\\ProxyStubClsid", u"", Value,
                u"{00020424-0000-0000-C000-000000000046}"},
    RegistryRow{u"Interface\\$IID\\ProxyStubClsid32", u"", Value,
                u"{00020424-0000-0000-C000-000000000046}"},
    RegistryRow{u"Interface\\$IID\\TypeLib", u"", Value, u"$LIBID"},
    RegistryRow{u"Interface\\$IID\\TypeLib", u"Version", Value, u"$VERSION"},
    RegistryRow{u"Interface\\$EVENTSIID", u"", Value, u"$EVENTINTERFACE"},
    RegistryRow{u"Interface\\$EVENTSIID\\ProxyStubClsid", u"", Value,
                u"{00020420-0000-0000-C000-000000000046}"},
    RegistryRow{u"Interface\\$EVENTSIID\\ProxyStubClsid32", u"", Value,
                u"{00020420-0000-0000-C000-000000000046}"},
    RegistryRow{u"Interface\\$EVENTSIID\\TypeLib", u"", Value, u"$LIBID"},
    RegistryRow{u"Interface\\$EVENTSIID\\TypeLib", u"Version", Value, u"$VERSION"},
    // The class. It has no description: the ProgID names it wherever a description would show.
    RegistryRow{u"$PROGID", u"", Value, u"$PROGID", kShared},
    RegistryRow{u"$PROGID\\CLSID", u"", Value, u"$CLSID", kShared},
    RegistryRow{u"CLSID\\$CLSID", u"", Value, u"$PROGID"},
    RegistryRow{u"CLSID\\$CLSID\\ProgID", u"", Value, u"$PROGID"},
    RegistryRow{u"CLSID\\$CLSID\\InprocServer32", u"", Value, u"$MODULE"},
    RegistryRow{u"CLSID\\$CLSID\\InprocServer32", u"ThreadingModel", Value, u"Apartment"},
    RegistryRow{u"CLSID\\$CLSID\\Control", u"", KeyOnly, u""},
    // The component categories: a control, as designers list them (CATID_Control), and safe for
    // initialization from a document (CATID_SafeForInitializing). Not safe for scripting: see
    // SafetyPart.h.
    RegistryRow{u"CLSID\\$CLSID\\Implemented Categories", u"", KeyOnly, u""},
    RegistryRow{u"CLSID\\$CLSID\\Implemented Categories\\{40FC6ED4-2438-11CF-A3DB-080036F12502}",
                u"", KeyOnly, u""},
    RegistryRow{u"CLSID\\$CLSID\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}",
                u"", KeyOnly, u""},
    // The misc status: 0 for every aspect but the content's.
    RegistryRow{u"CLSID\\$CLSID\\MiscStatus", u"", Value, u"0"},
    RegistryRow{u"CLSID\\$CLSID\\MiscStatus\\1", u"", Value, u"$MISCSTATUS"},
    RegistryRow{u"CLSID\\$CLSID\\ToolboxBitmap32", u"", Value, u"$MODULE, $TOOLBOXBITMAP"},
    RegistryRow{u"CLSID\\$CLSID\\TypeLib", u"", Value, u"$LIBID"},
    RegistryRow{u"CLSID\\$CLSID\\Version", u"", Value, u"$VERSION"},
};
// clang-format on

constexpr std::size_t kTypeLibModuleRow = 3;
static_assert(kRows[kTypeLibModuleRow].text == u"$MODULE");

String Decimal(std::uint32_t value) {
  String digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

String Fact(std::u16string_view name, ModuleWidth width, std::u16string_view modulePath) {
  if (name == u"LIBID") return GuidText(kLibId);
  if (name == u"CLSID") return GuidText(kClsidCorvantaCtrl);
  if (name == u"IID") return GuidText(kIidCorvantaCtrl);
  if (name == u"EVENTSIID") return GuidText(kIidCorvantaCtrlEvents);
  if (name == u"VERSION")
    return Decimal(kLibraryMajorVersion) + u"." + Decimal(kLibraryMinorVersion);
  if (name == u"PROGID") return String(kProgId);
  if (name == u"LIBNAME") return String(kLibraryHelpString);
  if (name == u"INTERFACE") return String(kInterfaceName);
  if (name == u"EVENTINTERFACE") return String(kEventInterfaceName);
  if (name == u"MISCSTATUS") return Decimal(kMiscStatus);
  if (name == u"TOOLBOXBITMAP") return Decimal(static_cast<std::uint32_t>(kToolboxBitmapId));
  if (name == u"PLATFORM") return width == ModuleWidth::Bits64 ? u"win64" : u"win32";
  if (name == u"MODULE") return String(modulePath);
  return String();
}

bool NameUnit(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'); }

}  // namespace

std::span<const RegistryRow> RegistrationRows() { return kRows; }

const RegistryRow& TypeLibModuleRow() { return kRows[kTypeLibModuleRow]; }

String Expand(std::u16string_view text, ModuleWidth width, std::u16string_view modulePath) {
  String out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != u'$') {
      out += text[i++];
      continue;
    }
    std::size_t end = i + 1;
    while (end < text.size() && NameUnit(text[end])) ++end;
    out += Fact(text.substr(i + 1, end - i - 1), width, modulePath);
    i = end;
  }
  return out;
}

const RegistryRow* FindRow(std::u16string_view key, std::u16string_view valueName) {
  for (const auto& row : kRows) {
    if (row.key == key && row.valueName == valueName) return &row;
  }
  return nullptr;
}

}  // namespace corvanta
