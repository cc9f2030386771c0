#include "ListBox.h"

#include <QMouseEvent>

namespace dolvane {

ListBox::ListBox(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(false);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        // Qt reports the press in the viewport; the menu is placed from the list's corner.
        emit rightPressed(viewport()->mapTo(this, event->position().toPoint()));
        return;
    }
    QListWidget::mousePressEvent(event);
}

bool ListBoxLines::add(const std::u16string& text) {
    if (m_list.count() >= kMaxItems) {
        return false;
    }
    m_list.addItem(QString::fromStdU16String(text));
    return true;
}

void ListBoxLines::removeAt(int index) {
    if (index < 0 || index >= m_list.count()) {
        return;
    }
    delete m_list.takeItem(index);
    // Qt moves the current item to a neighbour; a list box leaves nothing selected.
    m_list.setCurrentItem(nullptr);
    m_list.clearSelection();
}

void ListBoxLines::clear() {
    m_list.clear();
}

int ListBoxLines::count() const {
    return m_list.count();
}

std::u16string ListBoxLines::item(int index) const {
    const QListWidgetItem* it = index >= 0 ? m_list.item(index) : nullptr;
    return it ? it->text().toStdU16String() : std::u16string();
}

int ListBoxLines::selectedIndex() const {
    const QList<QListWidgetItem*> selected = m_list.selectedItems();
    return selected.isEmpty() ? -1 : m_list.row(selected.constFirst());
}

}  // namespace dolvane
