#pragma once

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>

#include "LineList.h"

namespace dolvane {

// The items of one list box: the texts packed in one store, shown one row each. A list of a
// million lines costs its text and an offset a line, and loads with a single insertion.
class LineListModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int count() const { return static_cast<int>(m_lines.size()); }
    std::u16string_view line(int row) const { return m_lines.at(static_cast<std::size_t>(row)); }
    void add(std::u16string_view text);
    void addAll(LineStore&& lines);
    void removeAt(int row);
    void replaceAt(int row, std::u16string_view text);
    void clear();

    // Whether a double-click edits a row in place; the edit is handed on (lineEdited), not
    // kept.
    void setRowsEditable(bool editable) { m_editable = editable; }
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // A row drawn as the one being played (-1: none); it moves nothing and selects nothing.
    void setPlayingRow(int row);
    int playingRow() const { return m_playingRow; }

  signals:
    // The row drawn as the one being played changed from `before` to `row`.
    void playingRowChanged(int before, int row);
    // The user edited the row in place to `text`.
    void lineEdited(int row, const QString& text);

  private:
    LineStore m_lines;
    int m_playingRow = -1;
    bool m_editable = false;
};

// A single-selection, unsorted list box over its own LineListModel, with rows of one height so
// that long lists lay out and scroll without measuring each row. A right-button press opens the
// list's popup menu instead of selecting, so the menu's "删除" acts on the item selected before
// the press.
class ListBox : public QListView {
    Q_OBJECT
  public:
    // After the user scrolls the list, the row being played leaves it where the user put it
    // for this long.
    static constexpr int kUserScrollRespiteMs = 2000;

    explicit ListBox(QWidget* parent = nullptr);

    LineListModel& lines() { return m_model; }
    const LineListModel& lines() const { return m_model; }
    // The selected row, -1 when none.
    int selectedRow() const;
    // Selects `row` and scrolls to it; a row outside the list selects none.
    void selectRow(int row);
    // Marks the row being played and scrolls it into view, unless the user has scrolled the
    // list within the respite.
    void setPlayingRow(int row);

    // Lays out every row: its cost grows with the list, so a play must not call for it line by
    // line. Counted, for the tests that watch for that.
    void doItemsLayout() override;
    int layoutsDone() const { return m_layoutsDone; }

  signals:
    // The press point, in the list's own coordinates (its top-left corner is 0, 0).
    void rightPressed(const QPoint& point);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    LineListModel m_model;
    // Since the user last scrolled the list (the wheel, a scroll bar, the keys that move
    // through it); invalid when never.
    QElapsedTimer m_userScrolled;
    int m_layoutsDone = 0;
};

// A list box seen as the script engine's line list. Items are the texts exactly.
class ListBoxLines final : public LineList {
  public:
    explicit ListBoxLines(ListBox& list) : m_list(list) {}

    void add(std::u16string_view text) override;
    void addAll(LineStore&& lines) override;
    void removeAt(int index) override;
    void clear() override;
    int count() const override;
    std::u16string item(int index) const override;
    int selectedIndex() const override;
    void replaceAt(int index, std::u16string_view text) override;
    void select(int index) override;

  private:
    ListBox& m_list;
};

}  // namespace dolvane
