#pragma once

#include <QFont>

namespace dolvane {

// The program's own light skin: one palette and style for every window of the process.
void attachSkin();
// Popup menus are drawn at `alpha` out of 255 (0 invisible, 255 opaque). Where the window
// system has no compositor, opacity shows as opaque.
void setMenuOpacity(int alpha);

// The windows' default font: a CJK face first, so the Chinese captions render in one font
// wherever it is installed, 9 pt.
QFont defaultUiFont();

}  // namespace dolvane
