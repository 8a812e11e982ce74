// The COM plumbing written once: QueryInterface tables, reference counting, the module's usage
// count and the class factory, as small templates.
//
// An object is ComObject<Derived, Parts...>. Each part is a class that implements one or more
// interfaces and names them in its QueryTable; the object answers QueryInterface from the tables
// of its parts, in order, and the first interface of the first part is its IUnknown identity.
#pragma once

#include <atomic>
#include <new>
#include <tuple>
#include <utility>

#include "ground/windows/ComError.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {

// The IID of an interface: __uuidof for the platform's interfaces, specialised for our own.
template <typename I>
struct InterfaceId {
  static const IID& Get() { return __uuidof(I); }
};

template <typename I>
const IID& IidOf() {
  return InterfaceId<I>::Get();
}

// One row of a QueryInterface table: interface I, answered with the same pointer for its own IID
// and for those of the base interfaces listed after it (IDispatch for a dual interface).
template <typename I, typename... Bases>
struct Entry {
  using Interface = I;
  static bool Answers(REFIID iid) {
    return IsEqualIID(iid, IidOf<I>()) || (IsEqualIID(iid, IidOf<Bases>()) || ...);
  }
};

template <typename... Entries>
struct QueryTable {
  using First = typename std::tuple_element_t<0, std::tuple<Entries...>>::Interface;

  // The part's pointer for iid, or nullptr.
  template <typename Part>
  static void* Find(Part* part, REFIID iid) {
    void* found = nullptr;
    static_cast<void>(
        ((Entries::Answers(iid) && (found = static_cast<typename Entries::Interface*>(part))) ||
         ...));
    return found;
  }
};

// Live objects, server locks and class factory references of this module, for DllCanUnloadNow.
class ModuleUsage {
 public:
  static void ObjectCreated() { objects_.fetch_add(1); }
  static void ObjectDestroyed() { objects_.fetch_sub(1); }
  static void Lock() { locks_.fetch_add(1); }
  static void Unlock() { locks_.fetch_sub(1); }
  static bool Idle() { return objects_.load() == 0 && locks_.load() == 0; }

 private:
  static inline std::atomic<long> objects_{0};
  static inline std::atomic<long> locks_{0};
};

// QueryInterface's contract around a look-up: E_POINTER, *out cleared first, one reference
// added to what is handed out.
template <typename Lookup>
HRESULT AnswerQuery(IUnknown* identity, REFIID iid, void** out, Lookup&& lookup) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  void* found = IsEqualIID(iid, IID_IUnknown) ? identity : lookup();
  if (found == nullptr) return E_NOINTERFACE;
  identity->AddRef();
  *out = found;
  return S_OK;
}

// Reference counting and QueryInterface for Derived, which derives from this and is final.
// Parts reach the whole object with OuterOf<Derived>(*this).
template <typename Derived, typename... Parts>
class ComObject : public Parts... {
 public:
  // Creates an object from arguments and asks it for iid; the object lives only if that
  // succeeds.
  template <typename... Arguments>
  static HRESULT Create(REFIID iid, void** out, Arguments&&... arguments) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Derived* object = nullptr;
    const HRESULT made =
        Guarded([&] { object = new Derived(std::forward<Arguments>(arguments)...); });
    if (FAILED(made)) return made;
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return AnswerQuery(Identity(), iid, out, [&] {
      void* found = nullptr;
      // void: with a single part the fold is one comparison, whose value is not used.
      static_cast<void>(
          (((found = Parts::QueryTable::Find(static_cast<Parts*>(this), iid)) != nullptr) || ...));
      return found;
    });
  }

  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }

  STDMETHODIMP_(ULONG) Release() override {
    const long left = --references_;
    if (left == 0) {
      // What is called back from here on (a sink, a site) may take and drop references again
      // without starting a second destruction.
      references_ = kDestroying;
      // Parts let go of the objects they hold while this object is still whole: once its
      // destructors run, a call back into it would reach a part already gone.
      (Disconnect(static_cast<Parts*>(this)), ...);
      delete static_cast<Derived*>(this);
    }
    return static_cast<ULONG>(left);
  }

  // The pointer QueryInterface gives for IUnknown: the same for every interface of the object.
  IUnknown* Identity() {
    using FirstPart = std::tuple_element_t<0, std::tuple<Parts...>>;
    return static_cast<typename FirstPart::QueryTable::First*>(static_cast<FirstPart*>(this));
  }

 protected:
  ComObject() { ModuleUsage::ObjectCreated(); }
  ~ComObject() { ModuleUsage::ObjectDestroyed(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 private:
  template <typename Part>
  static void Disconnect(Part* part) {
    if constexpr (requires { part->Disconnect(); }) part->Disconnect();
  }

  static constexpr long kDestroying = 1L << 30;
  std::atomic<long> references_{1};
};

// An object of its own identity kept inside another, whose references it counts on that other
// (a connection point inside its container): QueryInterface from Part's table, AddRef and
// Release forwarded to the outer object.
template <typename Part>
class Contained final : public Part {
 public:
  template <typename... Arguments>
  explicit Contained(IUnknown& outer, Arguments&&... arguments)
      : Part(std::forward<Arguments>(arguments)...), outer_(outer) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return AnswerQuery(Identity(), iid, out,
                       [&] { return Part::QueryTable::Find(static_cast<Part*>(this), iid); });
  }
  STDMETHODIMP_(ULONG) AddRef() override { return outer_.AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return outer_.Release(); }

  IUnknown* Identity() {
    return static_cast<typename Part::QueryTable::First*>(static_cast<Part*>(this));
  }

 private:
  IUnknown& outer_;
};

template <typename Object, typename Part>
Object& OuterOf(Part& part) {
  return static_cast<Object&>(part);
}

// The class factory of Object: one static instance per class. Each reference handed out keeps
// the module loaded, as a lock does: hosts keep a factory to create controls later, and a module
// unloaded under it would crash their next CreateInstance.
template <typename Object>
class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    return AnswerQuery(this, iid, out, [&]() -> void* {
      return IsEqualIID(iid, IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
    });
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    ModuleUsage::Lock();
    return static_cast<ULONG>(++references_);
  }
  STDMETHODIMP_(ULONG) Release() override {
    const long left = --references_;
    ModuleUsage::Unlock();
    return static_cast<ULONG>(left);
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return Object::Create(iid, out);
  }

  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      ModuleUsage::Lock();
    } else {
      ModuleUsage::Unlock();
    }
    return S_OK;
  }

 private:
  std::atomic<long> references_{0};
};

// Holds one reference on a COM object for a scope.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }

  // Takes over a reference the caller already owns.
  static ComPtr Adopt(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out-parameters: releases what is held and gives the slot.
  T** Put() {
    *this = ComPtr();
    return &p_;
  }
  T* Detach() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

}  // namespace corvanta::com
