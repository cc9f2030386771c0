/*
 * Lets the core keep one View and three LineLists for its whole life while front ends come and go.
 * Each object holds a non-owning pointer set by attach(), and every override forwards to it. With
 * the pointer null, each call falls back to a do-nothing or empty answer. attach(nullptr) is how
 * AppCore::detach cuts a front end off.
 */
#pragma once

#include "LineList.h"
#include "View.h"

namespace dolvane {

// The core's side of a front end attached to it (AppCore::attach): what the core and its
// sessions hold from the day the core is built, passed on to the view and the lists of the
// front end attached now. Nothing is copied: each call goes through to the front end's own.
// With none attached, what the core tells goes nowhere, its questions are cancelled and its
// lists are empty.
class AttachedView final : public View {
  public:
    // The pointer is not owned; the caller must attach nullptr before the front end's view is
    // destroyed.
    void attach(View* view) { m_view = view; }
    bool attached() const { return m_view != nullptr; }

    void showMessage(const messages::Message& message) override {
        if (m_view) {
            m_view->showMessage(message);
        }
    }
    // Cancel when none is attached, so callers that act only on Yes do nothing.
    Answer ask(std::u16string_view text, std::u16string_view title) override {
        return m_view ? m_view->ask(text, title) : Answer::Cancel;
    }
    // nullopt when none is attached, as for a question the user dismissed.
    std::optional<std::filesystem::path> askSaveFileName(
        const std::filesystem::path& folder) override {
        return m_view ? m_view->askSaveFileName(folder) : std::nullopt;
    }
    std::optional<std::u16string> askText(std::u16string_view text, std::u16string_view title,
                                          std::u16string_view initial) override {
        return m_view ? m_view->askText(text, title, initial) : std::nullopt;
    }
    // An empty title when none is attached.
    std::u16string title() const override { return m_view ? m_view->title() : std::u16string(); }
    void setTitle(std::u16string_view title) override {
        if (m_view) {
            m_view->setTitle(title);
        }
    }
    void markPlayingRow(int row) override {
        if (m_view) {
            m_view->markPlayingRow(row);
        }
    }
    void selectFileRow(int row) override {
        if (m_view) {
            m_view->selectFileRow(row);
        }
    }
    void setRunningText(std::u16string_view text) override {
        if (m_view) {
            m_view->setRunningText(text);
        }
    }
    void setCursorText(std::u16string_view text) override {
        if (m_view) {
            m_view->setCursorText(text);
        }
    }
    void setCountdownText(std::u16string_view text) override {
        if (m_view) {
            m_view->setCountdownText(text);
        }
    }
    void showPickedPoint(Point point) override {
        if (m_view) {
            m_view->showPickedPoint(point);
        }
    }
    void appendRecordingText(std::u16string_view added) override {
        if (m_view) {
            m_view->appendRecordingText(added);
        }
    }
    void clearRecordingText() override {
        if (m_view) {
            m_view->clearRecordingText();
        }
    }
    void setElapsedText(std::u16string_view text) override {
        if (m_view) {
            m_view->setElapsedText(text);
        }
    }
    void enableRecordingButtons(bool start, bool stop) override {
        if (m_view) {
            m_view->enableRecordingButtons(start, stop);
        }
    }
    // Reads as hidden when none is attached.
    bool isShown() const override { return m_view && m_view->isShown(); }
    void setShown(bool shown) override {
        if (m_view) {
            m_view->setShown(shown);
        }
    }
    void restore() override {
        if (m_view) {
            m_view->restore();
        }
    }
    // No point belongs to the core's window when none is attached.
    bool isOwnWindowAt(Point point) const override {
        return m_view && m_view->isOwnWindowAt(point);
    }
    void desktopLost() override {
        if (m_view) {
            m_view->desktopLost();
        }
    }

  private:
    View* m_view = nullptr;
};

// The list counterpart: with none attached it has 0 rows, item() gives an empty string and
// selectedIndex() gives -1, so AppCore's index checks find nothing to do.
class AttachedLines final : public LineList {
  public:
    void attach(LineList* lines) { m_lines = lines; }

    void add(std::u16string_view text) override {
        if (m_lines) {
            m_lines->add(text);
        }
    }
    // With none attached, the moved-in lines are dropped.
    void addAll(LineStore&& lines) override {
        if (m_lines) {
            m_lines->addAll(std::move(lines));
        }
    }
    void removeAt(int index) override {
        if (m_lines) {
            m_lines->removeAt(index);
        }
    }
    void clear() override {
        if (m_lines) {
            m_lines->clear();
        }
    }
    int count() const override { return m_lines ? m_lines->count() : 0; }
    std::u16string item(int index) const override {
        return m_lines ? m_lines->item(index) : std::u16string();
    }
    // -1 matches the "nothing selected" value the core tests for.
    int selectedIndex() const override { return m_lines ? m_lines->selectedIndex() : -1; }
    void replaceAt(int index, std::u16string_view text) override {
        if (m_lines) {
            m_lines->replaceAt(index, text);
        }
    }
    void select(int index) override {
        if (m_lines) {
            m_lines->select(index);
        }
    }

  private:
    // Not owned, like AttachedView's pointer.
    LineList* m_lines = nullptr;
};

}  // namespace dolvane
