/*
 * Keeps a list box's lines in a LineListModel and shows them in a ListBox view. The model wraps a
 * LineStore and reports each change through Qt's insert, remove, reset or dataChanged
 * notifications. It also keeps the playing-row mark in step with removals. The view repaints only
 * the old and new playing rows, and it scrolls the playing row into view unless the user scrolled
 * recently. It turns a right press into a signal. ListBoxLines passes the engine's line-list calls
 * on to the view's model and selection.
 */
#include "ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>

namespace dolvane {

int LineListModel::rowCount(const QModelIndex& parent) const {
    // The list has no child rows; only the invisible root index has rows.
    return parent.isValid() ? 0 : count();
}

QVariant LineListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            const std::u16string_view text = line(index.row());
            // The UTF-16 text is copied into the QString, so the returned value does not depend on
            // the store's view.
            return QString(reinterpret_cast<const QChar*>(text.data()),
                           static_cast<qsizetype>(text.size()));
        }
        case Qt::BackgroundRole:
            if (index.row() == m_playingRow) {
                // The mark uses the palette's inactive highlight colour lightened by half, and it
                // is drawn as a background, not as a selection.
                return QPalette().color(QPalette::Inactive, QPalette::Highlight).lighter(150);
            }
            return {};
        default:
            return {};
    }
}

void LineListModel::add(std::u16string_view text) {
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_lines.add(text);
    endInsertRows();
}

void LineListModel::addAll(LineStore&& lines) {
    // With an empty store the range would be first to first - 1, which is not a valid insertion,
    // so nothing is reported.
    if (lines.size() == 0) {
        return;
    }
    const int first = count();
    // Example: a list of 10 lines plus 3 added gives rows 10 to 12, announced in one insertion.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    m_lines.append(std::move(lines));
    endInsertRows();
}

void LineListModel::removeAt(int row) {
    if (row < 0 || row >= count()) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_lines.removeAt(static_cast<std::size_t>(row));
    endRemoveRows();
    // Removing the marked row clears the mark. Removing a row above it moves the mark up one, so
    // the same line stays marked. Example: with the mark at 5, removing row 2 leaves it at 4.
    if (m_playingRow == row) {
        m_playingRow = -1;
    } else if (m_playingRow > row) {
        --m_playingRow;
    }
}

void LineListModel::replaceAt(int row, std::u16string_view text) {
    if (row < 0 || row >= count()) {
        return;
    }
    m_lines.replaceAt(static_cast<std::size_t>(row), text);
    // A replacement keeps the row count, so no insert or remove is reported; views learn of the
    // new text only through this signal.
    emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

Qt::ItemFlags LineListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Rows are editable only while setRowsEditable(true) is in effect, and the root index never
    // is.
    return m_editable && index.isValid() ? flags | Qt::ItemIsEditable : flags;
}

bool LineListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_editable || role != Qt::EditRole || !index.isValid() || index.row() >= count()) {
        return false;
    }
    // The stored text is left unchanged. The receiver decides whether the edit is applied, for
    // example through replaceAt.
    emit lineEdited(index.row(), value.toString());
    return true;
}

void LineListModel::clear() {
    // A reset rather than one removal per row: one notification however many lines there are, and
    // the mark goes with them.
    beginResetModel();
    m_lines.clear();
    m_playingRow = -1;
    endResetModel();
}

void LineListModel::setPlayingRow(int row) {
    // Any row outside the list means no mark.
    if (row < 0 || row >= count()) {
        row = -1;
    }
    // Setting the same row again emits nothing, so marking the same line on repeated calls costs
    // no repaint.
    if (row == m_playingRow) {
        return;
    }
    const int before = m_playingRow;
    m_playingRow = row;
    emit playingRowChanged(before, row);
}

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(this) {
    setModel(&m_model);
    // Not through dataChanged: Qt's list view answers every dataChanged by laying out all its
    // rows, which made a play of a long script slower with every line it held.
    connect(&m_model, &LineListModel::playingRowChanged, this, [this](int before, int row) {
        // Both the old and the new row are repainted, and -1 (no mark) is skipped. Example: moving
        // the mark from 3 to 4 updates rows 3 and 4 only.
        for (const int changed : {before, row}) {
            if (changed >= 0) {
                update(m_model.index(changed));
            }
        }
    });
    // An emptied list shows its first line when it fills again: the view lays out its rows
    // only later, and left alone it keeps the place of the lines it held before.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { scrollToTop(); });
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The base list takes no edits; lists made as EditableList turn on double-click editing after
    // construction.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A scroll bar reports what the user does to it (a drag, a click, the wheel over the
    // list), never the program's own scrolling.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        // Each user action restarts the clock, so the respite counts from the latest one.
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_userScrolled.start(); });
    }
}

int ListBox::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // With single selection there is at most one selected index.
    return selected.isEmpty() ? -1 : selected.constFirst().row();
}

void ListBox::selectRow(int row) {
    if (row < 0 || row >= m_model.count()) {
        selectionModel()->clear();
        return;
    }
    setCurrentIndex(m_model.index(row));
    scrollTo(currentIndex());
}

void ListBox::setPlayingRow(int row) {
    m_model.setPlayingRow(row);
    // The mark is read back from the model, which has already turned an out-of-range row into -1.
    const int marked = m_model.playingRow();
    if (marked < 0 ||
        (m_userScrolled.isValid() && m_userScrolled.elapsed() < kUserScrollRespiteMs)) {
        return;
    }
    // EnsureVisible leaves a row that is already in view where it is, instead of moving it to the
    // top.
    scrollTo(m_model.index(marked), QAbstractItemView::EnsureVisible);
}

void ListBox::doItemsLayout() {
    // The count is raised before Qt's own layout, so every call is counted, whatever the base
    // does.
    ++m_layoutsDone;
    QListView::doItemsLayout();
}

void ListBox::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // These keys count as user scrolling even when the view does not move, and the key is
            // still handled by the base view below.
            m_userScrolled.start();
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Returning before the base handler leaves the current row and the selection as they were.
        event->accept();
        // Qt reports the press in the viewport; the menu is placed from the list's corner.
        emit rightPressed(viewport()->mapTo(this, event->position().toPoint()));
        return;
    }
    QListView::mousePressEvent(event);
}

void ListBoxLines::add(std::u16string_view text) {
    m_list.lines().add(text);
}

void ListBoxLines::addAll(LineStore&& lines) {
    m_list.lines().addAll(std::move(lines));
}

void ListBoxLines::removeAt(int index) {
    // An out-of-range index changes nothing; the selection is cleared only after a real removal.
    if (index < 0 || index >= m_list.lines().count()) {
        return;
    }
    m_list.lines().removeAt(index);
    // Qt moves the current row to a neighbour; a list box leaves nothing selected.
    m_list.selectionModel()->clear();
}

void ListBoxLines::clear() {
    m_list.lines().clear();
}

int ListBoxLines::count() const {
    return m_list.lines().count();
}

std::u16string ListBoxLines::item(int index) const {
    if (index < 0 || index >= m_list.lines().count()) {
        return {};
    }
    // Returns a copy, so the text stays valid after later changes to the list.
    return std::u16string(m_list.lines().line(index));
}

int ListBoxLines::selectedIndex() const {
    return m_list.selectedRow();
}

void ListBoxLines::replaceAt(int index, std::u16string_view text) {
    // Rows outside the list are ignored by the model.
    m_list.lines().replaceAt(index, text);
}

void ListBoxLines::select(int index) {
    m_list.selectRow(index);
}

}  // namespace dolvane
