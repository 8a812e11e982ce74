// The script reader and the calls through the method table.
#include "host/Script.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ground/RuntimeError.h"
#include "ground/Text.h"

namespace corvanta::host {
namespace {

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A VBScript hexadecimal literal (&H1F) as the decimal text of its value: up to four digits
// an Integer, up to eight a Long, each in two's complement as VBScript reads them (&HFFFF is
// -1); a trailing & makes four digits a Long. Nullopt for what is none.
std::optional<std::string> HexadecimalValue(std::string_view digits, bool asLong) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (digits.size() <= 4 && !asLong) {
    return std::to_string(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
  }
  return std::to_string(static_cast<std::int32_t>(value));
}

// Reads one line into statement; the message of the first fault otherwise. The forms of
// VBScript that these scripts do not have are named, with what to write instead.
std::optional<std::string> ParseLine(std::string_view line, Statement& statement) {
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < line.size() && IsSpace(line[i])) ++i;
  };
  const auto atEnd = [&] { return i >= line.size() || line[i] == '\''; };
  const auto word = [&] {
    const std::size_t start = i;
    while (i < line.size() && IsIdentifierChar(line[i])) ++i;
    return std::string(line.substr(start, i - start));
  };
  const auto at = [&](char c) { return i < line.size() && line[i] == c; };
  const std::string kOneALine = "':' puts two statements on one line: write one call a line";

  skip();
  if (!IsIdentifierStart(line[i])) return "expected the name of a method";
  statement.name = word();
  if (EqualsNoCase(statement.name, "Dim") || EqualsNoCase(statement.name, "Const")) {
    return statement.name +
           " declares a name, and scripts have no variables: write the values "
           "into the calls";
  }
  if (EqualsNoCase(statement.name, "Set")) {
    return "Set assigns an object: the command makes the control itself; leave the line out and "
           "call the methods by name";
  }
  if (EqualsNoCase(statement.name, "Call")) {
    skip();
    if (atEnd() || !IsIdentifierStart(line[i])) return "expected the name of a method after Call";
    statement.name = word();
  }
  // An object before the method, as a script host writes it (ctrl.PlayNote): the control is
  // the only object, so the prefix names it.
  while (at('.') && i + 1 < line.size() && IsIdentifierStart(line[i + 1])) {
    ++i;
    statement.name = word();
  }
  skip();
  if (at('=')) {
    return "an assignment to " + statement.name +
           ": scripts have no variables; write the value into the call that uses it";
  }
  if (at(':')) return kOneALine;

  bool parenthesised = false;
  if (!atEnd() && line[i] == '(') {
    parenthesised = true;
    ++i;
    skip();
  }
  const auto closes = [&] { return parenthesised && i < line.size() && line[i] == ')'; };

