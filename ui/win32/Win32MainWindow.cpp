/*
 * Builds the main window from the form's description and serves as the core's view. The
 * constructor creates the window, one child per entry of form::kControls (its ID looked up by
 * design name through kIds), and the three list popup menus with a settings submenu. It then
 * attaches the core, with the three OwnerDataList lists and a reader of the slider, and makes
 * filterMessage the loop's message filter. Buttons and menu items reach runCommand, which hands
 * form commands to form::runCommand and handles the always-on-top box and the settings items
 * itself. applyDpi places every control from twips at the current DPI, and the in-place line
 * editor reports back by posting kFinishLineEdit.
 */
#include "Win32MainWindow.h"

#include "Win32Api.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <utility>
#include <vector>

#include "ControlIds.h"
#include "DesignNames.h"
#include "Desktop.h"
#include "Form.h"
#include "FormCommands.h"
#include "GbkCodec.h"
#include "Messages.h"
#include "PlaySettings.h"
#include "TextQuestionDialog.h"
#include "Win32EventLoop.h"

namespace dolvane {

using namespace win32ui;
namespace fs = std::filesystem;

namespace {

constexpr wchar_t kWindowClass[] = L"DolvaneMainWindow";
// With 1440 twips to an inch, twipsToPixels turns 1440 twips at 96 DPI into 96 pixels and 300
// twips at 144 DPI into 30; lround rounds halves away from zero.
constexpr int kTwipsPerInch = 1440;

// wchar_t and char16_t are both 16-bit UTF-16 code units on Windows, so the pointer is
// reinterpreted and nothing is copied.
const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
// Copies the code units one by one into a wide string.
std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

int twipsToPixels(int twips, UINT dpi) {
    return static_cast<int>(std::lround(static_cast<double>(twips) * dpi / kTwipsPerInch));
}

// The control ID of each design name of the form.
struct NamedId {
    std::string_view name;
    int id;
};
// The name is stringized, so each entry's string is exactly the identifier of its ID constant.
#define DOLVANE_NAMED_ID(name) \
    { #name, name }
// Label5_0 to Label5_8 are listed as offsets from Label5_0, so those nine IDs must stay
// consecutive.
constexpr NamedId kIds[] = {
    DOLVANE_NAMED_ID(List1),          DOLVANE_NAMED_ID(List2),
    DOLVANE_NAMED_ID(List3),          DOLVANE_NAMED_ID(List4),
    DOLVANE_NAMED_ID(Script),         DOLVANE_NAMED_ID(Command1),
    DOLVANE_NAMED_ID(Command2),       DOLVANE_NAMED_ID(Command3),
    DOLVANE_NAMED_ID(Command4),       DOLVANE_NAMED_ID(Command5),
    DOLVANE_NAMED_ID(Command6),       DOLVANE_NAMED_ID(Command7),
    DOLVANE_NAMED_ID(Command8),       DOLVANE_NAMED_ID(Frame1),
    DOLVANE_NAMED_ID(MouseX),         DOLVANE_NAMED_ID(MouseY),
    DOLVANE_NAMED_ID(KeyText),        DOLVANE_NAMED_ID(Slider1),
    DOLVANE_NAMED_ID(Label14),        DOLVANE_NAMED_ID(Label3),
    DOLVANE_NAMED_ID(Label8),         DOLVANE_NAMED_ID(luzhiscript),
    DOLVANE_NAMED_ID(tingzhi),        DOLVANE_NAMED_ID(Text1),
    DOLVANE_NAMED_ID(Label15),        DOLVANE_NAMED_ID(LabelRunning),
    DOLVANE_NAMED_ID(Check1),         DOLVANE_NAMED_ID(Label6),
    DOLVANE_NAMED_ID(Line1),          DOLVANE_NAMED_ID(Label11),
    DOLVANE_NAMED_ID(Label12),        DOLVANE_NAMED_ID(Label13),
    DOLVANE_NAMED_ID(Label1),         DOLVANE_NAMED_ID(Label4),
    DOLVANE_NAMED_ID(Label7),         DOLVANE_NAMED_ID(Label2),
    DOLVANE_NAMED_ID(Label9),         DOLVANE_NAMED_ID(Label10),
    {"Label5_0", Label5_0},           {"Label5_1", Label5_0 + 1},
    {"Label5_2", Label5_0 + 2},       {"Label5_3", Label5_0 + 3},
    {"Label5_4", Label5_0 + 4},       {"Label5_5", Label5_0 + 5},
    {"Label5_6", Label5_0 + 6},       {"Label5_7", Label5_0 + 7},
    {"Label5_8", Label5_0 + 8},       DOLVANE_NAMED_ID(mnurun),
    DOLVANE_NAMED_ID(mnudel),         DOLVANE_NAMED_ID(mnurefresh),
    DOLVANE_NAMED_ID(mnuread),        DOLVANE_NAMED_ID(mnudel2),
    DOLVANE_NAMED_ID(mnusave),        DOLVANE_NAMED_ID(mnuclear),
    DOLVANE_NAMED_ID(mnudel3),        DOLVANE_NAMED_ID(mnuwaitcolour),
    DOLVANE_NAMED_ID(mnuwaitpicture), DOLVANE_NAMED_ID(LabelCountdown),
    DOLVANE_NAMED_ID(mnuup),          DOLVANE_NAMED_ID(mnudown),
    DOLVANE_NAMED_ID(mnusaveas),      DOLVANE_NAMED_ID(mnupick),
};
#undef DOLVANE_NAMED_ID

// A linear search, usable at compile time; 0 means the name is unknown.
constexpr int idOf(std::string_view name) {
    for (const NamedId& named : kIds) {
        if (named.name == name) {
            return named.id;
        }
    }
    return 0;
}

// Checks every control and every item of the three list menus, so that the static_assert below
// fails to compile rather than letting a child get ID 0.
constexpr bool everyNameHasAnId() {
    for (const form::Control& control : form::kControls) {
        if (idOf(control.name) == 0) {
            return false;
        }
    }
    for (const form::Menu* menu : {&form::kReaderMenu, &form::kEditorMenu, &form::kFileMenu}) {
        for (std::size_t i = 0; i < menu->count; ++i) {
            if (idOf(menu->items[i].name) == 0) {
                return false;
            }
        }
    }
    return true;
}
static_assert(everyNameHasAnId(), "a control or menu item of the form has no control ID");

// WS_CLIPSIBLINGS: where controls overlap, the one above is drawn whole.
constexpr DWORD kChild = WS_CHILD | WS_CLIPSIBLINGS;

// The window class and styles that stand for a kind of control of the form.
std::pair<const wchar_t*, DWORD> classAndStyle(const form::Control& control) {
    // Only kinds that form::takesFocus accepts are Tab stops; IsDialogMessageW in filterMessage
    // moves the focus among those alone.
    const DWORD tab = form::takesFocus(control.kind) ? WS_TABSTOP : 0;
    const DWORD base =
        kChild | tab | (control.visible ? WS_VISIBLE : 0) | (control.enabled ? 0 : WS_DISABLED);
    switch (control.kind) {
        case form::Kind::List:
        case form::Kind::EditableList:
            // The editable and read-only lists both get OwnerDataList's style, because
            // OwnerDataList wraps them (List1, List4, Script) in createControls.
            return {WC_LISTBOXW, base | OwnerDataList::kStyle};
        case form::Kind::RowNumbers:
            // A plain list box, which createControls fills with the numbers 1 to the control's
            // rows.
            return {WC_LISTBOXW, base | WS_BORDER | LBS_NOINTEGRALHEIGHT};
        case form::Kind::Button:
            return {WC_BUTTONW, base | BS_PUSHBUTTON};
        case form::Kind::CheckBox:
            return {WC_BUTTONW, base | BS_AUTOCHECKBOX};
        case form::Kind::LineBox:
            return {WC_EDITW, base | WS_BORDER | ES_AUTOHSCROLL};
        case form::Kind::KeyTextBox:
            return {WC_EDITW, base | WS_BORDER | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN};
        case form::Kind::HiddenText:
            return {WC_EDITW, base | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL};
        case form::Kind::Slider:
            // No ticks, and a thumb as tall as the slider: there is no room for more in its
            // height.
            return {TRACKBAR_CLASSW, base | TBS_HORZ | TBS_BOTH | TBS_NOTICKS | TBS_FIXEDLENGTH};
        case form::Kind::Frame:
            return {WC_BUTTONW, base | BS_GROUPBOX};
        case form::Kind::Caption:
        case form::Kind::Notice:
            return {WC_STATICW, base | SS_LEFT | SS_NOPREFIX};
        case form::Kind::ScaleMark:
            // Narrower than 0秒: cut at the edge rather than broken after the "0".
            return {WC_STATICW, base | SS_LEFT | SS_NOPREFIX | SS_LEFTNOWORDWRAP};
        case form::Kind::HotkeyHelp:
            return {WC_STATICW, base | SS_OWNERDRAW};
        case form::Kind::Rule:
            return {WC_STATICW, base | SS_BLACKRECT};
    }
    // Any kind the switch does not name becomes a bare static control.
    return {WC_STATICW, base};
}

// Copied in the form's order, so that the settings menu item mnumoves_first + i stands for
// kMoveChoices[i].
constexpr MoveMode kMoveChoices[] = {form::kMoveChoices[0].mode, form::kMoveChoices[1].mode,
                                     form::kMoveChoices[2].mode};

// The controls that keys a play types into this window must not work.
bool ignoresKeysWhilePlaying(int id) {
    // A control only counts when it is marked ignoresPlayKeys and its design name maps to the
    // given ID.
    for (const form::Control& control : form::kControls) {
        if (control.ignoresPlayKeys && idOf(control.name) == id) {
            return true;
        }
    }
    return false;
}

// What the button or menu item of that ID asks of the core.
form::Command commandOf(int id) {
    // Controls are searched before the three menus and the first match wins; IDs such as Check1 or
    // the settings items give None and are handled in runCommand.
    for (const form::Control& control : form::kControls) {
        if (idOf(control.name) == id) {
            return control.command;
        }
    }
    for (const form::Menu* menu : {&form::kReaderMenu, &form::kEditorMenu, &form::kFileMenu}) {
        for (std::size_t i = 0; i < menu->count; ++i) {
            if (idOf(menu->items[i].name) == id) {
                return menu->items[i].command;
            }
        }
    }
    return form::Command::None;
}

// The menu item whose key `key` is, with Ctrl held, in the menu of the list of control ID
// `listId`; 0 when none.
int menuItemOfKey(int listId, WPARAM key) {
    // Only Up and Down are mapped; any other key returns 0 at once.
    const form::Key pressed = key == VK_UP     ? form::Key::CtrlUp
                              : key == VK_DOWN ? form::Key::CtrlDown
                                               : form::Key::None;
    if (pressed == form::Key::None) {
        return 0;
    }
    // Each list has its own menu: List1 the reader menu, Script the editor menu, List4 the file
    // menu. The condition id == listId skips the menus of the other lists.
    const std::pair<int, const form::Menu*> menus[] = {
        {List1, &form::kReaderMenu}, {Script, &form::kEditorMenu}, {List4, &form::kFileMenu}};
    for (const auto& [id, menu] : menus) {
        for (std::size_t i = 0; id == listId && i < menu->count; ++i) {
            if (menu->items[i].key == pressed) {
                return idOf(menu->items[i].name);
            }
        }
    }
    return 0;
}

// The in-place box of an editor line: Enter, Tab or leaving it keeps what it holds, Esc does
// not. It tells its owner through kFinishLineEdit (wParam: keep), never destroying itself
// inside its own message.
constexpr UINT kFinishLineEdit = WM_APP + 1;
// Subclass ID 1 with the main window as reference data, as editLineInPlace installs it.
LRESULT CALLBACK lineEditProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR owner) {
    const auto finish = [&](bool keep) {
        PostMessageW(reinterpret_cast<HWND>(owner), kFinishLineEdit, keep, 0);
    };
    switch (message) {
        case WM_GETDLGCODE:
            // Asking for every key keeps IsDialogMessageW in filterMessage from using Enter, Tab
            // and Esc for dialog navigation, so they arrive here.
            return DLGC_WANTALLKEYS;
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_TAB || wParam == VK_ESCAPE) {
                // Esc posts keep = false first. The WM_KILLFOCUS that the box's destruction later
                // sends posts keep = true, but by then finishLineEdit has cleared m_lineEditor and
                // ignores it.
                finish(wParam != VK_ESCAPE);
                return 0;
            }
            break;
        case WM_CHAR:
            // The characters these keys produce are swallowed, so none is inserted into the box
            // after WM_KEYDOWN has finished the edit.
            if (wParam == L'\r' || wParam == L'\t' || wParam == 0x1B) {
                return 0;
            }
            break;
        case WM_KILLFOCUS:
            finish(true);
            break;
        case WM_NCDESTROY:
            // The subclass is removed as the box goes away.
            RemoveWindowSubclass(box, &lineEditProc, 1);
            break;
        default:
            break;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

// Label8: red text that breaks only at blanks (a static control would also break between
// Chinese characters, splitting "F5显示或隐藏"). Blanks at a break are dropped, the leading ones
// of the first line stay; the lines share the label's height when the font's do not fit.
void drawBlankWrappedText(const DRAWITEMSTRUCT& item, std::wstring_view text) {
    HDC dc = item.hDC;
    const RECT& box = item.rcItem;
    // The face colour is filled in first, so an empty or all-blank text leaves only a cleared
    // label.
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
    const auto width = [dc](std::wstring_view part) {
        SIZE size{};
        GetTextExtentPoint32W(dc, part.data(), static_cast<int>(part.size()), &size);
        return size.cx;
    };
    std::vector<std::wstring> lines;
    std::wstring line;
    // Each word is taken with the blanks before it, which keeps the first line's leading blanks;
    // on a break the new line starts at the word itself, and trailing blanks are never drawn.
    // Tracing "ab  cd" where only "ab" fits: "ab" opens the line, "ab  cd" is too wide, so "ab" is
    // pushed and "cd" starts the next line.
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t wordStart = text.find_first_not_of(L' ', at);
        if (wordStart == std::wstring_view::npos) {
            break;
        }
        std::size_t wordEnd = text.find(L' ', wordStart);
        if (wordEnd == std::wstring_view::npos) {
            wordEnd = text.size();
        }
        const std::wstring candidate = line + std::wstring(text.substr(at, wordEnd - at));
        // An empty line takes the word whatever its width, so a word wider than the label gets a
        // line of its own and is clipped rather than looping.
        if (line.empty() || width(candidate) <= box.right - box.left) {
            line = candidate;
        } else {
            lines.push_back(line);
            line = std::wstring(text.substr(wordStart, wordEnd - wordStart));
        }
        at = wordEnd;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    if (lines.empty()) {
        return;
    }
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // The pitch is the font's height unless the lines would not fit: a 24-pixel label with 3 lines
    // and a 12-pixel font gives min(12, 24 / 3) = 8, so the lines overlap. It is never below 1.
    const int pitch =
        std::min<int>(metrics.tmHeight,
                      std::max<int>(1, (box.bottom - box.top) / static_cast<int>(lines.size())));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 0, 0));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        TextOutW(dc, box.left, box.top + static_cast<int>(i) * pitch, lines[i].c_str(),
                 static_cast<int>(lines[i].size()));
    }
}

