#include "ListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScrollBar>

namespace dolvane {

int LineListModel::rowCount(const QModelIndex& parent) const {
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
            return QString(reinterpret_cast<const QChar*>(text.data()),
                           static_cast<qsizetype>(text.size()));
        }
        case Qt::BackgroundRole:
            if (index.row() == m_playingRow) {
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
    if (lines.size() == 0) {
        return;
    }
    const int first = count();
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
    emit dataChanged(index(row), index(row), {Qt::DisplayRole});
}

Qt::ItemFlags LineListModel::flags(const QModelIndex& index) const {
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return m_editable && index.isValid() ? flags | Qt::ItemIsEditable : flags;
}

bool LineListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_editable || role != Qt::EditRole || !index.isValid() || index.row() >= count()) {
        return false;
    }
    emit lineEdited(index.row(), value.toString());
    return true;
}

void LineListModel::clear() {
    beginResetModel();
    m_lines.clear();
    m_playingRow = -1;
    endResetModel();
}

void LineListModel::setPlayingRow(int row) {
    if (row < 0 || row >= count()) {
        row = -1;
    }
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
    m_markerFrame.setSingleShot(true);
    connect(&m_markerFrame, &QTimer::timeout, this, [this] { drawPlayingRow(); });
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        connect(bar, &QAbstractSlider::valueChanged, this, [this] { m_rowsInView.reset(); });
    }
    for (const auto changed :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&m_model, changed, this, [this] { m_rowsInView.reset(); });
    }
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { m_rowsInView.reset(); });
    // An emptied list shows its first line when it fills again: the view lays out its rows
    // only later, and left alone it keeps the place of the lines it held before.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { scrollToTop(); });
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    // A scroll bar reports what the user does to it (a drag, a click, the wheel over the
    // list), never the program's own scrolling.
    for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_userScrolled.start(); });
    }
}

int ListBox::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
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
    if (m_model.playingRow() < 0) {
        // The play is over: the marker goes at once.
        drawPlayingRow();
        return;
    }
    // A row out of view is scrolled to at once, unless the marker scrolled the list within the
    // frame already (lines that pass faster than a page a frame): the frame catches up.
    const bool outOfView = !userScrolledLately() && !rowInView(m_model.playingRow());
    const QElapsedTimer& last = outOfView ? m_sinceMarkerScrolled : m_sinceMarkerDrawn;
    const qint64 since = last.isValid() ? last.elapsed() : kMarkerFrameMs;
    if (since >= kMarkerFrameMs) {
        drawPlayingRow();
    } else if (!m_markerFrame.isActive()) {
        m_markerFrame.start(static_cast<int>(kMarkerFrameMs - since));
    }
}

void ListBox::drawPlayingRow() {
    m_markerFrame.stop();
    m_sinceMarkerDrawn.start();
    const int marked = m_model.playingRow();
    for (const int changed : {m_drawnRow, marked}) {
        if (changed >= 0 && changed < m_model.count()) {
            update(m_model.index(changed));
        }
    }
    m_drawnRow = marked;
    if (marked < 0 || userScrolledLately() || rowInView(marked)) {
        return;
    }
    // To the top, so that the rows it plays next are in view too: scrolled a row at a time,
    // the list would scroll, and repaint whole, at every line.
    scrollTo(m_model.index(marked), QAbstractItemView::PositionAtTop);
    m_sinceMarkerScrolled.start();
}

bool ListBox::rowInView(int row) const {
    // Asked at every line of a play: Qt works out a row's place from its style each time it is
    // asked, so the rows in view are worked out only when the view moved or changed.
    if (!m_rowsInView) {
        const QRect shown = viewport()->rect();
        int first = indexAt(QPoint(1, 1)).row();
        int last = indexAt(QPoint(1, shown.height() - 1)).row();
        if (first < 0) {
            m_rowsInView = std::pair{0, -1};
        } else {
            if (last < 0) {
                last = m_model.count() - 1;
            }
            // Only rows seen whole count.
            if (!shown.contains(visualRect(m_model.index(first)))) {
                ++first;
            }
            if (last >= first && !shown.contains(visualRect(m_model.index(last)))) {
                --last;
            }
            m_rowsInView = std::pair{first, last};
        }
    }
    return row >= m_rowsInView->first && row <= m_rowsInView->second;
}

bool ListBox::userScrolledLately() const {
    return m_userScrolled.isValid() && m_userScrolled.elapsed() < kUserScrollRespiteMs;
}

void ListBox::resizeEvent(QResizeEvent* event) {
    m_rowsInView.reset();
    QListView::resizeEvent(event);
}

void ListBox::doItemsLayout() {
    m_rowsInView.reset();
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
            m_userScrolled.start();
            break;
        default:
            break;
    }
    QListView::keyPressEvent(event);
}

void ListBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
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
    return std::u16string(m_list.lines().line(index));
}

int ListBoxLines::selectedIndex() const {
    return m_list.selectedRow();
}

void ListBoxLines::replaceAt(int index, std::u16string_view text) {
    m_list.lines().replaceAt(index, text);
}

void ListBoxLines::select(int index) {
    m_list.selectRow(index);
}

}  // namespace dolvane
