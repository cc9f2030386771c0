#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dolvane {

// Script lines packed into one text buffer: a line costs its characters and one offset, not an
// allocation of its own, so a recording of millions of lines fits in little more than its text.
class LineStore {
  public:
    void add(std::u16string_view text) {
        m_text.append(text);
        m_ends.push_back(m_text.size());
    }
    void removeAt(std::size_t index) {
        const std::size_t begin = start(index);
        const std::size_t length = m_ends[index] - begin;
        m_text.erase(begin, length);
        m_ends.erase(m_ends.begin() + static_cast<std::ptrdiff_t>(index));
        for (std::size_t i = index; i < m_ends.size(); ++i) {
            m_ends[i] -= length;
        }
    }
    void replaceAt(std::size_t index, std::u16string_view text) {
        const std::size_t begin = start(index);
        const std::size_t length = m_ends[index] - begin;
        m_text.replace(begin, length, text);
        for (std::size_t i = index; i < m_ends.size(); ++i) {
            m_ends[i] = m_ends[i] - length + text.size();
        }
    }
    void append(LineStore&& other) {
        if (m_ends.empty()) {
            *this = std::move(other);
            return;
        }
        const std::size_t base = m_text.size();
        m_text.append(other.m_text);
        m_ends.reserve(m_ends.size() + other.m_ends.size());
        for (const std::size_t end : other.m_ends) {
            m_ends.push_back(base + end);
        }
        other.clear();
    }
    void clear() {
        m_text = std::u16string();
        m_ends = std::vector<std::size_t>();
    }
    std::size_t size() const { return m_ends.size(); }
    std::u16string_view at(std::size_t index) const {
        const std::size_t begin = start(index);
        return std::u16string_view(m_text).substr(begin, m_ends[index] - begin);
    }

  private:
    std::size_t start(std::size_t index) const { return index == 0 ? 0 : m_ends[index - 1]; }

    std::u16string m_text;
    std::vector<std::size_t> m_ends;  // one past each line's last character in m_text
};

// An ordered list of script texts, as the list boxes hold them. Counts and indexes are 32-bit;
// what bounds a list is memory, and the file loader refuses files past its documented limits.
class LineList {
  public:
    virtual ~LineList() = default;
    virtual void add(std::u16string_view text) = 0;
    // Appends every line of `lines` at once (a loaded file); `lines` is left empty.
    virtual void addAll(LineStore&& lines) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            add(lines.at(i));
        }
        lines.clear();
    }
    // An index outside the list removes nothing.
    virtual void removeAt(int index) = 0;
    virtual void clear() = 0;
    virtual int count() const = 0;
    // An index past the end (or negative) reads as the empty text.
    virtual std::u16string item(int index) const = 0;
    // -1 when nothing is selected.
    virtual int selectedIndex() const = 0;
    // The hand editor's changes of a line in place. An index outside the list changes nothing;
    // selecting one selects none.
    virtual void replaceAt(int index, std::u16string_view text) = 0;
    virtual void select(int index) = 0;
};

// The list of the command-line tool and of the tests.
class VectorLineList final : public LineList {
  public:
    VectorLineList() = default;
    explicit VectorLineList(const std::vector<std::u16string>& items) {
        for (const auto& text : items) {
            m_lines.add(text);
        }
    }

    void add(std::u16string_view text) override { m_lines.add(text); }
    void addAll(LineStore&& lines) override { m_lines.append(std::move(lines)); }
    void removeAt(int index) override {
        if (index >= 0 && index < count()) {
            m_lines.removeAt(static_cast<std::size_t>(index));
            if (m_selected == index) {
                m_selected = -1;
            } else if (m_selected > index) {
                --m_selected;
            }
        }
    }
    void clear() override {
        m_lines.clear();
        m_selected = -1;
    }
    int count() const override { return static_cast<int>(m_lines.size()); }
    std::u16string item(int index) const override {
        if (index < 0 || index >= count()) {
            return {};
        }
        return std::u16string(m_lines.at(static_cast<std::size_t>(index)));
    }
    int selectedIndex() const override { return m_selected; }
    void replaceAt(int index, std::u16string_view text) override {
        if (index >= 0 && index < count()) {
            m_lines.replaceAt(static_cast<std::size_t>(index), text);
        }
    }
    void select(int index) override { m_selected = (index >= 0 && index < count()) ? index : -1; }
    std::vector<std::u16string> items() const {
        std::vector<std::u16string> all;
        all.reserve(m_lines.size());
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            all.emplace_back(m_lines.at(i));
        }
        return all;
    }

  private:
    LineStore m_lines;
    int m_selected = -1;
};

}  // namespace dolvane
