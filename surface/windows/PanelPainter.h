// Paints the panel into any device context, scaled to a rectangle: what a container shows
// when it draws the control itself (IViewObject::Draw), and the layout the panel window uses.
#pragma once

#include <windows.h>

namespace corvanta::surface {

// Paints the panel so that its 4065 x 1965 twips fill bounds (in the DC's logical units) and
// nothing is drawn outside it. The DC's state is left as it was. False if GDI refused.
bool DrawPanel(HDC dc, const RECT& bounds);

}  // namespace corvanta::surface
