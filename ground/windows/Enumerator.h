// The enumerators of the connection points and of their connections, written once: a snapshot
// of the items as they were when the enumerator was made, shared with its clones, each with a
// position of its own. Next, Skip, Reset and Clone follow the IEnumXxx contract: S_FALSE when
// fewer items are left than asked for, a count pointer required when more than one is asked.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "ground/windows/ComBase.h"
#include "ground/windows/Win32.h"

namespace corvanta::com {

// Traits: Item is what Next hands out, Stored what the snapshot keeps (holding a reference), and
// HandOut(stored) makes an Item carrying a reference of its own for the caller.
template <typename IEnum, typename Traits>
class EnumeratorPart : public IEnum {
 public:
  using Item = typename Traits::Item;
  using Items = std::vector<typename Traits::Stored>;
  using QueryTable = com::QueryTable<Entry<IEnum>>;

  STDMETHODIMP Next(ULONG count, Item* items, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (items == nullptr) return E_POINTER;
    if (count > 1 && fetched == nullptr) return E_INVALIDARG;
    ULONG given = 0;
    while (given < count && position_ < items_->size()) {
      items[given++] = Traits::HandOut((*items_)[position_++]);
    }
    if (fetched != nullptr) *fetched = given;
    return given == count ? S_OK : S_FALSE;
  }

  STDMETHODIMP Skip(ULONG count) override {
    const std::size_t left = items_->size() - position_;
    if (count > left) {
      position_ = items_->size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }

  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }

 protected:
  EnumeratorPart() = default;
  ~EnumeratorPart() = default;

  std::shared_ptr<const Items> items_;
  std::size_t position_ = 0;
};

template <typename IEnum, typename Traits>
class Enumerator final
    : public ComObject<Enumerator<IEnum, Traits>, EnumeratorPart<IEnum, Traits>> {
  using Part = EnumeratorPart<IEnum, Traits>;

 public:
  using Items = typename Part::Items;

  Enumerator(std::shared_ptr<const Items> items, std::size_t position) {
    this->items_ = std::move(items);
    this->position_ = position;
  }

  // A new enumerator over items, at their start.
  static HRESULT Make(Items items, IEnum** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return Guarded(IidOf<IEnum>(), [&] {
      auto shared = std::make_shared<const Items>(std::move(items));
      return Enumerator::Create(IidOf<IEnum>(), reinterpret_cast<void**>(out), std::move(shared),
                                std::size_t{0});
    });
  }

  STDMETHODIMP Clone(IEnum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return Enumerator::Create(IidOf<IEnum>(), reinterpret_cast<void**>(out), this->items_,
                              this->position_);
  }
};

}  // namespace corvanta::com
