#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Win32Api.h"

namespace dolvane {

// A small modal dialog that asks for a line of text: the question, a box with `initial` filled
// in and selected, 确定 and 取消. Its texts are in `font` (none: the system's). Returns the text
// on 确定 or Enter; nullopt on 取消, Esc or the close box.
std::optional<std::wstring> askTextInDialog(HWND owner, HFONT font, std::wstring_view question,
                                            std::wstring_view title, std::wstring_view initial);

}  // namespace dolvane
