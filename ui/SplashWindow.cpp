#include "SplashWindow.h"

#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "Skin.h"
#include "Twips.h"

namespace dolvane {

namespace {

constexpr int kFadeIntervalMs = 50;
constexpr int kSecondPictureMs = 3000;
constexpr int kHandOverMs = 5000;
constexpr int kOpaque = 255;

}  // namespace

SplashWindow::SplashWindow(std::function<void()> handOver, QWidget* parent)
    : QWidget(parent), m_handOver(std::move(handOver)) {
    setObjectName(QStringLiteral("frm1"));
    setWindowTitle(QStringLiteral("Form1"));
    // No border, no title bar, no task-bar button.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFont(DefaultUiFont());
    setFixedSize(TwipsRect(*this, 0, 0, 4350, 3195).size());

    auto picture = [this](const char* name, const QString& file, int l, int t, int w, int h) {
        auto* image = new QLabel(this);
        image->setObjectName(QString::fromLatin1(name));
        image->setGeometry(TwipsRect(*this, l, t, w, h));
        image->setPixmap(QPixmap(file));
        image->setScaledContents(true);
        return image;
    };
    // The first picture's box reaches past the window's right and bottom edges; the window
    // cuts it off there.
    Image1 = picture("Image1", QStringLiteral(":/splash-dark.jpg"), 0, 0, 4425, 3375);
    Image2 = picture("Image2", QStringLiteral(":/splash-newyear.jpg"), 0, 240, 4515, 2730);
    Image2->setVisible(false);

    // Labels draw no background: the pictures show around the letters.
    Label1 = new QLabel(QStringLiteral("祝大家新的一年身体健康，事业顺利"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(TwipsRect(*this, 240, 600, 5175, 375));
    QFont greeting;
    greeting.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                          QStringLiteral("WenQuanYi Zen Hei"),
                          QStringLiteral("Noto Serif CJK SC")});
    greeting.setPointSize(12);
    greeting.setWeight(QFont::Normal);
    Label1->setFont(greeting);

    Label2 = new QLabel(QStringLiteral("Dolvane 出品"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(TwipsRect(*this, 1200, 2760, 3015, 255));
    // Light, so the credit reads on both pictures. Set on the label itself: the skin, attached
    // while the splash is still up, replaces the palette that labels inherit.
    QPalette light = Label2->palette();
    light.setColor(QPalette::WindowText, QColor(0xf0, 0xe2, 0xb6));
    Label2->setPalette(light);

    auto timer = [this](const char* name, int interval, void (SplashWindow::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    Timer4 = timer("Timer4", kFadeIntervalMs, &SplashWindow::Timer4_Timer);
    Timer2 = timer("Timer2", kSecondPictureMs, &SplashWindow::Timer2_Timer);
    Timer3 = timer("Timer3", kHandOverMs, &SplashWindow::Timer3_Timer);
}

void SplashWindow::start() {
    m_random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    m_alphaLevel = 5;
    m_alphaStep = 5;
    setWindowOpacity(0.0);
    if (const QScreen* s = screen()) {
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    Timer4->start();
    Timer2->start();
}

float SplashWindow::draw() {
    // 24 random bits: every value is a float in [0, 1), never 1 itself.
    return static_cast<float>(m_random() >> 8) * (1.0f / 16777216.0f);
}

int SplashWindow::ColourComponent(float r) {
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const auto value = static_cast<int>(std::nearbyint(static_cast<double>(r) * 256.0));
    return std::clamp(value, 0, 255);
}

void SplashWindow::Timer4_Timer() {
    const float r1 = draw();
    const float r2 = draw();
    const float r3 = draw();
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(ColourComponent(r1), ColourComponent(r2), ColourComponent(r3)));
    Label1->setPalette(palette);

    // The greeting changes colour until the splash closes; the fade ends at opaque, and the
    // level stays there instead of growing past its 16-bit range.
    if (m_alphaLevel >= kOpaque) {
        return;
    }
    m_alphaLevel += m_alphaStep;
    if (m_alphaLevel >= kOpaque) {
        m_alphaLevel = kOpaque;
        setWindowOpacity(1.0);
    } else {
        setWindowOpacity(m_alphaLevel / 255.0);
    }
}

void SplashWindow::Timer2_Timer() {
    Image2->setVisible(true);
    Timer2->stop();
    // Starting an active timer would restart its countdown.
    if (!Timer3->isActive() && !m_handedOver) {
        Timer3->start();
    }
}

void SplashWindow::Timer3_Timer() {
    Timer3->stop();
    if (m_handedOver) {
        return;
    }
    m_handedOver = true;
    // The main window's load step may hold a message box open; the splash stays up until it
    // has run and the main window is shown.
    if (m_handOver) {
        m_handOver();
    }
    Timer4->stop();
    Timer2->stop();
    close();
}

}  // namespace dolvane
