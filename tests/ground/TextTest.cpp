// The one UTF-8 decoder: what is UTF-8 and what is not, and the lenient form that replaces.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "ground/Text.h"

namespace corvanta {
namespace {

TEST(TextTest, StrictUtf8RefusesEveryIllFormedSequence) {
  struct {
    const char* name;
    std::string bytes;
    std::optional<String> decoded;  // none: no UTF-8
  } const cases[] = {
      {"empty", "", u""},
      {"ASCII with a NUL", std::string("a\0b", 3), String(u"a\0b", 3)},
      {"two bytes, lowest", "\xC2\x80", u"\u0080"},
      {"three bytes, lowest", "\xE0\xA0\x80", u"\u0800"},
      {"last before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first after the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"four bytes, lowest", "\xF0\x90\x80\x80", u"\U00010000"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"overlong NUL", "\xC0\x80", std::nullopt},
      {"overlong slash in two bytes", "\xC1\xAF", std::nullopt},
      {"overlong slash in three bytes", "\xE0\x80\xAF", std::nullopt},
      {"overlong in four bytes", "\xF0\x8F\xBF\xBF", std::nullopt},
      {"high surrogate", "\xED\xA0\x80", std::nullopt},
      {"low surrogate", "\xED\xBF\xBF", std::nullopt},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
      {"stray continuation", "a\x80", std::nullopt},
      {"Latin-1 e acute", "caf\xE9", std::nullopt},
      {"truncated at the end", "\xE2\x99", std::nullopt},
      {"lead followed by ASCII", "\xE2x\xAA", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeUtf8(c.bytes);
    EXPECT_EQ(IsUtf8(c.bytes), c.decoded.has_value());
    EXPECT_EQ(decoded, c.decoded);
    if (decoded) {
      EXPECT_EQ(ToUtf8(*decoded), c.bytes);
    }
  }
}

// Each broken sequence becomes one replacement character and the byte after it is read
// afresh, so no overlong form or surrogate ever comes out as a character of its own.
TEST(TextTest, LenientDecodingReplacesWhatIsNoUtf8) {
  struct {
    const char* name;
    std::string bytes;
    const char16_t* decoded;
  } const cases[] = {
      {"overlong NUL is two bad bytes, no NUL", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong slash is no slash", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate is no surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"a truncated sequence is one", "a\xE2\x99", u"a\uFFFD"},
      {"the byte after a broken sequence is read afresh", "\xE2x", u"\uFFFDx"},
      {"Latin-1 between ASCII",
       "a\xFF"
       "b",
       u"a\uFFFDb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FromUtf8(c.bytes), c.decoded);
  }
}

// Swept: every code point round-trips, and among all strings of up to three bytes (the first
// beyond ASCII) the decoder takes exactly those that are code points' shortest encodings, one
// after the other.
TEST(TextTest, StrictUtf8TakesExactlyTheShortestEncodings) {
  std::unordered_set<std::string> single;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string bytes;
    AppendUtf8(bytes, c);
    String expected;
    if (c >= 0x10000) {
      expected = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                  static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    } else {
      expected = String(1, static_cast<char16_t>(c));
    }
    ASSERT_EQ(DecodeUtf8(bytes), expected) << "U+" << std::hex << static_cast<unsigned>(c);
    if (bytes.size() <= 3) single.insert(bytes);
  }
  const std::function<bool(std::string_view)> valid = [&](std::string_view bytes) {
    if (bytes.empty()) return true;
    for (std::size_t n = 1; n <= bytes.size(); ++n) {
      if (single.count(std::string(bytes.substr(0, n))) && valid(bytes.substr(n))) return true;
    }
    return false;
  };
  std::size_t taken = 0;
  for (unsigned first = 0x80; first < 0x100; ++first) {
    for (unsigned second = 0; second < 0x100; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      ASSERT_EQ(IsUtf8(two), valid(two)) << std::hex << first << " " << second;
      for (unsigned third = 0; third < 0x100; ++third) {
        const std::string three = two + static_cast<char>(third);
        const bool isUtf8 = IsUtf8(three);
        ASSERT_EQ(isUtf8, valid(three)) << std::hex << first << " " << second << " " << third;
        taken += isUtf8;
      }
    }
  }
  // The three-byte forms (0xE0 leads and after) and a two-byte form before ASCII.
  EXPECT_GT(taken, 60000u);
}

}  // namespace
}  // namespace corvanta
