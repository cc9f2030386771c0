/*
 * Shows a modal dialog asking for one line of text, built at run time from an in-memory template
 * instead of a resource. askTextInDialog lays out four controls with DialogTemplate and passes a
 * Question through DialogBoxIndirectParamW. questionProc keeps that pointer in DWLP_USER, fills
 * and selects the initial text on WM_INITDIALOG, and copies the answer out on OK. Cancel gives no
 * value, while OK gives the typed text, which may be empty.
 */
#include "TextQuestionDialog.h"

#include <vector>

namespace dolvane {

namespace {

constexpr WORD kAnswerBox = 100;
// The question's static control: the ID message boxes give theirs.
constexpr WORD kQuestion = 0xFFFF;
// The predefined classes by ordinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kEditClass = 0x0081;
constexpr WORD kStaticClass = 0x0082;

// Shared by askTextInDialog and questionProc. It lives on the caller's stack for the whole modal
// loop.
struct Question {
    HFONT font;
    std::wstring_view initial;
    std::wstring answer;
};

// A dialog template in memory: a DLGTEMPLATE, then a DLGITEMTEMPLATE for each control, each
// on a DWORD boundary, their arrays in WORDs.
class DialogTemplate {
  public:
    // The layout is: style, an extended style of 0, the item count, the box, empty menu and class
    // entries, then the title. items must equal the number of addItem calls that follow.
    DialogTemplate(DWORD style, short width, short height, std::wstring_view title, WORD items) {
        addDword(style);
        addDword(0);
        m_words.push_back(items);
        addPlace(0, 0, width, height);
        m_words.push_back(0);  // no menu
        m_words.push_back(0);  // the dialog class
        addText(title);
    }
    void addItem(WORD windowClass, DWORD style, short x, short y, short width, short height,
                 WORD id, std::wstring_view text) {
        // Each item must start on a DWORD boundary. Since the storage starts on one, an odd WORD
        // count needs one padding WORD.
        if (m_words.size() % 2 != 0) {
            m_words.push_back(0);
        }
        addDword(style | WS_CHILD | WS_VISIBLE);
        addDword(0);
        addPlace(x, y, width, height);
        m_words.push_back(id);
        // 0xFFFF says the next WORD is a predefined class ordinal, not a class name.
        m_words.push_back(0xFFFF);
        m_words.push_back(windowClass);
        addText(text);
        m_words.push_back(0);  // no creation data
    }
    // The pointer stays valid only while this object lives and receives no more items, since the
    // vector may reallocate.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

  private:
    void addDword(DWORD value) {
        m_words.push_back(LOWORD(value));
        m_words.push_back(HIWORD(value));
    }
    void addPlace(short x, short y, short width, short height) {
        for (const short value : {x, y, width, height}) {
            m_words.push_back(static_cast<WORD>(value));
        }
    }
    void addText(std::wstring_view text) {
        m_words.insert(m_words.end(), text.begin(), text.end());
        m_words.push_back(0);
    }

    // WORDs, allocated on a DWORD boundary.
    std::vector<WORD> m_words;
};

INT_PTR CALLBACK questionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            auto* question = reinterpret_cast<Question*>(lParam);
            // The pointer is stored so that WM_COMMAND can find the Question again.
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            if (question->font != nullptr) {
                for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
                     child = GetWindow(child, GW_HWNDNEXT)) {
                    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(question->font),
                                 FALSE);
                }
            }
            HWND box = GetDlgItem(dialog, kAnswerBox);
            SetWindowTextW(box, std::wstring(question->initial).c_str());
            // All the initial text is selected, so typing replaces it.
            SendMessageW(box, EM_SETSEL, 0, -1);
            SetFocus(box);
            return FALSE;  // the focus is set
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                auto* question = reinterpret_cast<Question*>(GetWindowLongPtrW(dialog, DWLP_USER));
                HWND box = GetDlgItem(dialog, kAnswerBox);
                // One extra character leaves room for the null that GetWindowTextW writes. The
                // string is then cut to the count it reports.
                std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(box)) + 1, L'\0');
                text.resize(static_cast<std::size_t>(
                    GetWindowTextW(box, text.data(), static_cast<int>(text.size()))));
                question->answer = std::move(text);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            break;
        default:
            break;
    }
    // FALSE leaves every other message to the dialog manager's default handling.
    return FALSE;
}

}  // namespace

std::optional<std::wstring> askTextInDialog(HWND owner, HFONT font, std::wstring_view question,
                                            std::wstring_view title, std::wstring_view initial) {
    // In dialog units.
    DialogTemplate dialog(
        DS_MODALFRAME | DS_CENTER | DS_SETFOREGROUND | WS_POPUP | WS_CAPTION | WS_SYSMENU, 190, 62,
        title, 4);
    // The items are added in tab order: question, answer box, OK, Cancel.
    dialog.addItem(kStaticClass, SS_LEFT | SS_NOPREFIX, 7, 7, 176, 10, kQuestion, question);
    dialog.addItem(kEditClass, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 20, 176, 12, kAnswerBox,
                   L"");
    dialog.addItem(kButtonClass, WS_TABSTOP | BS_DEFPUSHBUTTON, 78, 40, 50, 14, IDOK, L"确定");
    dialog.addItem(kButtonClass, WS_TABSTOP | BS_PUSHBUTTON, 133, 40, 50, 14, IDCANCEL, L"取消");
    Question state{font, initial, {}};
    // This call returns only after EndDialog, so both state and the template outlive the dialog.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner,
                                                   &questionProc, reinterpret_cast<LPARAM>(&state));
    // Any result other than IDOK, including a failure to create the dialog, gives no value.
    if (result != IDOK) {
        return std::nullopt;
    }
    return state.answer;
}

}  // namespace dolvane