  if (!atEnd() && !closes()) {
    for (;;) {
      skip();
      Literal literal;
      if (atEnd() || line[i] == ',' || line[i] == ')') return "expected a number or a string";
      if (line[i] == '"') {
        literal.isString = true;
        ++i;
        for (;;) {
          if (i >= line.size()) return "unterminated string";
          if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
              literal.text += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          literal.text += line[i++];
        }
      } else if (IsIdentifierStart(line[i])) {
        // A name where a value belongs: a function's result or a variable.
        const std::string name = word();
        skip();
        if (at('(')) {
          return "a call inside a call (" + name +
                 "(...)) is not supported: write its value, which a line of its own prints (" +
                 name + " ...)";
        }
        if (at('.')) return "an object's member (" + name + ".) cannot be an argument";
        return name +
               " is a variable, and scripts have none: write its value (a number or a "
               "\"string\")";
      } else {
        std::string number;
        if (line[i] == '-' || line[i] == '+') {
          number += line[i++];
          skip();
        }
        if (i + 1 < line.size() && line[i] == '&' && (line[i + 1] == 'H' || line[i + 1] == 'h')) {
          const std::size_t start = i;
          i += 2;
          while (i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i]))) ++i;
          const bool asLong = at('&');
          const auto value = HexadecimalValue(line.substr(start + 2, i - start - 2), asLong);
          if (asLong) ++i;
          if (!value || (i < line.size() && IsIdentifierChar(line[i]))) {
            return "not a hexadecimal number: " +
                   std::string(line.substr(start, std::max(i, start + 2) - start)) +
                   " (write &H and one to eight hexadecimal digits)";
          }
          // A sign before it applies to the value, as it does in VBScript.
          literal.text =
              number == "-" ? (value->front() == '-' ? value->substr(1) : "-" + *value) : *value;
          number.clear();
        } else {
          while (i < line.size() &&
                 (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '.' ||
                  ((line[i] == '-' || line[i] == '+') && !number.empty() &&
                   (number.back() == 'e' || number.back() == 'E')))) {
            number += line[i++];
          }
          if (!ParseNumber(number)) {
            return number.empty() ? "expected a number or a string" : "not a number: " + number;
          }
          literal.text = number;
        }
      }
      statement.arguments.push_back(std::move(literal));
      skip();
      if (!atEnd() && line[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
  }
  if (parenthesised) {
    if (at(':')) return kOneALine;
    if (!closes()) return "expected )";
    ++i;
    skip();
  }
  if (at(':')) return kOneALine;
  if (!atEnd()) return "unexpected text: " + std::string(line.substr(i));
  std::size_t end = i;
  while (end > 0 && IsSpace(line[end - 1])) --end;
  statement.text = std::string(line.substr(0, end));
  return std::nullopt;
}

Double NumberOrMismatch(const Literal& literal) {
  std::string_view text = literal.text;
  if (literal.isString) {
    // A string where a number is wanted is read as one, spaces around it allowed.
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  }
  const auto value = ParseNumber(text);
  if (!value) throw RuntimeError(13, u"Type mismatch");
  if (std::isinf(*value)) throw RuntimeError::Overflow();
  return *value;
}

// Rounds half to even and checks the range, as the host's conversions to Integer and Long do.
Double RoundedInRange(Double value, Double low, Double high) {
  const Double rounded = std::nearbyint(value);
  if (!(rounded >= low && rounded <= high)) throw RuntimeError::Overflow();
  return rounded;
}

// UTF-16 after its byte-order mark, as UTF-8. A code unit that cannot be decoded (an unpaired
// surrogate, an odd last byte) becomes a byte no UTF-8 holds, so its line is reported.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  const auto unit = [&](std::size_t at) {
    const auto a = static_cast<unsigned char>(bytes[at]);
    const auto b = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      out += '\xFF';
    } else {
      AppendUtf8(out, c);
    }
  }
  if (i < bytes.size()) out += '\xFF';
  return out;
}

// The power of ten of a well-formed literal's leading digit, plus one: above 0 for a number of
// magnitude 1 or more. Only the sign matters, to tell an overflow from an underflow.
long DecimalOrder(std::string_view digits) {
  long order = 0;
  std::size_t i = 0;
  bool seen = false;
  for (; i < digits.size() && digits[i] != '.' && digits[i] != 'e' && digits[i] != 'E'; ++i) {
    seen = seen || digits[i] != '0';
    if (seen) ++order;
  }
  if (!seen && i < digits.size() && digits[i] == '.') {
    for (++i; i < digits.size() && digits[i] == '0'; ++i) --order;
  }
  const auto exponent = digits.find_first_of("eE");
  if (exponent != std::string_view::npos) {
    long power = 0;
    std::string_view text = digits.substr(exponent + 1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), power);
    // An exponent beyond a long is far beyond either end of the range.
    constexpr long kFar = 1L << 40;
    if (error == std::errc::result_out_of_range) power = text.front() == '-' ? -kFar : kFar;
    order += power;
  }
  return order;
}

}  // namespace

std::optional<std::string> NotAScript(std::string_view bytes) {
  const auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts("MThd")) return "a Standard MIDI File";
  if (starts("RIFF") && starts("WAVE", 8)) return "a WAV file";
  if (starts("RIFF") && starts("sfbk", 8)) return "a SoundFont";
  if (starts("\xFF\xFE") || starts("\xFE\xFF")) return std::nullopt;
  if (bytes.find('\0') != std::string_view::npos) return "a binary file";
  return std::nullopt;
}

