// Scripts of method calls, one a line, as a script host writes them:
//
//   ' comments start with an apostrophe (or Rem)
//   Initialize
//   SetInstrument 0, "Violin"
//   PlayNote 0, 69, 0.5, 100
//   GetNote("A", 4)              parentheses around the arguments and a leading Call are allowed
//
//   ctrl.PlayNote 0, &H45, 0.5, 100   an object before the method, a hexadecimal literal
//
// Literals are numbers (42, -1, 0.5, 1e-3, &HFF) and double-quoted strings ("" is a quote). Each
// argument is converted to its parameter's type as the control's own conversions do.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/MethodTable.h"

namespace corvanta::host {

struct Literal {
  bool isString = false;
  // A number as written, or the string's text.
  std::string text;
};

struct Statement {
  int line = 0;
  // The call as written, without its comment.
  std::string text;
  std::string name;
  std::vector<Literal> arguments;
};

struct SyntaxError {
  int line = 0;
  std::string message;
};

struct Script {
  std::vector<Statement> statements;
  std::vector<SyntaxError> errors;
};

// What a file that is no script at all is ("a Standard MIDI File", "a WAV file", ...), told by
// its first bytes or a NUL in text that is no UTF-16; nullopt for what may be a script.
std::optional<std::string> NotAScript(std::string_view bytes);

// The script's bytes: UTF-8 (with or without its byte-order mark), or UTF-16 with its
// byte-order mark as Windows editors save it. A line that is no valid text in its encoding is a
// syntax error of that line.
Script ParseScript(std::string_view source);

// The conversions of a literal to the interface's types. A number that does not fit is the
// overflow error 6, a string that is no number where one is wanted is 13 "Type mismatch".
// Fractions become Integer and Long by rounding half to even, as the control's hosts convert.
Integer ToIntegerArgument(const Literal& literal);
Long ToLongArgument(const Literal& literal);
Double ToDoubleArgument(const Literal& literal);
String ToStringArgument(const Literal& literal);

// Whether text is a number literal, and its value.
std::optional<Double> ParseNumber(std::string_view text);

// Finds the method by name in the method table and calls it with the converted arguments.
// An unknown name is error 438, a wrong argument count 450, both run-time errors of the call.
MethodResult Call(CorvantaCtrl& control, const Statement& statement);

// A result as the host prints it: the number or the text; empty for none.
std::string FormatResult(const MethodResult& result);

}  // namespace corvanta::host