bool isKeyMessage(UINT message) {
    // Both the plain and the system (Alt) key messages count.
    return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR ||
           message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR;
}

UINT dpiOf(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    // GetDpiForWindow gives 0 for an invalid window; 96 is then used.
    return dpi != 0 ? dpi : 96;
}

}  // namespace

Win32MainWindow::Win32MainWindow(AppCore& core, Win32EventLoop& loop) : m_loop(loop) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &Win32MainWindow::windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    // Icon resource 1, in the large size and in the small size the system asks for.
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(wc.hInstance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The class brush is the button face colour, the same colour WM_CTLCOLORSTATIC and
    // drawBlankWrappedText paint with.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
    // A fixed single border: minimize and close, no maximize.
    m_window =
        CreateWindowExW(0, kWindowClass, wide(messages::kAppTitle.data()),
                        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                        CW_USEDEFAULT, 300, 700, nullptr, nullptr, wc.hInstance, this);
    createControls();
    createMenus();

    // The controls' messages reach the core once it shows them.
    m_core = &core;
    // The core receives the three lists it fills and a callback reading the slider's position,
    // which is the pause in tenths.
    m_core->attach(*this, AppCore::Lists{*m_readerLines, *m_fileNames, *m_editorLines}, [this] {
        return static_cast<int>(SendDlgItemMessageW(m_window, Slider1, TBM_GETPOS, 0, 0));
    });
    // Every settings change, through the menu or otherwise, refreshes the check marks of the
    // settings menu.
    m_core->settings().onChanged = [this] { syncSettingsMenu(); };
    syncSettingsMenu();
    SendDlgItemMessageW(m_window, Slider1, TBM_SETPOS, TRUE, m_core->settings().pauseTenths());
    // Run after the controls and lists exist, since it looks each one up by ID and fits the list
    // rows to the new font.
    applyDpi(dpiOf(m_window));
    m_loop.setMessageFilter([this](MSG& msg) { return filterMessage(msg); });
}

