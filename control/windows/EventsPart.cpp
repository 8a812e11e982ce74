// The connection point of the empty event interface.
#include "control/windows/EventsPart.h"

#include <algorithm>

#include "ground/windows/ComTypes.h"
#include "ground/windows/Enumerator.h"

namespace corvanta {
namespace {

struct PointItems {
  using Item = IConnectionPoint*;
  using Stored = com::ComPtr<IConnectionPoint>;
  static Item HandOut(const Stored& point) {
    point->AddRef();
    return point.Get();
  }
};

struct ConnectionItems {
  using Item = CONNECTDATA;
  using Stored = std::pair<DWORD, com::ComPtr<IUnknown>>;
  static Item HandOut(const Stored& sink) {
    sink.second->AddRef();
    return CONNECTDATA{sink.second.Get(), sink.first};
  }
};

using PointEnumerator = com::Enumerator<IEnumConnectionPoints, PointItems>;
using ConnectionEnumerator = com::Enumerator<IEnumConnections, ConnectionItems>;

}  // namespace

STDMETHODIMP EventsPart::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points == nullptr) return E_POINTER;
  *points = nullptr;
  return com::Guarded(IID_IConnectionPointContainer, [&] {
    // The one point; the enumerator's reference on it keeps this object alive.
    return PointEnumerator::Make({com::ComPtr<IConnectionPoint>(&point_)}, points);
  });
}

STDMETHODIMP EventsPart::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (point == nullptr) return E_POINTER;
  *point = nullptr;
  if (!IsEqualIID(iid, com::kEventsIid)) return CONNECT_E_NOCONNECTION;
  point_.AddRef();
  *point = &point_;
  return S_OK;
}

STDMETHODIMP EventsPart::EventPoint::GetConnectionInterface(IID* iid) {
  if (iid == nullptr) return E_POINTER;
  *iid = com::kEventsIid;
  return S_OK;
}

STDMETHODIMP EventsPart::EventPoint::GetConnectionPointContainer(
    IConnectionPointContainer** container) {
  if (container == nullptr) return E_POINTER;
  container_.AddRef();
  *container = &container_;
  return S_OK;
}

STDMETHODIMP EventsPart::EventPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (cookie == nullptr) return E_POINTER;
  *cookie = 0;
  if (sink == nullptr) return E_POINTER;
  // The event interface is a dispinterface: a sink that offers only IDispatch will do.
  com::ComPtr<IUnknown> held;
  if (FAILED(sink->QueryInterface(com::kEventsIid, reinterpret_cast<void**>(held.Put()))) &&
      FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(held.Put())))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  const HRESULT hr = com::Guarded(IID_IConnectionPoint,
                                  [&] { sinks_.emplace_back(nextCookie_, std::move(held)); });
  if (FAILED(hr)) return hr;
  *cookie = nextCookie_++;
  return S_OK;
}

STDMETHODIMP EventsPart::EventPoint::Unadvise(DWORD cookie) {
  const auto found = std::find_if(sinks_.begin(), sinks_.end(),
                                  [cookie](const auto& sink) { return sink.first == cookie; });
  if (found == sinks_.end()) return CONNECT_E_NOCONNECTION;
  // Taken out first: the sink's Release may call back into this object.
  com::ComPtr<IUnknown> sink = std::move(found->second);
  sinks_.erase(found);
  return S_OK;
}

void EventsPart::EventPoint::Disconnect() {
  // Taken out first: a sink's Release may call back into this object.
  auto sinks = std::move(sinks_);
  sinks_.clear();
}

STDMETHODIMP EventsPart::EventPoint::EnumConnections(IEnumConnections** connections) {
  if (connections == nullptr) return E_POINTER;
  *connections = nullptr;
  return com::Guarded(IID_IConnectionPoint, [&] {
    // The sinks advised now, each held by the enumerator until it goes.
    return ConnectionEnumerator::Make({sinks_.begin(), sinks_.end()}, connections);
  });
}

}  // namespace corvanta
