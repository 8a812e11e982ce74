// The module's terminate handler.
//
// No exception ever leaves the module's entry points, so std::terminate is only reached by a
// fault of our own. libstdc++'s default handler prints the exception's demangled type name,
// and its demangler and formatted output make up a fifth of the module; this one only aborts,
// which is what the default handler does after printing.
#include <cstdlib>

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { std::abort(); }

}  // namespace __gnu_cxx
