/*
 * Keeps a list box's texts in a LineStore and tells the control only how many there are, painting
 * each visible row itself from the store in draw(). Each change to the store is followed by a
 * count update or an invalidation so the control repaints. setCount saves the top row before
 * LB_SETCOUNT and puts it back afterwards, along with a given selection. A subclass procedure,
 * installed by the constructor and removed on WM_NCDESTROY, reports right presses and notes when
 * the user scrolls, which setPlayingRow reads to hold back its automatic scrolling for
 * kUserScrollRespiteMs.
 */
#include "OwnerDataList.h"

#include <commctrl.h>

namespace dolvane {

OwnerDataList::OwnerDataList(HWND list) : m_list(list) {
    // this becomes the subclass reference data, so the object must outlive the list box's
    // messages.
    SetWindowSubclass(m_list, &OwnerDataList::subclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void OwnerDataList::setCount(int selected) {
    const LRESULT top = SendMessageW(m_list, LB_GETTOPINDEX, 0, 0);
    SendMessageW(m_list, LB_SETCOUNT, static_cast<WPARAM>(m_lines.size()), 0);
    SendMessageW(m_list, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    SendMessageW(m_list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    InvalidateRect(m_list, nullptr, TRUE);
}

void OwnerDataList::add(std::u16string_view text) {
    // The selection is read before the store grows and restored by setCount, so adding lines keeps
    // it.
    const int selected = selectedIndex();
    m_lines.add(text);
    setCount(selected);
}

void OwnerDataList::addAll(LineStore&& lines) {
    const int selected = selectedIndex();
    m_lines.append(std::move(lines));
    setCount(selected);
}

void OwnerDataList::removeAt(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    m_lines.removeAt(static_cast<std::size_t>(index));
    // The playing mark follows its line: it is dropped if its own line is removed, or shifted up
    // one if a line above goes. With playing row 5, removing row 2 leaves the mark on row 4.
    if (m_playingRow == index) {
        m_playingRow = -1;
    } else if (m_playingRow > index) {
        --m_playingRow;
    }
    // After a removal no item is selected.
    setCount(-1);
}

void OwnerDataList::clear() {
    m_lines.clear();
    m_playingRow = -1;
    // With nothing left there is no top row or selection to restore, so setCount is not used.
    SendMessageW(m_list, LB_SETCOUNT, 0, 0);
    InvalidateRect(m_list, nullptr, TRUE);
}

std::u16string OwnerDataList::item(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return std::u16string(m_lines.at(static_cast<std::size_t>(index)));
}

void OwnerDataList::replaceAt(int index, std::u16string_view text) {
    if (index < 0 || index >= count()) {
        return;
    }
    m_lines.replaceAt(static_cast<std::size_t>(index), text);
    // The count is unchanged, so only that row's rectangle is repainted and no LB_SETCOUNT is
    // needed.
    RECT rect;
    if (SendMessageW(m_list, LB_GETITEMRECT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&rect)) != LB_ERR) {
        InvalidateRect(m_list, &rect, TRUE);
    }
}

int OwnerDataList::selectedIndex() const {
    const LRESULT selected = SendMessageW(m_list, LB_GETCURSEL, 0, 0);
    return selected == LB_ERR ? -1 : static_cast<int>(selected);
}

void OwnerDataList::selectRow(int row) {
    // Any index outside 0 to count-1 becomes -1, which clears the selection.
    SendMessageW(m_list, LB_SETCURSEL, static_cast<WPARAM>(row >= 0 && row < count() ? row : -1),
                 0);
}

void OwnerDataList::setPlayingRow(int row) {
    // Out-of-range rows clear the mark. If the mark is unchanged, the method returns with no
    // repaint or scroll.
    const int marked = row >= 0 && row < count() ? row : -1;
    if (marked == m_playingRow) {
        return;
    }
    RECT rect;
    // The old row is repainted to erase its mark, and the new one to draw it.
    if (m_playingRow >= 0 && SendMessageW(m_list, LB_GETITEMRECT, static_cast<WPARAM>(m_playingRow),
                                          reinterpret_cast<LPARAM>(&rect)) != LB_ERR) {
        InvalidateRect(m_list, &rect, TRUE);
    }
    m_playingRow = marked;
    if (marked < 0) {
        return;
    }
    if (SendMessageW(m_list, LB_GETITEMRECT, static_cast<WPARAM>(marked),
                     reinterpret_cast<LPARAM>(&rect)) != LB_ERR) {
        InvalidateRect(m_list, &rect, TRUE);
    }
    // DWORD subtraction still gives the right elapsed time across a GetTickCount wrap.
    if (m_userScrolled && GetTickCount() - m_userScrolledAt < kUserScrollRespiteMs) {
        return;
    }
    RECT client;
    GetClientRect(m_list, &client);
    const LRESULT height = SendMessageW(m_list, LB_GETITEMHEIGHT, 0, 0);
    // This counts the whole rows that fit: a 300-pixel client area with 17-pixel rows holds 17. A
    // zero height counts as 1.
    const int visible = height > 0 ? static_cast<int>((client.bottom - client.top) / height) : 1;
    const int top = static_cast<int>(SendMessageW(m_list, LB_GETTOPINDEX, 0, 0));
    // The list scrolls only when the mark is off screen, and then makes it the top row.
    if (marked < top || marked >= top + visible) {
        SendMessageW(m_list, LB_SETTOPINDEX, static_cast<WPARAM>(marked), 0);
    }
}

void OwnerDataList::fitRowHeight(HFONT font) {
    HDC dc = GetDC(m_list);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_list, dc);
    SendMessageW(m_list, LB_SETITEMHEIGHT, 0, metrics.tmHeight + 1);
}

void OwnerDataList::draw(const DRAWITEMSTRUCT& item) const {
    // An itemID of -1 means the list box has no item to draw, so nothing is painted.
    if (item.itemID == static_cast<UINT>(-1)) {
        return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    const bool playing = static_cast<int>(item.itemID) == m_playingRow;
    COLORREF background = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
    if (playing && !selected) {
        // A light blue marks the playing row, unless the selection highlight is drawn over it.
        background = RGB(204, 228, 247);
    }
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(item.hDC, &item.rcItem, brush);
    DeleteObject(brush);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    // this-> is needed because the parameter named item hides the member function.
    const std::u16string text = this->item(static_cast<int>(item.itemID));
    RECT rect = item.rcItem;
    rect.left += 2;
    DrawTextW(item.hDC, reinterpret_cast<const wchar_t*>(text.c_str()),
              static_cast<int>(text.size()), &rect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS);
    if ((item.itemState & ODS_FOCUS) != 0) {
        DrawFocusRect(item.hDC, &item.rcItem);
    }
}

LRESULT CALLBACK OwnerDataList::subclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR self) {
    auto* list = reinterpret_cast<OwnerDataList*>(self);
    switch (message) {
        // Returning without DefSubclassProc keeps the list box from acting on the press, so the
        // selection stays as it was.
        case WM_RBUTTONDOWN:
            if (list->onRightPress) {
                list->onRightPress(
                    POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            }
            return 0;
        // Scroll bar, wheel and navigation keys all count as user scrolling. The message still
        // goes on to the list box.
        case WM_VSCROLL:
        case WM_MOUSEWHEEL:
            list->m_userScrolled = true;
            list->m_userScrolledAt = GetTickCount();
            break;
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR || wParam == VK_NEXT ||
                wParam == VK_HOME || wParam == VK_END) {
                list->m_userScrolled = true;
                list->m_userScrolledAt = GetTickCount();
            }
            break;
        case WM_NCDESTROY:
            // The subclass is removed as the window goes away, since WM_NCDESTROY is the last
            // message it receives.
            RemoveWindowSubclass(hwnd, &OwnerDataList::subclassProc, 1);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace dolvane
