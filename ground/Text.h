// The control's text: String, its conversions to and from UTF-8, and case mapping.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvanta {

using String = std::u16string;

// One code point (below 0x110000, no surrogate) as UTF-8, appended to out.
void AppendUtf8(std::string& out, char32_t c);
// UTF-16 to UTF-8, for diagnostics and the console.
std::string ToUtf8(std::u16string_view text);

// UTF-8 read strictly: an overlong form, a surrogate, a code point beyond U+10FFFF, a stray or
// missing continuation byte is no UTF-8. Text from outside (arguments, scripts) is checked with
// these before it is used, so that no encoding trick reaches a name or a path.
bool IsUtf8(std::string_view text);
// The text as String; nullopt when it is no UTF-8.
std::optional<String> DecodeUtf8(std::string_view text);
// The same decoding for text known to be well-formed; whatever is not (each maximal invalid
// sequence) becomes U+FFFD, never a code point of its own.
String FromUtf8(std::string_view text);

// The platform's case mapping: letters mapped, every other code unit unchanged, length kept.
class TextCase {
 public:
  virtual String UpperCase(const String& text) = 0;
  virtual String LowerCase(const String& text) = 0;

 protected:
  ~TextCase() = default;
};

// Equal only for equal length and equal code units; embedded NULs are characters like any other.
inline bool TextEqual(const String& a, const String& b) { return a == b; }

// ASCII-only case mapping, the part every platform agrees on.
String AsciiUpperCase(const String& text);
String AsciiLowerCase(const String& text);

}  // namespace corvanta
