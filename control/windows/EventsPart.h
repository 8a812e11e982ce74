// The event source of the COM object: IConnectionPointContainer with one connection point for
// the empty event interface __CorvantaCtrl. Sinks can advise and unadvise, and both the point
// and its connections can be enumerated; nothing is fired.
#pragma once

#include <utility>
#include <vector>

#include "ground/windows/ComBase.h"
#include "ground/windows/Win32.h"

namespace corvanta {

class EventsPart : public IConnectionPointContainer {
 public:
  using QueryTable = com::QueryTable<com::Entry<IConnectionPointContainer>>;

  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // Releases every advised sink.
  void Disconnect() { point_.Disconnect(); }

 protected:
  EventsPart() = default;
  ~EventsPart() = default;

 private:
  // The connection point: an object of its own identity, counted on the container.
  class EventPoint : public IConnectionPoint {
   public:
    using QueryTable = com::QueryTable<com::Entry<IConnectionPoint>>;

    explicit EventPoint(EventsPart& container) : container_(container) {}

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    void Disconnect();

   protected:
    ~EventPoint() = default;

   private:
    EventsPart& container_;
    std::vector<std::pair<DWORD, com::ComPtr<IUnknown>>> sinks_;
    DWORD nextCookie_ = 1;
  };

  com::Contained<EventPoint> point_{*this, *this};
};

}  // namespace corvanta
