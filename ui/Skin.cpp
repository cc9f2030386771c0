#include "Skin.h"

#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <algorithm>

namespace dolvane {

namespace {

int g_menuAlpha = 255;

// Fusion underneath; menus take the skin's opacity when Qt polishes them, which happens
// before each is first shown.
class SkinStyle final : public QProxyStyle {
  public:
    SkinStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void polish(QWidget* widget) override {
        QProxyStyle::polish(widget);
        if (qobject_cast<QMenu*>(widget)) {
            widget->setWindowOpacity(g_menuAlpha / 255.0);
        }
    }
    using QProxyStyle::polish;
};

QPalette skinPalette() {
    QPalette p;
    const QColor window(0xee, 0xf2, 0xf7);
    const QColor text(0x1f, 0x29, 0x33);
    const QColor disabledText(0x9a, 0xa5, 0xb1);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xf5, 0xf8, 0xfb));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0xe4, 0xeb, 0xf3));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7d, 0xd8));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xfb, 0xe6));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, QColor(0xd8, 0xe0, 0xea));
    p.setColor(QPalette::Mid, QColor(0xb9, 0xc6, 0xd6));
    p.setColor(QPalette::Dark, QColor(0x8f, 0xa3, 0xbb));
    p.setColor(QPalette::Shadow, QColor(0x5a, 0x67, 0x78));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

// The main window's controls are 17 px high at 96 dpi: its buttons and boxes drop the inner
// padding so their captions keep the full height. Colours that a window sets on its own
// controls (the red hotkey line) are left alone: the sheet sets none on labels.
const char* const kSkinSheet = R"(
QPushButton {
    border: 1px solid #8fa3bb; border-radius: 3px; padding: 3px 14px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfdff, stop:1 #dde6f0);
}
QPushButton:hover { border-color: #5b8fd0; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e3eefb); }
QPushButton:pressed { background: #cddbeb; }
QPushButton:focus { border-color: #3d7dd8; }
QPushButton:disabled { color: #9aa5b1; border-color: #c3ccd6; background: #eef1f4; }
#frm3 QPushButton { padding: 0px 2px; }
#frm3 QListView, #frm3 QLineEdit, #frm3 QPlainTextEdit {
    border: 1px solid #9fb0c4; background: #ffffff; padding: 0px;
}
#frm3 QListView:focus, #frm3 QLineEdit:focus, #frm3 QPlainTextEdit:focus { border-color: #3d7dd8; }
#frm3 QGroupBox { border: 1px solid #b3c1d2; border-radius: 3px; margin-top: 7px; }
#frm3 QGroupBox::title { subcontrol-origin: margin; left: 6px; padding: 0px 2px; color: #1f5fae; }
QSlider::groove:horizontal { height: 3px; background: #b9c6d6; border-radius: 1px; }
QSlider::sub-page:horizontal { background: #6f9fe0; border-radius: 1px; }
QSlider::handle:horizontal {
    width: 7px; margin: -3px 0px; border-radius: 2px;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6fa3ec, stop:1 #2f6cc4);
}
QMenu { background: #fbfcfe; border: 1px solid #8fa3bb; padding: 2px; }
QMenu::item { padding: 3px 22px 3px 14px; }
QMenu::item:selected { background: #3d7dd8; color: #ffffff; }
)";

}  // namespace

void attachSkin() {
    QApplication::setStyle(new SkinStyle);
    QApplication::setPalette(skinPalette());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyleSheet(QString::fromUtf8(kSkinSheet));
    }
}

void setMenuOpacity(int alpha) {
    g_menuAlpha = std::clamp(alpha, 0, 255);
    // Menus polished before this call take the new opacity too.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (qobject_cast<QMenu*>(widget)) {
            widget->setWindowOpacity(g_menuAlpha / 255.0);
        }
    }
}

QFont defaultUiFont() {
    QFont font;
    font.setFamilies({QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")});
    font.setPointSize(9);
    return font;
}

}  // namespace dolvane
