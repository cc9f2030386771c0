#pragma once

#include <QPointer>
#include <QWidget>

#include "Dialogs.h"

namespace dolvane {

// Dialogs as Qt draws them, over `parent` while it is shown and centred on the screen before.
class QtDialogs final : public Dialogs {
  public:
    void setParentWindow(QWidget* parent) { m_parent = parent; }

    void message(const QString& text, const QString& title) override;
    std::optional<QString> saveFileName(const QString& folder) override;
    Answer ask(const QString& text, const QString& title) override;
    std::optional<QString> askText(const QString& text, const QString& title,
                                   const QString& initial) override;

  private:
    QWidget* visibleParent() const;

    QPointer<QWidget> m_parent;
};

}  // namespace dolvane
