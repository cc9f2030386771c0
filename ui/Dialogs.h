#pragma once

#include <QString>
#include <optional>

namespace dolvane {

// What the windows ask of the user. The program shows Qt dialogs; tests install a scripted
// implementation and check the exact texts and titles.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A modal message with one OK button. Timers keep running while it is open.
    virtual void message(const QString& text, const QString& title) = 0;
    // The recorder's save dialog (`CommonDialog1`), opened in `folder`; nullopt when cancelled.
    virtual std::optional<QString> saveFileName(const QString& folder) = 0;
    // A modal question with the buttons 是, 否 and 取消.
    enum class Answer { Yes, No, Cancel };
    virtual Answer ask(const QString& text, const QString& title) = 0;
    // A line of text, `initial` filled in; nullopt when cancelled.
    virtual std::optional<QString> askText(const QString& text, const QString& title,
                                           const QString& initial) {
        (void)text;
        (void)title;
        return initial;
    }
};

}  // namespace dolvane
