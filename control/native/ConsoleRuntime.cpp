// The jobs the native runtimes share.
#include "control/native/ConsoleRuntime.h"

#include <locale.h>

#include <cwctype>
#include <ostream>

namespace corvanta {
namespace {

// The C library's Unicode tables, independent of the process's own locale; null where the
// C.UTF-8 locale is missing, and then only ASCII letters are mapped.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Maps each code unit on its own, so the length of the text never changes; surrogate halves
// and mappings outside the 16-bit range are left as they are.
template <typename Map>
String MapCodeUnits(const String& text, Map map) {
  String out(text);
  for (auto& c : out) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const wint_t mapped = map(static_cast<wint_t>(c));
    if (mapped < 0x10000 && !(mapped >= 0xD800 && mapped < 0xE000)) {
      c = static_cast<char16_t>(mapped);
    }
  }
  return out;
}

// ASCII is mapped inline: the catalogue look-up lower-cases every name on every call.
wint_t Upper(wint_t c) {
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? c - L'a' + L'A' : c;
  if (const locale_t locale = Utf8Locale()) return towupper_l(c, locale);
  return c;
}

wint_t Lower(wint_t c) {
  if (c < 0x80) return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
  if (const locale_t locale = Utf8Locale()) return towlower_l(c, locale);
  return c;
}

}  // namespace

void ConsoleRuntime::MessageBox(const String& text, const String& title, Long /*style*/) {
  // No one can close a box on a console: it is shown and taken as closed at once.
  messages_ << ToUtf8(title) << ": " << ToUtf8(text) << std::endl;
}

String ConsoleRuntime::UpperCase(const String& text) { return MapCodeUnits(text, Upper); }

String ConsoleRuntime::LowerCase(const String& text) { return MapCodeUnits(text, Lower); }

}  // namespace corvanta