Win32MainWindow::~Win32MainWindow() {
    // The filter goes first, so the loop never calls into a half-destroyed window.
    m_loop.setMessageFilter(nullptr);
    if (m_window != nullptr) {
        // With the user data cleared, windowProc sends the messages of the destruction to
        // DefWindowProcW, so WM_DESTROY does not reach handle and onClosed is not called from
        // here.
        SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
        DestroyWindow(m_window);
    }
    // m_settingsMenu is a submenu of m_readerMenu, and DestroyMenu destroys submenus with their
    // menu, so it is not destroyed on its own.
    for (HMENU menu : {m_readerMenu, m_editorMenu, m_fileMenu}) {
        DestroyMenu(menu);
    }
    // The font goes only after the window and its children are destroyed.
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    if (m_core != nullptr) {
        m_core->detach();
    }
}

namespace {

// Enter in the key text box writes the keystroke syntax's Enter, not a line break.
LRESULT CALLBACK keyTextProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR) {
    // The text form::kKeyTextEnter replaces the selection, undoably (TRUE), for both \r and \n.
    if (message == WM_CHAR && (wParam == L'\r' || wParam == L'\n')) {
        SendMessageW(box, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wide(form::kKeyTextEnter)));
        return 0;
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(box, &keyTextProc, 1);
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

void Win32MainWindow::createControls() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // A child window created earlier lies above the later ones: the form's order.
    for (const form::Control& control : form::kControls) {
        const auto [windowClass, style] = classAndStyle(control);
        const int id = idOf(control.name);
        CreateWindowExW(0, windowClass, wide(control.text), style, 0, 0, 0, 0, m_window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        // RowNumbers lists are filled with 1, 2, … up to their rows; controls with no rows get
        // nothing.
        for (int i = 1; i <= control.rows; ++i) {
            SendDlgItemMessageW(m_window, id, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(std::to_wstring(i).c_str()));
        }
    }
    // The subclass ID 1 matches the one keyTextProc removes at WM_NCDESTROY.
    SetWindowSubclass(GetDlgItem(m_window, KeyText), &keyTextProc, 1, 0);
    m_readerLines = std::make_unique<OwnerDataList>(GetDlgItem(m_window, List1));
    m_fileNames = std::make_unique<OwnerDataList>(GetDlgItem(m_window, List4));
    m_editorLines = std::make_unique<OwnerDataList>(GetDlgItem(m_window, Script));
    // The slider's range is 0 to kMaxPauseTenths tenths; arrow keys step it by 1, Page Up and Page
    // Down by 5.
    SendDlgItemMessageW(m_window, Slider1, TBM_SETRANGE, TRUE,
                        MAKELPARAM(0, PlaySettings::kMaxPauseTenths));
    SendDlgItemMessageW(m_window, Slider1, TBM_SETLINESIZE, 0, 1);
    SendDlgItemMessageW(m_window, Slider1, TBM_SETPAGESIZE, 0, 5);
    // The recording's text grows past the edit control's default of 32,767 characters.
    SendDlgItemMessageW(m_window, Text1, EM_SETLIMITTEXT, 0, 0);

    // A right press opens the list's own menu at the press point, which showListMenu turns into
    // screen coordinates.
    m_readerLines->onRightPress = [this](POINT at) {
        showListMenu(m_readerMenu, m_readerLines->handle(), at);
    };
    m_editorLines->onRightPress = [this](POINT at) {
        showListMenu(m_editorMenu, m_editorLines->handle(), at);
    };
    m_fileNames->onRightPress = [this](POINT at) {
        showListMenu(m_fileMenu, m_fileNames->handle(), at);
    };
}

void Win32MainWindow::applyDpi(UINT dpi) {
    m_dpi = dpi;
    // The window's default font: 宋体 9 pt, in the GB2312 character set, so that the font mapper
    // finds a Chinese font where that one is missing.
    HFONT font = CreateFontW(-MulDiv(9, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                             FALSE, FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"宋体");
    const form::Control& frame = form::control(design::kCoordinateFrame);
    const int frameLeft = twipsToPixels(frame.left, dpi);
    const int frameTop = twipsToPixels(frame.top, dpi);
    for (const form::Control& control : form::kControls) {
        HWND child = GetDlgItem(m_window, idOf(control.name));
        // Controls in the coordinate frame have positions relative to it, so the frame's own
        // position is added.
        const int left = twipsToPixels(control.left, dpi) + (control.inFrame ? frameLeft : 0);
        const int top = twipsToPixels(control.top, dpi) + (control.inFrame ? frameTop : 0);
        SetWindowPos(child, nullptr, left, top, twipsToPixels(control.width, dpi),
                     twipsToPixels(control.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        // FALSE: no redraw for each control; InvalidateRect at the end redraws everything once.
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    for (OwnerDataList* list : {m_readerLines.get(), m_fileNames.get(), m_editorLines.get()}) {
        list->fitRowHeight(font);
    }
    RECT slider;
    GetClientRect(GetDlgItem(m_window, Slider1), &slider);
    // With TBS_FIXEDLENGTH the thumb is set as tall as the slider's client area.
    SendDlgItemMessageW(m_window, Slider1, TBM_SETTHUMBLENGTH, static_cast<WPARAM>(slider.bottom),
                        0);
    // The old font is deleted only after every control has been given the new one, so no control
    // keeps a deleted font.
    if (m_font != nullptr) {
        DeleteObject(m_font);
    }
    m_font = font;
    // The client area at its size; the frame around it is what the system draws now.
    RECT window;
    RECT client;
    GetWindowRect(m_window, &window);
    GetClientRect(m_window, &client);
    // The client rectangle starts at 0,0, so the window's size minus the client's is the frame
    // that the system adds around it.
    const int frameWidth = (window.right - window.left) - client.right;
    const int frameHeight = (window.bottom - window.top) - client.bottom;
    // The window is resized so that its client area is exactly the form's size at this DPI; its
    // position is kept.
    SetWindowPos(m_window, nullptr, 0, 0, twipsToPixels(form::kClientWidth, dpi) + frameWidth,
                 twipsToPixels(form::kClientHeight, dpi) + frameHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_window, nullptr, TRUE);
}

void Win32MainWindow::createMenus() {
    auto item = [](HMENU menu, int id, const char16_t* text) {
        AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), wide(text));
    };
    auto menu = [&item](const form::Menu& description) {
        HMENU m = CreatePopupMenu();
        for (std::size_t i = 0; i < description.count; ++i) {
            const form::MenuItem& entry = description.items[i];
            // A tab puts the item's key at the right edge of the menu.
            const std::u16string text =
                entry.key == form::Key::None
                    ? std::u16string(entry.text)
                    : std::u16string(entry.text) + u'\t' + form::keyText(entry.key);
            // Each item's command ID is the ID of its design name, the same one commandOf maps
            // back to a form command.
            item(m, idOf(entry.name), text.c_str());
        }
        return m;
    };
    m_readerMenu = menu(form::kReaderMenu);
    m_editorMenu = menu(form::kEditorMenu);
    m_fileMenu = menu(form::kFileMenu);

    // The remembered settings, changed through the menu so that no control of the form moves.
    m_settingsMenu = CreatePopupMenu();
    item(m_settingsMenu, mnuprecise, form::kPreciseText);
    item(m_settingsMenu, mnuwindowpoints, form::kWindowPointsText);
    HMENU moves = CreatePopupMenu();
    int index = 0;
    for (const form::MoveChoice& move : form::kMoveChoices) {
        // The move, speed and repeat items get consecutive IDs from their first ID, in the order
        // of their choice arrays; runCommand and syncSettingsMenu turn an ID back into an index by
        // subtracting that first ID.
        item(moves, mnumoves_first + index++, move.text);
    }
    AppendMenuW(m_settingsMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(moves),
                wide(form::kMovesTitle));
    HMENU speed = CreatePopupMenu();
    index = 0;
    for (const double s : PlaySettings::kSpeedChoices) {
        wchar_t text[32];
        // %g prints 1.5 as "1.5" and 2.0 as "2", followed by the unit; the 32-character buffer
        // cuts anything longer.
        std::swprintf(text, 32, L"%g%ls", s, wide(form::kSpeedUnit));
        AppendMenuW(speed, MF_STRING, static_cast<UINT_PTR>(mnuspeed_first + index++), text);
    }
    AppendMenuW(m_settingsMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(speed),
                wide(form::kSpeedTitle));
    HMENU repeat = CreatePopupMenu();
    index = 0;
    for (const int times : PlaySettings::kRepeatChoices) {
        // A repeat count of 0 reads as repeating until stopped; other counts are the number
        // followed by the unit.
        const std::wstring text = times == 0 ? std::wstring(wide(form::kRepeatUntilStoppedText))
                                             : std::to_wstring(times) + wide(form::kRepeatUnit);
        AppendMenuW(repeat, MF_STRING, static_cast<UINT_PTR>(mnurepeat_first + index++),
                    text.c_str());
    }
    AppendMenuW(m_settingsMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(repeat),
                wide(form::kRepeatTitle));
    // The settings submenu hangs under a separator at the end of the reader menu, so it is reached
    // only from List1's menu.
    AppendMenuW(m_readerMenu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m_readerMenu, MF_POPUP, reinterpret_cast<UINT_PTR>(m_settingsMenu),
                wide(form::kSettingsTitle));
}

void Win32MainWindow::syncSettingsMenu() {
    const PlaySettings& settings = m_core->settings();
    auto check = [this](int id, bool on) {
        // MF_BYCOMMAND finds the settings items inside the submenus of m_readerMenu.
        CheckMenuItem(m_readerMenu, static_cast<UINT>(id),
                      MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    check(mnuprecise, settings.recording().mode == RecordingMode::Precise);
    check(mnuwindowpoints, settings.recording().windowRelative);
    for (int i = 0; i < static_cast<int>(std::size(kMoveChoices)); ++i) {
        check(mnumoves_first + i, settings.recording().moves == kMoveChoices[i]);
    }
    for (int i = 0; i < static_cast<int>(std::size(PlaySettings::kSpeedChoices)); ++i) {
        // Speeds are compared exactly: a speed not among kSpeedChoices checks no item.
        check(mnuspeed_first + i, PlaySettings::kSpeedChoices[i] == settings.speed());
    }
    for (int i = 0; i < static_cast<int>(std::size(PlaySettings::kRepeatChoices)); ++i) {
        check(mnurepeat_first + i, PlaySettings::kRepeatChoices[i] == settings.repeat());
    }
}

void Win32MainWindow::showListMenu(HMENU menu, HWND list, POINT at) {
    ClientToScreen(list, &at);
    const int chosen = static_cast<int>(TrackPopupMenu(
        menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x,
        at.y, 0, m_window, nullptr));
    if (chosen != 0) {
        runCommand(chosen);
    }
}

void Win32MainWindow::runCommand(int id) {
    if (const form::Command command = commandOf(id); command != form::Command::None) {
        // Form commands get a lookup of a control's current text by its design name.
        form::runCommand(*m_core, command,
                         [this](const char* name) { return controlText(idOf(name)); });
        return;
    }
    PlaySettings& settings = m_core->settings();
    // Maps an ID in a block of consecutive items to its index: with first = F and count 4, F + 2
    // gives 2 and F + 4 gives -1.
    const auto choice = [id](int first, std::size_t count) {
        return id >= first && id < first + static_cast<int>(count) ? id - first : -1;
    };
    if (id == Check1) {
        // Check1 is an auto check box, so its state has already changed when its BN_CLICKED
        // arrives.
        const bool on = IsDlgButtonChecked(m_window, Check1) == BST_CHECKED;
        SetWindowPos(m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else if (id == mnuprecise) {
        // Precise toggles to Classic; any other mode becomes Precise.
        settings.setRecordingMode(settings.recording().mode == RecordingMode::Precise
                                      ? RecordingMode::Classic
                                      : RecordingMode::Precise);
    } else if (id == mnuwindowpoints) {
        settings.setWindowRelative(!settings.recording().windowRelative);
    } else if (const int i = choice(mnumoves_first, std::size(kMoveChoices)); i >= 0) {
        settings.setMoveMode(kMoveChoices[i]);
    } else if (const int s = choice(mnuspeed_first, std::size(PlaySettings::kSpeedChoices));
               s >= 0) {
        settings.setSpeed(PlaySettings::kSpeedChoices[s]);
    } else if (const int r = choice(mnurepeat_first, std::size(PlaySettings::kRepeatChoices));
               r >= 0) {
        settings.setRepeat(PlaySettings::kRepeatChoices[r]);
    }
}

void Win32MainWindow::load() {
    // Only the first call loads; the pause label is filled from the slider before the core loads.
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    refreshPauseLabel();
    m_core->load();
}

void Win32MainWindow::showCentred() {
    // Only the first showing is centred in the work area of the window's monitor; later showings
    // keep the position the window had.
    if (!m_shownOnce) {
        m_shownOnce = true;
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        RECT frame;
        GetWindowRect(m_window, &frame);
        const RECT& area = monitor.rcWork;
        SetWindowPos(m_window, nullptr,
                     area.left + (area.right - area.left - (frame.right - frame.left)) / 2,
                     area.top + (area.bottom - area.top - (frame.bottom - frame.top)) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    // The reader list gets the focus on every showing.
    SetFocus(m_readerLines->handle());
}

void Win32MainWindow::refreshPauseLabel() {
    const int tenths = static_cast<int>(SendDlgItemMessageW(m_window, Slider1, TBM_GETPOS, 0, 0));
    setControlText(Label14, AppCore::pauseText(tenths));
}

void Win32MainWindow::coordinateChanged(int id) {
    // A coordinate the core rejects is replaced by "0".
    if (!m_core->acceptCoordinate(controlText(id))) {
        setControlText(id, u"0");
    }
}

std::u16string Win32MainWindow::controlText(int id) const {
    HWND control = GetDlgItem(m_window, id);
    const int length = GetWindowTextLengthW(control);
    // One more character for the terminator; the string is then cut to what GetWindowTextW copied,
    // which is empty on failure.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    return std::u16string(text.begin(), text.end());
}

void Win32MainWindow::setControlText(int id, std::u16string_view text) {
    SetDlgItemTextW(m_window, id, wide(text).c_str());
}

// ---- Messages ------------------------------------------------------------------------------

bool Win32MainWindow::filterMessage(MSG& msg) {
    // Messages for other windows, such as stand-alone dialogs, pass untouched; the in-place line
    // box counts, being a descendant of the main window.
    if (m_window == nullptr || (msg.hwnd != m_window && !IsChild(m_window, msg.hwnd))) {
        return false;
    }
    if (isKeyMessage(msg.message)) {
        const int id = GetDlgCtrlID(msg.hwnd);
        // Keys sent to such a control while the core plays are dropped, so neither the control nor
        // dialog navigation sees them.
        if (m_core->playing() && ignoresKeysWhilePlaying(id)) {
            return true;
        }
        // Ctrl+Up and Ctrl+Down on a list do what the items of its menu with those keys do.
        if (msg.message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0) {
            if (const int item = menuItemOfKey(id, msg.wParam); item != 0) {
                runCommand(item);
                return true;
            }
        }
        // Enter on a file name loads it, as a double-click does.
        if (id == List4 && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
            const int row = m_fileNames->selectedIndex();
            if (row >= 0) {
                m_core->loadScript(row);
            }
            return true;
        }
    }
    // Tab and the arrow keys move the focus between the controls, in their order.
    return IsDialogMessageW(m_window, &msg) != FALSE;
}

LRESULT CALLBACK Win32MainWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    // WM_NCCREATE stores the object; messages that come before it find no user data and go to
    // DefWindowProcW.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* self = static_cast<Win32MainWindow*>(create->lpCreateParams);
        self->m_window = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Once destroyed, the window is no longer this one's.
    if (self == nullptr || self->m_window != hwnd) {
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            const int code = HIWORD(wParam);
            // Before the core is attached, command messages from creating the controls are
            // ignored.
            if (!m_core) {
                break;
            }
            // lParam 0 marks a menu item or accelerator; BN_CLICKED covers the buttons and the
            // check box.
            if (lParam == 0 || code == BN_CLICKED) {
                runCommand(id);
            } else if (code == EN_CHANGE && (id == MouseX || id == MouseY)) {
                coordinateChanged(id);
            } else if (code == LBN_DBLCLK && id == List4) {
                const int row = m_fileNames->selectedIndex();
                if (row >= 0) {
                    m_core->loadScript(row);
                }
            } else if (code == LBN_DBLCLK && id == Script) {
                // editLineInPlace ignores -1, when no row is selected.
                editLineInPlace(m_editorLines->selectedIndex());
            }
            return 0;
        }
        case kFinishLineEdit:
            finishLineEdit(wParam != FALSE);
            return 0;
        case WM_HSCROLL:
            // Only the slider's scrolls count: the label shows the new pause, and the settings
            // remember it.
            if (m_core && reinterpret_cast<HWND>(lParam) == GetDlgItem(m_window, Slider1)) {
                refreshPauseLabel();
                // What the user sets is remembered.
                m_core->settings().setPauseTenths(
                    static_cast<int>(SendDlgItemMessageW(m_window, Slider1, TBM_GETPOS, 0, 0)));
            }
            return 0;
        case WM_MEASUREITEM: {
            // The lists' rows, before their font is set; applyDpi fits them to it.
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // The row height is the form's in twips, converted at m_dpi.
            measure->itemHeight = static_cast<UINT>(twipsToPixels(form::kListRowHeight, m_dpi));
            return TRUE;
        }
        case WM_DRAWITEM: {
            const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (draw->CtlID == Label8) {
                // The window's font is selected into the item's DC, so the words are measured and
                // drawn in it.
                SelectObject(draw->hDC, m_font);
                drawBlankWrappedText(*draw, wide(controlText(Label8)));
                return TRUE;
            }
            for (OwnerDataList* list :
                 {m_readerLines.get(), m_fileNames.get(), m_editorLines.get()}) {
                if (list != nullptr && list->handle() == draw->hwndItem) {
                    list->draw(*draw);
                    return TRUE;
                }
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            // Static controls get the face colour as background, the same as the window class's
            // brush.
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_DPICHANGED: {
            // HIWORD(wParam) is the new DPI. Only the suggested position is taken; applyDpi has
            // already sized the window from the form.
            applyDpi(HIWORD(wParam));
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(m_window, nullptr, suggested->left, suggested->top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ENDSESSION:
            // Windows ends the program: an unsaved recording stays in a file of its own.
            if (wParam != FALSE && m_core) {
                m_core->saveRecordingToRescueFile();
            }
            return 0;
        case WM_CLOSE:
            // The core may refuse to close; the window is destroyed only when it agrees, or when
            // no core is attached.
            if (!m_core || m_core->close()) {
                DestroyWindow(m_window);
            }
            return 0;
        case WM_DESTROY:
            // Cleared here, so windowProc stops passing messages to handle and the destructor does
            // not destroy the window twice.
            m_window = nullptr;
            if (onClosed) {
                onClosed();
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(m_window, message, wParam, lParam);
}

// ---- The core's view -------------------------------------------------------------------------

// Dialogs belong to the window while it is shown; before (a message at start-up) and while it
// is hidden they stand alone.
HWND Win32MainWindow::dialogOwner() {
    if (m_window != nullptr && IsWindowVisible(m_window)) {
        return m_window;
    }
    // Called before every stand-alone dialog.
    if (beforeStandAloneDialog) {
        beforeStandAloneDialog();
    }
    return nullptr;
}

void Win32MainWindow::showMessage(const messages::Message& message) {
    MessageBoxW(dialogOwner(), wide(message.text).c_str(), wide(message.title).c_str(),
                MB_OK | MB_SETFOREGROUND);
}

View::Answer Win32MainWindow::ask(std::u16string_view text, std::u16string_view title) {
    switch (MessageBoxW(dialogOwner(), wide(text).c_str(), wide(title).c_str(),
                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_SETFOREGROUND)) {
        case IDYES:
            return Answer::Yes;
        case IDNO:
            return Answer::No;
        // Cancel, Esc, the close box and a failed MessageBoxW all count as Cancel.
        default:
            return Answer::Cancel;
    }
}

std::optional<fs::path> Win32MainWindow::askSaveFileName(const fs::path& folder) {
    // The buffer starts empty, so no name is suggested; it holds up to MAX_PATH * 8 characters.
    std::wstring name(MAX_PATH * 8, L'\0');
    const std::wstring initial = folder.wstring();
    // Pairs of description and pattern, each ending with \0; the literal's own terminator makes
    // the list's closing double \0.
    static const wchar_t kFilter[] = L"脚本文件 (*.jb)\0*.jb\0所有文件 (*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = dialogOwner();
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = static_cast<DWORD>(name.size());
    dialog.lpstrInitialDir = initial.c_str();
    dialog.lpstrTitle = L"保存录制的脚本";
    // A name typed without an extension gets .jb added.
    dialog.lpstrDefExt = L"jb";
    // No OFN_OVERWRITEPROMPT: the recording is appended to a file that exists, and asking to
    // replace it would say the opposite of what happens.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) {
        return std::nullopt;
    }
    // The dialog writes a zero-terminated name; the string is cut at its first \0.
    name.resize(std::wcslen(name.c_str()));
    return fs::path(name);
}

std::optional<std::u16string> Win32MainWindow::askText(std::u16string_view text,
                                                       std::u16string_view title,
                                                       std::u16string_view initial) {
    // The dialog uses the window's font; nullopt stands for cancelling.
    const auto answer =
        askTextInDialog(dialogOwner(), m_font, wide(text), wide(title), wide(initial));
    if (!answer) {
        return std::nullopt;
    }
    return std::u16string(answer->begin(), answer->end());
}

std::u16string Win32MainWindow::title() const {
    const int length = GetWindowTextLengthW(m_window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(m_window, text.data(), length + 1)));
    return std::u16string(text.begin(), text.end());
}

void Win32MainWindow::setTitle(std::u16string_view title) {
    SetWindowTextW(m_window, wide(title).c_str());
}

void Win32MainWindow::markPlayingRow(int row) {
    m_readerLines->setPlayingRow(row);
}

void Win32MainWindow::selectFileRow(int row) {
    m_fileNames->selectRow(row);
}

void Win32MainWindow::setRunningText(std::u16string_view text) {
    setControlText(LabelRunning, text);
    // Empty text hides the label; otherwise SW_SHOWNA shows it without activating anything.
    ShowWindow(GetDlgItem(m_window, LabelRunning), text.empty() ? SW_HIDE : SW_SHOWNA);
}

void Win32MainWindow::setCursorText(std::u16string_view text) {
    // The text is set only when it differs, so that a repeated update does not redraw the label.
    if (controlText(Label3) != text) {
        setControlText(Label3, text);
    }
}

void Win32MainWindow::setCountdownText(std::u16string_view text) {
    setControlText(LabelCountdown, text);
    ShowWindow(GetDlgItem(m_window, LabelCountdown), text.empty() ? SW_HIDE : SW_SHOWNA);
}

void Win32MainWindow::showPickedPoint(Point point) {
    setControlText(MouseX, fromUtf8(std::to_string(point.x)));
    setControlText(MouseY, fromUtf8(std::to_string(point.y)));
}

void Win32MainWindow::editLineInPlace(int row) {
    RECT place;
    HWND list = m_editorLines->handle();
    // Nothing happens for a negative row, while a box is already open, or when the list has no
    // rectangle for the row.
    if (row < 0 || m_lineEditor != nullptr ||
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&place)) == LB_ERR) {
        return;
    }
    // The row's own place in the list, its text all selected.
    m_editedRow = row;
    // The box is a child of the list itself, laid over the row's rectangle, with the row's text in
    // it.
    m_lineEditor = CreateWindowExW(0, WC_EDITW, wide(m_editorLines->item(row)).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, place.left,
                                   place.top, place.right - place.left, place.bottom - place.top,
                                   list, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(m_lineEditor, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    // The main window is passed as reference data: lineEditProc posts kFinishLineEdit to it.
    SetWindowSubclass(m_lineEditor, &lineEditProc, 1, reinterpret_cast<DWORD_PTR>(m_window));
    SendMessageW(m_lineEditor, EM_SETSEL, 0, -1);
    SetFocus(m_lineEditor);
}

void Win32MainWindow::finishLineEdit(bool keep) {
    // Clearing m_lineEditor first makes a second kFinishLineEdit, such as the one WM_KILLFOCUS
    // posts while the box is being destroyed, return at once.
    HWND box = std::exchange(m_lineEditor, nullptr);
    if (box == nullptr) {
        return;
    }
    const int length = GetWindowTextLengthW(box);
    // The text is read before the box is destroyed.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(box, text.data(), length + 1)));
    const bool hadFocus = GetFocus() == box;
    DestroyWindow(box);
    // The focus goes back to the list only when the box had it; a click elsewhere keeps the focus
    // where it went.
    if (hadFocus) {
        SetFocus(m_editorLines->handle());
    }
    if (keep) {
        // The row is the one recorded when the box opened, and only a kept edit reaches the core.
        m_core->editEditorLine(m_editedRow, std::u16string(text.begin(), text.end()));
    }
}

void Win32MainWindow::appendRecordingText(std::u16string_view added) {
    HWND box = GetDlgItem(m_window, Text1);
    const LRESULT end = GetWindowTextLengthW(box);
    // The caret is put at the end and the selection replaced, so text is appended without
    // rewriting the whole box; FALSE makes it not undoable.
    SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(wide(added).c_str()));
}

void Win32MainWindow::clearRecordingText() {
    setControlText(Text1, u"");
}

void Win32MainWindow::setElapsedText(std::u16string_view text) {
    setControlText(Label15, text);
}

void Win32MainWindow::enableRecordingButtons(bool start, bool stop) {
    // Enables the start and stop recording buttons independently.
    EnableWindow(GetDlgItem(m_window, luzhiscript), start);
    EnableWindow(GetDlgItem(m_window, tingzhi), stop);
}

bool Win32MainWindow::isShown() const {
    return IsWindowVisible(m_window) != FALSE;
}

void Win32MainWindow::setShown(bool shown) {
    ShowWindow(m_window, shown ? SW_SHOW : SW_HIDE);
}

void Win32MainWindow::restore() {
    // A minimized window is restored; otherwise it is just shown.
    ShowWindow(m_window, IsIconic(m_window) ? SW_RESTORE : SW_SHOW);
}

bool Win32MainWindow::isOwnWindowAt(Point point) const {
    // Coordinates are physical pixels: the program is aware of each monitor's DPI.
    HWND window = WindowFromPhysicalPoint(POINT{point.x, point.y});
    if (window == nullptr) {
        return false;
    }
    DWORD process = 0;
    // The point is this program's when the window under it, dialogs included, belongs to this
    // process.
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

void Win32MainWindow::desktopLost() {
    // Posts WM_QUIT with exit code 1, which run() returns.
    PostQuitMessage(1);
}

}  // namespace dolvane
