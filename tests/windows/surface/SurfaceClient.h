// The control as the panel's tests create it: from the built module, through its class factory.
#pragma once

#include "TestContainer.h"
#include "support/ComClient.h"

namespace corvanta::testing {

inline ComPtr<IOleObject> NewControl() { return CreateControl<IOleObject>(IID_IOleObject); }

// The design size in HIMETRIC (4065 x 1965 twips, rounded to the nearest unit) and in pixels
// at 96 dots per inch.
inline constexpr LONG kExtentHimetricX = 7170;
inline constexpr LONG kExtentHimetricY = 3466;
inline constexpr LONG kPanelPixelsX = 271;
inline constexpr LONG kPanelPixelsY = 131;

}  // namespace corvanta::testing
