#pragma once

// A control of the main window that Qt has no exact equivalent for.

#include <QLabel>

namespace dolvane {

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
