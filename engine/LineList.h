#pragma once

#include <string>
#include <vector>

namespace dolvane {

// An ordered list of script texts, as the list boxes hold them. Counts and indexes are 16-bit
// signed in the lists this models, so a list holds at most kMaxItems items.
class LineList {
public:
    static constexpr int kMaxItems = 32767;

    virtual ~LineList() = default;
    // False when the list is full; the item is then not added.
    virtual bool add(const std::u16string& text) = 0;
    // An index outside the list removes nothing.
    virtual void removeAt(int index) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    // An index past the end (or negative) reads as the empty text.
    virtual std::u16string item(int index) const = 0;
    // -1 when nothing is selected.
    virtual int selectedIndex() const = 0;
};

// The list of the command-line tool and of the tests.
class VectorLineList final : public LineList {
public:
    VectorLineList() = default;
    explicit VectorLineList(std::vector<std::u16string> items) : m_items(std::move(items)) {}

    bool add(const std::u16string& text) override {
        if (static_cast<int>(m_items.size()) >= kMaxItems) {
            return false;
        }
        m_items.push_back(text);
        return true;
    }
    void removeAt(int index) override {
        if (index >= 0 && index < count()) {
            m_items.erase(m_items.begin() + index);
            if (m_selected == index) {
                m_selected = -1;
            } else if (m_selected > index) {
                --m_selected;
            }
        }
    }
    void clear() override {
        m_items.clear();
        m_selected = -1;
    }
    int count() const override { return static_cast<int>(m_items.size()); }
    std::u16string item(int index) const override {
        if (index < 0 || index >= count()) {
            return {};
        }
        return m_items[static_cast<std::size_t>(index)];
    }
    int selectedIndex() const override { return m_selected; }
    void select(int index) { m_selected = (index >= 0 && index < count()) ? index : -1; }
    const std::vector<std::u16string>& items() const { return m_items; }

private:
    std::vector<std::u16string> m_items;
    int m_selected = -1;
};

}  // namespace dolvane
