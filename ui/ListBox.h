#pragma once

#include <QListWidget>

#include "LineList.h"

namespace dolvane {

// A single-selection, unsorted list box. A right-button press opens the list's popup menu
// instead of selecting, so the menu's "删除" acts on the item selected before the press.
class ListBox : public QListWidget {
    Q_OBJECT
  public:
    explicit ListBox(QWidget* parent = nullptr);

  signals:
    // The press point, in the list's own coordinates (its top-left corner is 0, 0).
    void rightPressed(const QPoint& point);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A list box seen as the script engine's line list. Items are the texts exactly; the count is
// bounded as the line lists are.
class ListBoxLines final : public LineList {
  public:
    explicit ListBoxLines(QListWidget& list) : m_list(list) {}

    bool add(const std::u16string& text) override;
    void removeAt(int index) override;
    void clear() override;
    int count() const override;
    std::u16string item(int index) const override;
    int selectedIndex() const override;

  private:
    QListWidget& m_list;
};

}  // namespace dolvane
