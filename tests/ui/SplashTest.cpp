// The splash window: its fade, greeting colours, second picture and the one hand-over, tick by
// tick and once in real time.

#include <QLabel>
#include <QTest>
#include <QTimer>

#include "DesignNames.h"
#include "Skin.h"
#include "SplashWindow.h"
#include "UiTestSupport.h"

using namespace dolvane;
using namespace dolvane::testing;

namespace {

// Looks up a child timer by its design name; it returns null when no child carries that
// objectName, and every caller here dereferences the result at once.
QTimer* timer(SplashWindow& splash, const char* name) {
    return splash.findChild<QTimer*>(designName(name));
}

// isVisible is true only when the label and every ancestor are shown, so this also reflects
// whether the splash window itself is on screen.
bool imageShown(SplashWindow& splash, const char* name) {
    return splash.findChild<QLabel*>(designName(name))->isVisible();
}

}  // namespace

class SplashTest : public QObject {
    Q_OBJECT

  private slots:
    void design();
    void colourComponent_data();
    void colourComponent();
    void ticks();
    void realTime();
};

void SplashTest::design() {
    SplashWindow splash({});
    splash.start();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QCOMPARE(splash.objectName(), designName(design::kSplashWindow));
    QCOMPARE(splash.windowTitle(), QStringLiteral("Form1"));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Converts twips to pixels at 1440 twips an inch; at 96 dpi, 4350 twips gives 4350 × 96 / 1440
    // = 290 px and 3195 gives 213 px.
    const auto px = [&](int twips) { return qRound(twips * splash.logicalDpiX() / 1440.0); };
    QCOMPARE(splash.size(), QSize(px(4350), px(3195)));
    auto* greeting = splash.findChild<QLabel*>(designName(design::kGreetingLabel));
    QCOMPARE(greeting->text(), QStringLiteral("祝大家新的一年身体健康，事业顺利"));
    QCOMPARE(greeting->font().pointSize(), 12);
    QVERIFY(!greeting->autoFillBackground());
    for (const char* image : {design::kFirstPicture, design::kSecondPicture}) {
        const QPixmap picture = splash.findChild<QLabel*>(designName(image))->pixmap();
        QVERIFY2(!picture.isNull(), image);
    }
    QVERIFY(imageShown(splash, design::kFirstPicture));
    QVERIFY(!imageShown(splash, design::kSecondPicture));
    QCOMPARE(splash.windowOpacity(), 0.0);
    QCOMPARE(timer(splash, design::kFadeTimer)->interval(), 50);
    QCOMPARE(timer(splash, design::kPictureTimer)->interval(), 3000);
    QCOMPARE(timer(splash, design::kHandOverTimer)->interval(), 5000);
    QVERIFY(timer(splash, design::kFadeTimer)->isActive());
    QVERIFY(timer(splash, design::kPictureTimer)->isActive());
    QVERIFY(!timer(splash, design::kHandOverTimer)->isActive());

    // The main window attaches the skin while the splash is still on the screen.
    splash.onFadeTick();
    auto* credit = splash.findChild<QLabel*>(designName(design::kCaptionLabel));
    const QColor creditColour = credit->palette().color(QPalette::WindowText);
    const QColor greetingColour = greeting->palette().color(QPalette::WindowText);
    attachSkin();
    QCOMPARE(credit->palette().color(QPalette::WindowText), creditColour);
    QCOMPARE(greeting->palette().color(QPalette::WindowText), greetingColour);
}

// The rows pin a draw scaled by 256, rounded half to even and capped at 255: 1.5/256 → 1.5 → 2,
// 0.5/256 → 0.5 → 0, and 0.999 → 255.74 → 255.
void SplashTest::colourComponent_data() {
    QTest::addColumn<float>("draw");
    QTest::addColumn<int>("component");
    QTest::newRow("0") << 0.0f << 0;
    QTest::newRow("a half goes down to even") << 0.5f / 256 << 0;
    QTest::newRow("one and a half goes up to even") << 1.5f / 256 << 2;
    QTest::newRow("middle") << 0.5f << 128;
    QTest::newRow("0.999 is 255, not 256") << 0.999f << 255;
    QTest::newRow("just under 255.5") << 255.49f / 256 << 255;
}

void SplashTest::colourComponent() {
    QFETCH(float, draw);
    QFETCH(int, component);
    QCOMPARE(SplashWindow::colourComponent(draw), component);
}