Script ParseScript(std::string_view bytes) {
  Script script;
  std::string decoded;
  std::string_view source = bytes;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    source.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    decoded = FromUtf16(bytes.substr(2), bytes[0] == '\xFE');
    source = decoded;
  }
  int number = 0;
  while (!source.empty() || number == 0) {
    const std::size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsUtf8(line)) {
      script.errors.push_back({number, "not UTF-8 text (save the script as UTF-8 or UTF-16)"});
      continue;
    }

    std::size_t first = 0;
    while (first < line.size() && IsSpace(line[first])) ++first;
    line.remove_prefix(first);
    if (line.empty() || line.front() == '\'') continue;
    if (line.size() >= 3 && EqualsNoCase(line.substr(0, 3), "Rem") &&
        (line.size() == 3 || IsSpace(line[3]))) {
      continue;
    }
    Statement statement;
    statement.line = number;
    if (auto error = ParseLine(line, statement)) {
      script.errors.push_back({number, *error});
    } else {
      script.statements.push_back(std::move(statement));
    }
  }
  return script;
}

std::optional<Double> ParseNumber(std::string_view text) {
  // [sign] digits [. digits] | [sign] . digits, then an optional exponent.
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // from_chars reads without a locale, so a script reads the same under any LC_NUMERIC.
  std::string_view magnitude = text;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) magnitude.remove_prefix(1);
  Double value = 0;
  const auto [end, error] =
      std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Beyond the range of a Double: infinity (the conversions' overflow) or, below it, zero.
    value = DecimalOrder(magnitude) > 0 ? std::numeric_limits<Double>::infinity() : 0.0;
  } else if (error != std::errc() || end != magnitude.data() + magnitude.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

Integer ToIntegerArgument(const Literal& literal) {
  return static_cast<Integer>(RoundedInRange(NumberOrMismatch(literal), -32768, 32767));
}

Long ToLongArgument(const Literal& literal) {
  return static_cast<Long>(RoundedInRange(NumberOrMismatch(literal), -2147483648.0, 2147483647.0));
}

Double ToDoubleArgument(const Literal& literal) { return NumberOrMismatch(literal); }

String ToStringArgument(const Literal& literal) { return FromUtf8(literal.text); }

MethodResult Call(CorvantaCtrl& control, const Statement& statement) {
  const MethodInfo* method = FindMethod(FromUtf8(statement.name));
  if (method == nullptr) {
    throw RuntimeError(
        438, u"Object doesn't support this property or method: " + FromUtf8(statement.name));
  }
  if (statement.arguments.size() != method->parameters.size()) {
    throw RuntimeError(
        450, u"Wrong number of arguments or invalid property assignment: " + String(method->name));
  }
  // The values live here for the length of the call; the method reads them by reference.
  const std::size_t count = method->parameters.size();
  std::vector<Integer> integers(count);
  std::vector<Long> longs(count);
  std::vector<Double> doubles(count);
  std::vector<String> strings(count);
  std::vector<ArgumentRef> arguments;
  for (std::size_t k = 0; k < count; ++k) {
    const Literal& literal = statement.arguments[k];
    switch (method->parameters[k].type) {
      case ValueType::Integer:
        integers[k] = ToIntegerArgument(literal);
        arguments.emplace_back(&integers[k]);
        break;
      case ValueType::Long:
        longs[k] = ToLongArgument(literal);
        arguments.emplace_back(&longs[k]);
        break;
      case ValueType::Double:
        doubles[k] = ToDoubleArgument(literal);
        arguments.emplace_back(&doubles[k]);
        break;
      case ValueType::String:
        strings[k] = ToStringArgument(literal);
        arguments.emplace_back(&strings[k]);
        break;
    }
  }
  return method->call(control, arguments);
}

std::string FormatResult(const MethodResult& result) {
  if (const auto* value = std::get_if<Integer>(&result)) return std::to_string(*value);
  if (const auto* text = std::get_if<String>(&result)) return ToUtf8(*text);
  return {};
}

}  // namespace corvanta::host
