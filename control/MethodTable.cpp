// The method table and its call thunks.
#include "control/MethodTable.h"

namespace corvanta {
namespace {

// The table's rows hold spans over these arrays, so the arrays must outlive it. An entry's
// position and type must agree with the index and type its thunk gives to Arg.
constexpr ParameterInfo kIndex[] = {{u"Index", ValueType::Integer}};
constexpr ParameterInfo kPlayNote[] = {{u"Channel", ValueType::Integer},
                                       {u"Pitch", ValueType::Integer},
                                       {u"Length", ValueType::Double},
                                       {u"Volume", ValueType::Integer}};
constexpr ParameterInfo kSetInstrument[] = {{u"Channel", ValueType::Integer},
                                            {u"Instrument", ValueType::String}};
constexpr ParameterInfo kSetPan[] = {{u"Channel", ValueType::Integer},
                                     {u"Panning", ValueType::Long}};
constexpr ParameterInfo kGetNote[] = {{u"Note", ValueType::String},
                                      {u"Octave", ValueType::Integer}};

// Reads one argument in place, without a copy. The index is not range-checked here, so a thunk
// calls CheckCount first.
template <typename T>
const T& Arg(std::span<const ArgumentRef> arguments, std::size_t index) {
  const auto* held = std::get_if<const T*>(&arguments[index]);
  // get_if gives null when the variant holds another type; the second test catches a null pointer
  // of the right type. Nothing is converted: a Long where an Integer is read throws.
  if (held == nullptr || *held == nullptr) throw ArgumentMismatch();
  return **held;
}

// Demands the exact count: three arguments for PlayNote throw, and so do five.
void CheckCount(std::span<const ArgumentRef> arguments, std::size_t count) {
  if (arguments.size() != count) throw ArgumentMismatch();
}

}  // namespace

// One row a method: name, member identifier, parameters, result, call.
// clang-format off
const std::array<MethodInfo, 8> kMethodTable = {{
    {u"DeActivate", 0x60030001, {}, ResultType::None,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 0);
       c.DeActivate();
       // An empty MethodResult holds std::monostate, its first alternative, which pairs with
       // ResultType::None in the row.
       return {};
     }},
    {u"GetInstrument", 0x60030002, kIndex, ResultType::String,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 1);
       return c.GetInstrument(Arg<Integer>(a, 0));
     }},
    {u"GetInstrumentCount", 0x60030003, {}, ResultType::Integer,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 0);
       return c.GetInstrumentCount();
     }},
    {u"Initialize", 0x60030004, {}, ResultType::None,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 0);
       c.Initialize();
       return {};
     }},
    {u"PlayNote", 0x60030006, kPlayNote, ResultType::None,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 4);
       // C++ leaves the order of these reads open, but all four finish before PlayNote is entered,
       // so a mismatch in one throws with no note begun.
       c.PlayNote(Arg<Integer>(a, 0), Arg<Integer>(a, 1), Arg<Double>(a, 2), Arg<Integer>(a, 3));
       return {};
     }},
    {u"SetInstrument", 0x60030008, kSetInstrument, ResultType::None,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 2);
       c.SetInstrument(Arg<Integer>(a, 0), Arg<String>(a, 1));
       return {};
     }},
    {u"SetPan", 0x60030009, kSetPan, ResultType::None,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 2);
       c.SetPan(Arg<Integer>(a, 0), Arg<Long>(a, 1));
       return {};
     }},
    {u"GetNote", 0x6003000B, kGetNote, ResultType::Integer,
     [](CorvantaCtrl& c, std::span<const ArgumentRef> a) -> MethodResult {
       CheckCount(a, 2);
       return c.GetNote(Arg<String>(a, 0), Arg<Integer>(a, 1));
     }},
}};
// clang-format on

const MethodInfo* FindMethod(Long memberId) {
  // The identifiers have gaps, 0x60030004 being followed by 0x60030006, so the row is searched
  // for, not computed. The pointer returned leads into the table itself.
  for (const auto& method : kMethodTable) {
    if (method.memberId == memberId) return &method;
  }
  return nullptr;
}

const MethodInfo* FindMethod(std::u16string_view name) {
  const auto fold = [](char16_t c) {
    // Only a to z move: u'n' (0x6E) becomes 0x4E, u'N'.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
  };
  for (const auto& method : kMethodTable) {
    // Equal lengths keep the index below in range for both names and stop GetInstrument from
    // matching the start of GetInstrumentCount.
    if (method.name.size() != name.size()) continue;
    bool equal = true;
    for (std::size_t i = 0; i < name.size() && equal; ++i) {
      equal = fold(method.name[i]) == fold(name[i]);
    }
    if (equal) return &method;
  }
  return nullptr;
}

std::u16string_view ToString(ValueType type) {
  switch (type) {
    case ValueType::Integer: return u"Integer";
    case ValueType::Long: return u"Long";
    case ValueType::Double: return u"Double";
    case ValueType::String: return u"String";
  }
  // Reached only by a value that is none of the enumerators.
  return u"?";
}

}  // namespace corvanta