void SplashTest::ticks() {
    int handOvers = 0;
    SplashWindow splash([&] { ++handOvers; });
    splash.start();
    // With every timer stopped, only the slots called below move the window on, one tick at a time
    // and in a fixed order.
    for (QTimer* t : splash.findChildren<QTimer*>()) {
        t->stop();
    }
    auto* greeting = splash.findChild<QLabel*>(designName(design::kGreetingLabel));
    QSet<QRgb> colours;
    for (int tick = 1; tick <= 49; ++tick) {
        splash.onFadeTick();
        // Each tick raises the level by 5 from a start of 5: tick 1 gives 10 and tick 49 gives
        // 250.
        QCOMPARE(qRound(splash.windowOpacity() * 255), 5 + 5 * tick);
        colours.insert(greeting->palette().color(QPalette::WindowText).rgb());
    }
    QCOMPARE(splash.alphaLevel(), 250);
    // Random colours: 49 draws of 24 bits give far more than one colour.
    QVERIFY(colours.size() > 1);
    // The fiftieth tick would give 255, the cap, and later ticks leave it there.
    splash.onFadeTick();
    QCOMPARE(splash.windowOpacity(), 1.0);
    QCOMPARE(splash.alphaLevel(), 255);
    // Opaque for good, and the greeting still changes colour.
    colours.clear();
    for (int tick = 0; tick < 20; ++tick) {
        splash.onFadeTick();
        QCOMPARE(splash.alphaLevel(), 255);
        colours.insert(greeting->palette().color(QPalette::WindowText).rgb());
    }
    QCOMPARE(splash.windowOpacity(), 1.0);
    QVERIFY(colours.size() > 1);

    // Stands in for the 3000 ms picture timer; the hand-over timer starts fresh at 5000 ms, so
    // more than 4000 ms should remain right after.
    splash.onSecondPictureTick();
    QVERIFY(imageShown(splash, design::kSecondPicture));
    QVERIFY(timer(splash, design::kHandOverTimer)->isActive());
    QVERIFY(!timer(splash, design::kPictureTimer)->isActive());
    QVERIFY(timer(splash, design::kHandOverTimer)->remainingTime() > 4000);

    // Called twice to show that the hand-over callback runs once only, after which the window is
    // hidden and no timer runs.
    splash.onHandOverTick();
    splash.onHandOverTick();
    QCOMPARE(handOvers, 1);
    QVERIFY(!splash.isVisible());
    for (QTimer* t : splash.findChildren<QTimer*>()) {
        QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
    }
}

void SplashTest::realTime() {
    int handOvers = 0;
    bool secondPictureBeforeHandOver = false;
    // Declared before it is assigned, so the callback can capture the pointer by reference and
    // read the second picture at the moment of the hand-over.
    std::unique_ptr<SplashWindow> splash;
    splash = std::make_unique<SplashWindow>([&] {
        ++handOvers;
        secondPictureBeforeHandOver = imageShown(*splash, design::kSecondPicture);
    });
    QList<int> opacities;
    // Connected after the window has built its timers, so the expected list assumes each entry is
    // the level the tick has just set.
    connect(timer(*splash, design::kFadeTimer), &QTimer::timeout,
            [&] { opacities << qRound(splash->windowOpacity() * 255); });
    // A look at 6.5 s, between the second picture (3 s) and the hand-over (8 s): the times
    // themselves are what this test checks.
    bool timer3RunningAtSix = false;
    QTimer::singleShot(
        6500, [&] { timer3RunningAtSix = timer(*splash, design::kHandOverTimer)->isActive(); });
    // A placeholder, overwritten after start() with the level the window begins at, expected to be
    // 0.
    opacities << qRound(splash->windowOpacity() * 255);
    splash->start();
    opacities.front() = qRound(splash->windowOpacity() * 255);
    // The hand-over comes about 8 s after start (3 s to the second picture, then 5 s), well within
    // the 20 s this waits in the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(handOvers > 0, 20000);
    // No second hand-over can follow: every timer has stopped, as checked below.

    QList<int> expected{0};
    // The expected list is 0, then 10 to 250 in steps of 5 (49 values), then 255: 51 entries in
    // all.
    for (int level = 10; level <= 250; level += 5) {
        expected << level;
    }
    expected << 255;
    // The fade, then opaque while the greeting goes on changing colour until the hand-over.
    QVERIFY(opacities.size() > expected.size());
    QCOMPARE(opacities.mid(0, expected.size()), expected);
    for (int i = expected.size(); i < opacities.size(); ++i) {
        QCOMPARE(opacities[i], 255);
    }
    QVERIFY(secondPictureBeforeHandOver);
    QVERIFY(timer3RunningAtSix);
    QCOMPARE(handOvers, 1);
    QVERIFY(!splash->isVisible());
    for (QTimer* t : splash->findChildren<QTimer*>()) {
        QVERIFY2(!t->isActive(), qPrintable(t->objectName()));
    }
}

// The shared runner's main calls this factory when its first argument names SplashTest, and
// deletes the object after the run.
QObject* MakeSplashTest() {
    return new SplashTest;
}

#include "SplashTest.moc"
