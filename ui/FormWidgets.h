#pragma once

// Two controls of the main window that Qt has no exact equivalent for.

#include <QLabel>
#include <QSlider>
#include <functional>

namespace dolvane {

// A track bar that reports a click (a press and release of the mouse on it), which is what
// refreshes the pause label; moving it with the keyboard does not.
class TrackBar final : public QSlider {
  public:
    using QSlider::QSlider;
    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSlider::mouseReleaseEvent(event);
        if (onClick) {
            onClick();
        }
    }
};

// A label whose text breaks only at blanks: Qt's word wrap also breaks between Chinese
// characters, which would split "F5显示或隐藏". Blanks at a break are dropped, the leading
// ones of the first line stay. The lines share the label's height when the font's line
// spacing does not fit.
class BlankWrapLabel final : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace dolvane
