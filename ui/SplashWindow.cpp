#include "SplashWindow.h"

#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "DesignNames.h"
#include "Skin.h"
#include "Splash.h"
#include "Twips.h"

namespace dolvane {

namespace {

constexpr int kOpaque = 255;

QRect twipsBox(const QWidget& reference, const form::splash::Box& box) {
    return twipsRect(reference, box.left, box.top, box.width, box.height);
}

}  // namespace

SplashWindow::SplashWindow(std::function<void()> handOver, QWidget* parent)
    : QWidget(parent), m_handOver(std::move(handOver)) {
    setObjectName(QString::fromLatin1(design::kSplashWindow));
    setWindowTitle(QStringLiteral("Form1"));
    // No border, no title bar, no task-bar button.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    setFont(defaultUiFont());
    setFixedSize(twipsRect(*this, 0, 0, form::splash::kWidth, form::splash::kHeight).size());

    auto picture = [this](const char* name, const QString& file, const form::splash::Box& box) {
        auto* image = new QLabel(this);
        image->setObjectName(QString::fromLatin1(name));
        image->setGeometry(twipsBox(*this, box));
        image->setPixmap(QPixmap(file));
        image->setScaledContents(true);
        return image;
    };
    m_firstPicture = picture(design::kFirstPicture, QStringLiteral(":/splash-dark.jpg"),
                             form::splash::kFirstPicture);
    m_secondPicture = picture(design::kSecondPicture, QStringLiteral(":/splash-newyear.jpg"),
                              form::splash::kSecondPicture);
    m_secondPicture->setVisible(false);

    // Labels draw no background: the pictures show around the letters.
    m_greeting = new QLabel(QString::fromUtf16(form::splash::kGreeting), this);
    m_greeting->setObjectName(QString::fromLatin1(design::kGreetingLabel));
    m_greeting->setGeometry(twipsBox(*this, form::splash::kGreetingBox));
    QFont greeting;
    greeting.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"),
                          QStringLiteral("WenQuanYi Zen Hei"),
                          QStringLiteral("Noto Serif CJK SC")});
    greeting.setPointSize(form::splash::kGreetingPoints);
    greeting.setWeight(QFont::Normal);
    m_greeting->setFont(greeting);

    m_caption = new QLabel(QString::fromUtf16(form::splash::kCaption), this);
    m_caption->setObjectName(QString::fromLatin1(design::kCaptionLabel));
    m_caption->setGeometry(twipsBox(*this, form::splash::kCaptionBox));
    // Set on the label itself: the skin, attached while the splash is still up, replaces the
    // palette that labels inherit.
    QPalette light = m_caption->palette();
    light.setColor(
        QPalette::WindowText,
        QColor(form::splash::kCaptionRed, form::splash::kCaptionGreen, form::splash::kCaptionBlue));
    m_caption->setPalette(light);

    auto timer = [this](const char* name, int interval, void (SplashWindow::*tick)()) {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, tick);
        return t;
    };
    m_fadeTimer =
        timer(design::kFadeTimer, form::splash::kFadeIntervalMs, &SplashWindow::onFadeTick);
    m_pictureTimer = timer(design::kPictureTimer, form::splash::kSecondPictureMs,
                           &SplashWindow::onSecondPictureTick);
    m_handOverTimer =
        timer(design::kHandOverTimer, form::splash::kHandOverMs, &SplashWindow::onHandOverTick);
}

void SplashWindow::start() {
    m_random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    m_alphaLevel = form::splash::kAlphaStep;
    m_alphaStep = form::splash::kAlphaStep;
    setWindowOpacity(0.0);
    if (const QScreen* s = screen()) {
        move(s->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    show();
    m_fadeTimer->start();
    m_pictureTimer->start();
}

float SplashWindow::draw() {
    // 24 random bits: every value is a float in [0, 1), never 1 itself.
    return static_cast<float>(m_random() >> 8) * (1.0f / 16777216.0f);
}

int SplashWindow::colourComponent(float r) {
    // nearbyint rounds in the current mode, which is to nearest with ties to even.
    const auto value = static_cast<int>(std::nearbyint(static_cast<double>(r) * 256.0));
    return std::clamp(value, 0, 255);
}

void SplashWindow::onFadeTick() {
    const float r1 = draw();
    const float r2 = draw();
    const float r3 = draw();
    QPalette palette = m_greeting->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(colourComponent(r1), colourComponent(r2), colourComponent(r3)));
    m_greeting->setPalette(palette);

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

void SplashWindow::onSecondPictureTick() {
    m_secondPicture->setVisible(true);
    m_pictureTimer->stop();
    // Starting an active timer would restart its countdown.
    if (!m_handOverTimer->isActive() && !m_handedOver) {
        m_handOverTimer->start();
    }
}

void SplashWindow::onHandOverTick() {
    m_handOverTimer->stop();
    if (m_handedOver) {
        return;
    }
    m_handedOver = true;
    // The main window's load step may hold a message box open; the splash stays up until it
    // has run and the main window is shown.
    if (m_handOver) {
        m_handOver();
    }
    m_fadeTimer->stop();
    m_pictureTimer->stop();
    close();
}

}  // namespace dolvane
