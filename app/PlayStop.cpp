#include "PlayStop.h"

#include "VirtualKeys.h"

namespace dolvane {

bool PlayStop::check() {
    if (m_keys && !m_escaped) {
        for (const int key : m_keys->takePresses()) {
            m_escaped = m_escaped || key == vk::kEscape;
        }
    }
    if (!m_lost) {
        m_lost = m_desktop.connectionLost();
    }
    return m_escaped || m_lost;
}

}  // namespace dolvane
