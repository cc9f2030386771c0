#pragma once

#include <QWidget>
#include <functional>
#include <random>

class QLabel;
class QTimer;

namespace dolvane {

// `frm1`, the start-up window: it fades in, changes the colour of its greeting, shows its
// second picture at 3 s and hands over to the main window 5 s later, then closes. It takes no
// input.
class SplashWindow : public QWidget {
    Q_OBJECT
  public:
    // `handOver` runs once, at the hand-over; it shows the main window.
    explicit SplashWindow(std::function<void()> handOver, QWidget* parent = nullptr);

    // The load step, then the window opens centred and fully transparent.
    void start();

    // A colour component from a draw r in [0, 1): r × 256 to the nearest integer, a half to
    // the even neighbour; 256 counts as 255.
    static int colourComponent(float r);

    int alphaLevel() const { return m_alphaLevel; }
    bool handedOver() const { return m_handedOver; }

    void onFadeTick();
    void onSecondPictureTick();
    void onHandOverTick();

  private:
    float draw();

    std::function<void()> m_handOver;
    std::mt19937 m_random;
    int m_alphaLevel = 5;
    int m_alphaStep = 5;
    bool m_handedOver = false;

    QLabel* m_firstPicture = nullptr;
    QLabel* m_secondPicture = nullptr;
    QLabel* m_greeting = nullptr;
    QLabel* m_caption = nullptr;
    QTimer* m_fadeTimer = nullptr;
    QTimer* m_pictureTimer = nullptr;
    QTimer* m_handOverTimer = nullptr;
};

}  // namespace dolvane
