// The C++ library's throw helpers, as the module defines them. The library keeps all of them
// in one object, and the one that a container's length check calls brings with it the standard
// exceptions' string members: both of the library's string types and their exception classes,
// about a third of the module. Defined here, they throw as before, and the error boundary
// answers as before: an allocation that cannot be made is std::bad_alloc (E_OUTOFMEMORY), any
// other library error an exception that is neither that nor a RuntimeError (E_UNEXPECTED), with
// the library's own text as what().
//
// Only the helpers that the module's code calls are here. Should a new one be called, the
// library's object comes back with it, and the link fails on the helpers defined twice: define
// that one here too.
#include <exception>
#include <new>

namespace corvanta {
namespace {

class LibraryError final : public std::exception {
 public:
  // The library passes texts of static storage.
  explicit LibraryError(const char* text) noexcept : text_(text) {}
  const char* what() const noexcept override { return text_; }

 private:
  const char* text_;
};

}  // namespace
}  // namespace corvanta

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* text) { throw corvanta::LibraryError(text); }
void __throw_logic_error(const char* text) { throw corvanta::LibraryError(text); }
// The arguments of the format are dropped: what() is the format itself.
void __throw_out_of_range_fmt(const char* format, ...) { throw corvanta::LibraryError(format); }

}  // namespace std
