// The command's warnings, from the catalogue's and the note names' own look-ups.
#include "host/Warnings.h"

#include "catalogue/Catalogue.h"
#include "catalogue/ListControl.h"
#include "control/MethodTable.h"
#include "notes/NoteNames.h"

namespace corvanta::host {

// Turns the control's quiet fallbacks into warning texts: each check answers nothing for an
// expected value and a sentence for a surprising one. Of looks a statement up in the method table
// and picks the check for an argument by its parameter's name, while FirstCallWithOutputClosed
// walks a script in order and tracks whether the output would be open. The name checks share one
// runtime for case mapping, and no statement is performed here.
CallWarnings::CallWarnings(std::ostream& err) : runtime_(err) {}

std::optional<std::string> CallWarnings::Instrument(const std::string& name) {
  // Filled before the look-up and before List(0) is read, since both need its entries.
  StringList catalogue;
  FillCatalogue(catalogue);
  const String text = FromUtf8(name);
  // Program 0 is also what a name that matches none selects.
  if (FindProgram(catalogue, runtime_, text) != 0 ||
      TextEqual(runtime_.LowerCase(catalogue.List(0)), runtime_.LowerCase(text))) {
    return std::nullopt;
  }
  return "\"" + name + "\" is not in the catalogue; the control selects program 0";
}

std::optional<std::string> CallWarnings::NoteName(const std::string& name) {
  // The upper-cased text serves both tests below; the warning keeps the name as typed. "h" becomes
  // "H", gets 0, differs from the first entry and is warned of.
  const String upper = runtime_.UpperCase(FromUtf8(name));
  // Semitone 0 is also what a name that matches none counts as.
  if (SemitoneIndex(upper) != 0 || TextEqual(upper, String(kNoteNames[0].name))) {
    return std::nullopt;
  }
  return name + " is no note name the control knows; it counts as C";
}

std::optional<std::string> CallWarnings::Range(const std::string& what, long value, long high) {
  // Both ends are allowed: with high 127, the values 0 and 127 pass, while -1 and 128 are warned
  // of.
  if (value >= 0 && value <= high) return std::nullopt;
  return what + " is outside 0.." + std::to_string(high) +
         "; the control wraps it into another message or the synthesizer drops it";
}

std::optional<long> CallWarnings::MidiHigh(std::u16string_view parameter) {
  if (parameter == u"Channel") return 15;
  if (parameter == u"Pitch" || parameter == u"Volume" || parameter == u"Panning") return 127;
  return std::nullopt;
}

std::vector<std::string> CallWarnings::Of(const Statement& statement) {
  std::vector<std::string> warnings;
  const MethodInfo* method = FindMethod(FromUtf8(statement.name));
  // An unknown method or a wrong count is the call's own error.
  if (method == nullptr || method->parameters.size() != statement.arguments.size()) {
    // Equal counts also keep parameters[k] in range in the loop below.
    return warnings;
  }
  for (std::size_t k = 0; k < statement.arguments.size(); ++k) {
    const ParameterInfo& parameter = method->parameters[k];
    const Literal& literal = statement.arguments[k];
    std::optional<std::string> warning;
    // Caught per argument, so one that fails to convert loses only its own warning and the later
    // ones are still checked.
    try {
      if (parameter.name == u"Instrument") {
        warning = Instrument(ToUtf8(ToStringArgument(literal)));
      } else if (parameter.name == u"Note") {
        warning = NoteName(ToUtf8(ToStringArgument(literal)));
      } else if (const auto high = MidiHigh(parameter.name)) {
        // Converted by the declared type, so the check and the text use the converted number, not
        // the literal as written.
        const long value = parameter.type == ValueType::Long ? ToLongArgument(literal)
                                                             : ToIntegerArgument(literal);
        warning = Range(ToUtf8(parameter.name) + " " + std::to_string(value), value, *high);
      }
    } catch (const RuntimeError&) {
      // Overflow or a type mismatch: the run reports it at the call.
    }
    if (warning) warnings.push_back(std::move(*warning));
  }
  return warnings;
}

bool SendsMessages(std::u16string_view method) {
  const MethodInfo* info = FindMethod(method);
  if (info == nullptr) return false;
  // Compares the table's own spelling, not the caller's.
  return info->name == u"PlayNote" || info->name == u"SetInstrument" || info->name == u"SetPan";
}

std::string ClosedOutputWarning(const std::string& method, ClosedBy why) {
  switch (why) {
    case ClosedBy::NoInitialize:
      return method +
             " before Initialize sounds nothing: the MIDI output is not open until "
             "Initialize";
    case ClosedBy::DeActivate:
      return method +
             " after DeActivate sounds nothing: the MIDI output is not open until "
             "Initialize";
    case ClosedBy::FailedOpen: break;
  }
  return method + " sounds nothing: the MIDI output did not open at Initialize";
}

std::optional<ClosedOutputCall> FirstCallWithOutputClosed(const Script& script) {
  // deactivated is never reset, because it is read only while open is false. Initialize,
  // DeActivate, PlayNote gives the DeActivate warning at the third call; PlayNote alone gives
  // NoInitialize.
  bool open = false, deactivated = false;
  for (const auto& statement : script.statements) {
    const MethodInfo* method = FindMethod(FromUtf8(statement.name));
    if (method == nullptr) continue;
    if (method->name == u"Initialize") {
      // Counts as open from the text alone; whether the port really opens is known only in a run,
      // so FailedOpen is never chosen here.
      open = true;
    } else if (method->name == u"DeActivate") {
      open = false;
      deactivated = true;
    } else if (!open && SendsMessages(method->name)) {
      return ClosedOutputCall{
          statement.line,
          ClosedOutputWarning(ToUtf8(method->name),
                              deactivated ? ClosedBy::DeActivate : ClosedBy::NoInitialize)};
    }
  }
  return std::nullopt;
}

}  // namespace corvanta::host
