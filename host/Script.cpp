// The script reader and the calls through the method table.
#include "host/Script.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ground/RuntimeError.h"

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

// Reads one line into statement; the message of the first fault otherwise.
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

  skip();
  if (!IsIdentifierStart(line[i])) return "expected the name of a method";
  statement.name = word();
  if (EqualsNoCase(statement.name, "Call")) {
    skip();
    if (atEnd() || !IsIdentifierStart(line[i])) return "expected the name of a method after Call";
    statement.name = word();
  }
  skip();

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
      } else {
        std::string number;
        if (line[i] == '-' || line[i] == '+') {
          number += line[i++];
          skip();
        }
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
    if (!closes()) return "expected )";
    ++i;
    skip();
  }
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

// Whether text is well-formed UTF-8: no stray or missing continuation bytes, no overlong form,
// no surrogate, nothing beyond U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int more = 0;
    char32_t value = 0, least = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      more = 1, value = byte & 0x1F, least = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      more = 2, value = byte & 0x0F, least = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      more = 3, value = byte & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(more) >= text.size()) return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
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

}  // namespace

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
  const std::string copy(text);
  // strtod reads a whole valid literal; beyond the double range it gives infinity.
  return std::strtod(copy.c_str(), nullptr);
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
