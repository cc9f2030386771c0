#pragma once

#include <functional>

#include "LineList.h"
#include "Win32Api.h"

namespace dolvane {

// A single-selection list box that holds no items itself (LBS_NODATA, drawn by its owner): the
// texts stay packed in one store here, and the control knows only their count, so a script of
// a million lines loads and scrolls as quickly as one of ten. It is the script engine's line
// list too: items are the texts exactly.
class OwnerDataList final : public LineList {
  public:
    // After the user scrolls the list, the row being played leaves it where the user put it
    // for this long.
    static constexpr DWORD kUserScrollRespiteMs = 2000;
    // The window styles of such a list box.
    static constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                                    LBS_NODATA | LBS_OWNERDRAWFIXED | LBS_NOTIFY |
                                    LBS_NOINTEGRALHEIGHT;

    // Takes over the list box `list`, whose owner forwards WM_DRAWITEM to draw().
    explicit OwnerDataList(HWND list);

    HWND handle() const { return m_list; }
    // A right-button press at a point of the list (its top-left corner is 0, 0). The press
    // leaves the selection as it was.
    std::function<void(POINT)> onRightPress;

    void add(std::u16string_view text) override;
    void addAll(LineStore&& lines) override;
    void removeAt(int index) override;
    void clear() override;
    int count() const override { return static_cast<int>(m_lines.size()); }
    std::u16string item(int index) const override;
    int selectedIndex() const override;
    void replaceAt(int index, std::u16string_view text) override;
    void select(int index) override { selectRow(index); }

    // Selects `row` and scrolls to it; a row outside the list selects none.
    void selectRow(int row);
    // Marks the row being played and scrolls it into view, unless the user has scrolled the
    // list within the respite.
    void setPlayingRow(int row);
    int playingRow() const { return m_playingRow; }
    // Row height for the list's font.
    void fitRowHeight(HFONT font);

    void draw(const DRAWITEMSTRUCT& item) const;

  private:
    void setCount(int selected);
    static LRESULT CALLBACK subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);

    HWND m_list;
    LineStore m_lines;
    int m_playingRow = -1;
    DWORD m_userScrolledAt = 0;
    bool m_userScrolled = false;
};

}  // namespace dolvane
