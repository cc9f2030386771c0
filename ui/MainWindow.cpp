#include "MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSlider>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "ScriptFiles.h"
#include "Skin.h"
#include "SystemHook.h"
#include "Twips.h"
#include "VirtualKeys.h"

namespace dolvane {

namespace {

namespace fs = std::filesystem;

const QString kAppTitle = QStringLiteral("Dolvane");
const QString kWarningTitle = QStringLiteral("警告");
const QString kErrorTitle = QStringLiteral("错误");
const QString kNoScriptWarning = QStringLiteral("未发现脚本文件，请编辑");

// The Label8 caption, blanks and all: they push "F5" onto the second of its two lines.
const QString kHotkeyHelp =
    QStringLiteral("           F9 运行程序          F5显示或隐藏   F2停止脚本录制");

constexpr int kHotkeyIntervalMs = 100;
constexpr int kCursorIntervalMs = 10;
constexpr int kRecordTickMs = 10;
constexpr int kMaxCoordinateChars = 4;

// A track bar that reports a click (a press and release of the mouse on it), which is what
// refreshes the pause label; moving it with the keyboard does not.
class TrackBar final : public QSlider {
  public:
    using QSlider::QSlider;
    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QSlider::mouseReleaseEvent(event);
        if (onClick) {
            onClick();
        }
    }
};

// A label whose text breaks only at blanks: Qt's word wrap also breaks between Chinese
// characters, which would split "F5显示或隐藏". Blanks at a break are dropped, the leading
// ones of the first line stay. The lines share the label's height when the font's line
// spacing does not fit.
class BlankWrapLabel final : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent*) override {
        const QFontMetrics metrics(font());
        QStringList lines;
        QString line;
        static const QRegularExpression kWord(QStringLiteral("(\\s*)(\\S+)"));
        for (auto it = kWord.globalMatch(text()); it.hasNext();) {
            const QRegularExpressionMatch word = it.next();
            const QString candidate = line + word.captured(1) + word.captured(2);
            if (line.isEmpty() || metrics.horizontalAdvance(candidate) <= width()) {
                line = candidate;
            } else {
                lines << line;
                line = word.captured(2);
            }
        }
        if (!line.isEmpty()) {
            lines << line;
        }
        if (lines.isEmpty()) {
            return;
        }
        const int pitch =
            std::min(metrics.lineSpacing(), std::max(1, height() / static_cast<int>(lines.size())));
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        for (int i = 0; i < lines.size(); ++i) {
            painter.drawText(0, i * pitch + metrics.ascent(), lines[i]);
        }
    }
};

QString pathText(const fs::path& path) {
    return QDir::toNativeSeparators(QString::fromStdU16String(path.u16string()));
}

QString reasonText(const std::string& reason) {
    return QString::fromStdString(reason);
}

}  // namespace

MainWindow::MainWindow(Desktop& desktop, Dialogs& dialogs, fs::path programFolder, QWidget* parent)
    : QWidget(parent),
      m_desktop(desktop),
      m_dialogs(dialogs),
      m_programFolder(std::move(programFolder)),
      m_player(desktop, m_pump) {
    setObjectName(QStringLiteral("frm3"));
    setWindowTitle(kAppTitle);
    // A fixed single border: minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(DefaultUiFont());
    setFixedSize(twips(0, 0, 3210, 9030).size());

    buildControls();
    buildMenus();
    connectHandlers();
    setTabOrderChain();
}

MainWindow::~MainWindow() {
    stopHookPump();
    // The recorder goes first: its hook object removes the hooks through the hook module.
    m_recorder.reset();
}

QRect MainWindow::twips(int left, int top, int width, int height) const {
    return TwipsRect(*this, left, top, width, height);
}

template <typename W>
W* MainWindow::make(const char* name, QWidget* parent, int left, int top, int width, int height) {
    auto* widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(twips(left, top, width, height));
    return widget;
}

void MainWindow::buildControls() {
    // Creation order is stacking order: labels first, so buttons, lists and boxes lie above
    // them where they overlap, and `Label3` above `Label2`.
    auto setUpLabel = [](QLabel* lbl, const QString& text) {
        lbl->setTextFormat(Qt::PlainText);
        lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbl->setText(text);
        return lbl;
    };
    auto label = [this, setUpLabel](const char* name, const QString& text, int l, int t, int w,
                                    int h, QWidget* parent = nullptr) {
        return setUpLabel(make<QLabel>(name, parent ? parent : this, l, t, w, h), text);
    };

    struct SideLabel {
        int index;
        const char16_t* text;
        int top;
    };
    static const SideLabel kSideLabels[] = {
        {8, u"读", 240},  {7, u"取", 720},  {6, u"脚", 1200}, {5, u"本", 1680}, {0, u"脚", 4920},
        {1, u"本", 5280}, {2, u"编", 5760}, {3, u"辑", 6240}, {4, u"器", 6720},
    };
    for (const SideLabel& side : kSideLabels) {
        const QByteArray name = "Label5_" + QByteArray::number(side.index);
        label(name.constData(), QString::fromUtf16(side.text), 0, side.top, 255, 375);
    }
    label("Label6", QStringLiteral("Label6"), 120, 120, 15, 855);
    label("Label11", QStringLiteral("脚本间运行延迟时间"), 480, 3240, 1695, 255);
    Label14 = label("Label14", QString(), 2160, 3240, 495, 255);
    // The rule runs along the top of the pause caption; the marks at the slider's ends cover
    // its ends, so it reads as a scale from 0秒 to 3秒.
    auto* line1 = make<QFrame>("Line1", this, 240, 3240, 2760, 15);
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Plain);
    line1->setLineWidth(1);
    line1->setFixedHeight(1);
    label("Label12", QStringLiteral("0秒"), 0, 3120, 255, 255)->setAutoFillBackground(true);
    label("Label13", QStringLiteral("3秒"), 2880, 3120, 375, 255)->setAutoFillBackground(true);
    label("Label7", QStringLiteral("键盘按键："), 0, 4440, 1095, 255);
    label("Label2", QStringLiteral("鼠标的坐标"), 120, 7320, 1575, 255);
    Label3 = label("Label3", QString(), 1320, 7320, 1575, 375);
    QLabel* label8 =
        setUpLabel(make<BlankWrapLabel>("Label8", this, 120, 7560, 2775, 375), kHotkeyHelp);
    QPalette red = label8->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label8->setPalette(red);
    label("Label9", QStringLiteral("Dolvane 出品"), 720, 7920, 3135, 255);
    Label15 = label("Label15", QStringLiteral("0"), 120, 8160, 615, 375);
    label("Label10", QStringLiteral("窗体始终置前"), 1080, 8520, 1455, 255);

    auto list = [this](const char* name, int l, int t, int w, int h) {
        return make<ListBox>(name, this, l, t, w, h);
    };
    List2 = list("List2", 240, 120, 255, 1860);
    List4 = list("List4", 480, 120, 2535, 420);
    List1 = list("List1", 480, 600, 2535, 1320);
    for (int i = 1; i <= 10; ++i) {
        List2->addItem(QString::number(i));
    }
    // Row numbers beside the lists: too narrow for a scroll bar.
    List2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scripts run to 32,767 lines: rows of one height are laid out without measuring each.
    List1->setUniformItemSizes(true);
    List4->setUniformItemSizes(true);

    auto button = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* b = make<QPushButton>(name, this, l, t, w, h);
        b->setText(text);
        b->setAutoDefault(false);
        return b;
    };
    Command1 = button("Command1", QStringLiteral("刷新按键脚本"), 240, 2040, 2775, 255);
    Command2 = button("Command2", QStringLiteral("运行脚本"), 240, 2280, 2775, 255);
    Command4 = button("Command4", QStringLiteral("保存脚本"), 240, 2520, 2775, 255);
    Command3 = button("Command3", QStringLiteral("清除脚本"), 240, 2760, 2775, 255);

    auto* slider = make<TrackBar>("Slider1", this, 240, 3000, 2775, 135);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 30);
    slider->setValue(0);
    slider->setSingleStep(1);
    slider->setPageStep(5);
    slider->onClick = [this] { Slider1_Click(); };
    Slider1 = slider;

    Frame1 = make<QGroupBox>("Frame1", this, 240, 3480, 2775, 615);
    Frame1->setTitle(QStringLiteral("坐标"));
    label("Label1", QStringLiteral("X："), 120, 240, 375, 255, Frame1);
    label("Label4", QStringLiteral("Y："), 1560, 240, 495, 255, Frame1);
    MouseX = make<QLineEdit>("MouseX", Frame1, 480, 240, 735, 270);
    MouseY = make<QLineEdit>("MouseY", Frame1, 1920, 240, 735, 270);

    Command5 = button("Command5", QStringLiteral("左键"), 240, 4080, 735, 255);
    Command7 = button("Command7", QStringLiteral("添加鼠标"), 1080, 4080, 855, 255);
    Command6 = button("Command6", QStringLiteral("右键"), 2040, 4080, 975, 255);

    KeyText = make<QPlainTextEdit>("KeyText", this, 840, 4440, 1215, 270);
    KeyText->setPlainText(QStringLiteral("可以输入文字\n"));
    KeyText->setTabChangesFocus(true);
    KeyText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeyText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeyText->document()->setDocumentMargin(1);
    Command8 = button("Command8", QStringLiteral("添加按键"), 2040, 4440, 975, 255);

    List3 = list("List3", 240, 4800, 255, 2400);
    for (int i = 1; i <= 14; ++i) {
        List3->addItem(QString::number(i));
    }
    List3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    List3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Script = list("Script", 480, 4800, 2535, 2400);

    Text1 = make<QPlainTextEdit>("Text1", this, 600, 4920, 2415, 1935);
    Text1->setVisible(false);

    luzhiscript = button("luzhiscript", QStringLiteral("录制脚本"), 240, 8160, 1215, 255);
    tingzhi = button("tingzhi", QStringLiteral("停止录制"), 1680, 8160, 1335, 255);
    tingzhi->setEnabled(false);

    Check1 = make<QCheckBox>("Check1", this, 600, 8520, 255, 255);
    Check1->setText(QStringLiteral("Check1"));
    Check1->setChecked(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kHotkeyIntervalMs);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(kCursorIntervalMs);
    dingshiqi = new QTimer(this);
    dingshiqi->setObjectName(QStringLiteral("dingshiqi"));
    dingshiqi->setInterval(kRecordTickMs);
    m_hookTimer = new QTimer(this);
    m_hookTimer->setInterval(HookApi::kDispatchIntervalMs);

    m_list1Lines = std::make_unique<ListBoxLines>(*List1);
    m_list4Lines = std::make_unique<ListBoxLines>(*List4);
    m_scriptLines = std::make_unique<ListBoxLines>(*Script);
}

void MainWindow::buildMenus() {
    auto menu = [this](const char* name, const QString& title) {
        auto* m = new QMenu(title, this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [this](QMenu* m, const char* name, const QString& text,
                       void (MainWindow::*handler)(),
                       Qt::ConnectionType type = Qt::AutoConnection) {
        QAction* action = m->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler, type);
    };
    caidan = menu("caidan", QStringLiteral("菜单"));
    // A play runs after the menu has closed, not inside the menu's own click handling.
    item(caidan, "mnurun", QStringLiteral("运行脚本"), &MainWindow::mnurun_Click,
         Qt::QueuedConnection);
    item(caidan, "mnudel", QStringLiteral("删除"), &MainWindow::mnudel_Click);
    item(caidan, "mnurefresh", QStringLiteral("刷新脚本"), &MainWindow::mnurefresh_Click);
    caidan1 = menu("caidan1", QStringLiteral("菜单1"));
    item(caidan1, "mnuread", QStringLiteral("读取脚本"), &MainWindow::mnuread_Click);
    item(caidan1, "mnudel2", QStringLiteral("删除"), &MainWindow::mnudel2_Click);
    item(caidan1, "mnusave", QStringLiteral("保存脚本"), &MainWindow::mnusave_Click);
    item(caidan1, "mnuclear", QStringLiteral("清除脚本"), &MainWindow::mnuclear_Click);
    caidan2 = menu("caidan2", QStringLiteral("菜单2"));
    item(caidan2, "mnudel3", QStringLiteral("删除"), &MainWindow::mnudel3_Click);
}

void MainWindow::connectHandlers() {
    connect(Command1, &QPushButton::clicked, this, &MainWindow::Command1_Click);
    // The folder play runs once the click is over, like every other play.
    connect(Command2, &QPushButton::clicked, this, &MainWindow::Command2_Click,
            Qt::QueuedConnection);
    connect(Command3, &QPushButton::clicked, this, &MainWindow::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &MainWindow::Command4_Click);
    connect(Command5, &QPushButton::clicked, this, &MainWindow::Command5_Click);
    connect(Command6, &QPushButton::clicked, this, &MainWindow::Command6_Click);
    connect(Command7, &QPushButton::clicked, this, &MainWindow::Command7_Click);
    connect(Command8, &QPushButton::clicked, this, &MainWindow::Command8_Click);
    connect(luzhiscript, &QPushButton::clicked, this, &MainWindow::luzhiscript_Click);
    connect(tingzhi, &QPushButton::clicked, this, &MainWindow::tingzhi_Click);
    connect(Check1, &QCheckBox::clicked, this, &MainWindow::Check1_Click);
    connect(MouseX, &QLineEdit::textChanged, this, [this] { coordinateChanged(MouseX); });
    connect(MouseY, &QLineEdit::textChanged, this, [this] { coordinateChanged(MouseY); });
    connect(List1, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(List1, caidan, p); });
    connect(Script, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(Script, caidan1, p); });
    connect(List4, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(List4, caidan2, p); });
    connect(Timer1, &QTimer::timeout, this, &MainWindow::Timer1_Timer);
    connect(Timer2, &QTimer::timeout, this, &MainWindow::Timer2_Timer);
    connect(dingshiqi, &QTimer::timeout, this, &MainWindow::dingshiqi_Timer);
    connect(m_hookTimer, &QTimer::timeout, this, &MainWindow::dispatchHooks);
}

void MainWindow::setTabOrderChain() {
    QWidget* const chain[] = {List1,   Command1, Command2, Command4, Command3,    List2,
                              List3,   Script,   MouseX,   MouseY,   Command5,    Command6,
                              KeyText, Command7, Command8, Slider1,  luzhiscript, Text1,
                              tingzhi, List4,    Check1};
    for (std::size_t i = 1; i < std::size(chain); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}

void MainWindow::load() {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    SkinH_Attach();
    SkinH_Alpha_Menu(230);
    refreshPauseLabel();

    const fs::path folder = ScriptFolder(m_programFolder);
    const FolderResult listed = ListScriptFolder(folder, *m_list4Lines);
    if (!listed.ok) {
        m_dialogs.message(QStringLiteral("无法列出脚本文件夹 %1：%2")
                              .arg(pathText(folder), reasonText(listed.reason)),
                          kErrorTitle);
    }

    m_recorder = std::make_unique<Recorder>([this] { return m_desktop.timeGetTime(); });
    m_recorder->onChanged = [this] { syncRecording(); };

    m_list1Lines->clear();
    const std::u16string first = m_list4Lines->item(0);
    if (!first.empty()) {
        const fs::path file = folder / fs::path(first);
        reportLoad(LoadScriptFile(file, *m_list1Lines), file);
    } else if (listed.ok) {
        m_dialogs.message(kNoScriptWarning, kWarningTitle);
    }

    Timer1->start();
    Timer2->start();
}

void MainWindow::showCentred() {
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        List1->setFocus();
    }
    show();
    raise();
    activateWindow();
}

// ---- Script reader, folder play, editor file ----------------------------------------------

void MainWindow::reportLoad(const LoadResult& result, const fs::path& file) {
    if (result.ok()) {
        return;
    }
    m_dialogs.message(
        QStringLiteral("无法读取脚本文件 %1：%2").arg(pathText(file), reasonText(result.reason)),
        kErrorTitle);
}

void MainWindow::reportRefresh(const RefreshResult& result) {
    const fs::path folder = ScriptFolder(m_programFolder);
    switch (result.status) {
        case RefreshResult::Status::Loaded:
            break;
        case RefreshResult::Status::Empty:
            m_dialogs.message(kNoScriptWarning, kWarningTitle);
            break;
        case RefreshResult::Status::FolderError:
            m_dialogs.message(QStringLiteral("无法列出脚本文件夹 %1：%2")
                                  .arg(pathText(folder), reasonText(result.reason)),
                              kErrorTitle);
            break;
        case RefreshResult::Status::FileError:
            m_dialogs.message(
                QStringLiteral("无法读取脚本文件 %1：%2")
                    .arg(pathText(folder / fs::path(result.fileName)), reasonText(result.reason)),
                kErrorTitle);
            break;
    }
}

void MainWindow::reportSave(const SaveResult& result, const fs::path& file, bool strict) {
    if (!result.ok) {
        if (strict) {
            m_dialogs.message(QStringLiteral("无法保存脚本文件 %1：%2")
                                  .arg(pathText(file), reasonText(result.reason)),
                              kErrorTitle);
        }
        return;
    }
    m_dialogs.message(QStringLiteral("保存成功"), QStringLiteral("O(∩_∩)O哈哈~"));
    if (result.unmappable > 0) {
        m_dialogs.message(
            QStringLiteral("有 %1 个字符无法用 GBK 编码保存，已写成“?”。").arg(result.unmappable),
            QStringLiteral("提示"));
    }
}

void MainWindow::Command1_Click() {
    reportRefresh(RefreshScriptFolder(m_programFolder, *m_list4Lines, *m_list1Lines));
}

void MainWindow::Command2_Click() {
    m_player.RunScriptFolder(
        *m_list4Lines, *m_list1Lines, ScriptFolder(m_programFolder),
        [this] { return Slider1->value(); },
        [this](const std::u16string& name, const std::string& why) {
            m_dialogs.message(
                QStringLiteral("无法读取脚本文件 %1：%2")
                    .arg(pathText(ScriptFolder(m_programFolder) / fs::path(name)), reasonText(why)),
                kErrorTitle);
        });
}

void MainWindow::Command4_Click() {
    reportSave(SaveEditorScript(m_programFolder, *m_scriptLines), EditorScriptFile(m_programFolder),
               true);
}

void MainWindow::mnusave_Click() {
    reportSave(SaveEditorScript(m_programFolder, *m_scriptLines), EditorScriptFile(m_programFolder),
               false);
}

void MainWindow::mnuread_Click() {
    const LoadResult result = LoadEditorScript(m_programFolder, *m_scriptLines);
    if (result.status == LoadResult::Status::Missing) {
        m_dialogs.message(kNoScriptWarning, kWarningTitle);
    } else {
        reportLoad(result, EditorScriptFile(m_programFolder));
    }
}

void MainWindow::mnurefresh_Click() {
    const LoadResult result = LoadEditorScript(m_programFolder, *m_list1Lines);
    if (result.status == LoadResult::Status::Missing) {
        m_dialogs.message(kNoScriptWarning, kWarningTitle);
    } else {
        reportLoad(result, EditorScriptFile(m_programFolder));
    }
}

void MainWindow::run() {
    m_player.run(*m_list1Lines);
}

void MainWindow::mnurun_Click() {
    run();
}

// ---- Hand editor ------------------------------------------------------------------------

void MainWindow::Command3_Click() {
    m_scriptLines->clear();
}

void MainWindow::mnuclear_Click() {
    m_scriptLines->clear();
}

void MainWindow::Command5_Click() {
    m_scriptLines->add(u"鼠标：左键");
}

void MainWindow::Command6_Click() {
    m_scriptLines->add(u"鼠标：右键");
}

void MainWindow::Command7_Click() {
    const QString line = QStringLiteral("坐标：") + MouseX->text() + u'-' + MouseY->text();
    m_scriptLines->add(line.toStdU16String());
}

QString MainWindow::keyText() const {
    // Line breaks of the box are CR LF, as the key line carries them into the script.
    QString text = KeyText->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void MainWindow::Command8_Click() {
    const QString text = keyText();
    if (text.isEmpty()) {
        m_dialogs.message(QStringLiteral("请输入按键"), QStringLiteral("提示"));
        return;
    }
    m_scriptLines->add((QStringLiteral("键盘：") + text).toStdU16String());
}

void MainWindow::coordinateChanged(QLineEdit* box) {
    if (box->text().size() <= kMaxCoordinateChars) {
        return;
    }
    m_dialogs.message(QStringLiteral("坐标错误，请重新输入"), kAppTitle);
    box->setText(QStringLiteral("0"));
}

void MainWindow::refreshPauseLabel() {
    const int tenths = Slider1->value();
    const QString seconds = tenths % 10 == 0
                                ? QString::number(tenths / 10)
                                : QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
    Label14->setText(seconds + QStringLiteral("秒"));
}

void MainWindow::Slider1_Click() {
    refreshPauseLabel();
}

void MainWindow::showListMenu(ListBox* list, QMenu* menu, const QPoint& point) {
    menu->exec(list->mapToGlobal(point));
}

void MainWindow::mnudel_Click() {
    m_list1Lines->removeAt(m_list1Lines->selectedIndex());
}

void MainWindow::mnudel2_Click() {
    m_scriptLines->removeAt(m_scriptLines->selectedIndex());
}

void MainWindow::mnudel3_Click() {
    m_list4Lines->removeAt(m_list4Lines->selectedIndex());
}

// ---- Recording --------------------------------------------------------------------------

void MainWindow::syncRecording() {
    const std::u16string& text = m_recorder->text();
    const int size = static_cast<int>(text.size());
    if (size < m_textShown) {
        Text1->clear();
        m_textShown = 0;
    }
    if (size > m_textShown) {
        // Only the new lines go in: a long recording is not copied again at every event.
        QTextCursor cursor(Text1->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(
            QString::fromStdU16String(text.substr(static_cast<std::size_t>(m_textShown))));
        m_textShown = size;
    }
    Label15->setText(QString::fromStdU16String(m_recorder->label()));
}

void MainWindow::updateRecordingButtons() {
    const Recorder::State state = m_recorder->state();
    // A stopped recording whose save was cancelled or failed can be saved again with
    // `tingzhi`, or carried on with `luzhiscript`.
    luzhiscript->setEnabled(state == Recorder::State::Ready || state == Recorder::State::Pending);
    tingzhi->setEnabled(state == Recorder::State::Recording || state == Recorder::State::Pending);
}

void MainWindow::luzhiscript_Click() {
    if (!m_recorder) {
        return;
    }
    std::string error;
    if (!m_recorder->luzhi(error)) {
        m_dialogs.message(QStringLiteral("无法开始录制：%1").arg(reasonText(error)), kErrorTitle);
        updateRecordingButtons();
        return;
    }
    hide();
    updateRecordingButtons();
    startHookPump();
    if (!dingshiqi->isActive()) {
        dingshiqi->start();
    }
}

void MainWindow::dingshiqi_Timer() {
    m_recorder->tick();
}

void MainWindow::tingzhi_Click() {
    StopAndSaveRecording();
}

void MainWindow::recordingStopped() {
    stopHookPump();
    dingshiqi->stop();
    syncRecording();
    updateRecordingButtons();
}

void MainWindow::StopAndSaveRecording() {
    if (!m_recorder) {
        return;
    }
    if (m_recorder->state() == Recorder::State::Recording) {
        // Input that reached the capture before the stop belongs to the recording.
        if (HookApi* api = mHook::GetHookApi()) {
            api->dispatch();
        }
    }
    const Recorder::SaveReport report =
        m_recorder->StopAndSaveRecording([this]() -> std::optional<fs::path> {
            recordingStopped();
            const std::optional<QString> name =
                m_dialogs.saveFileName(pathText(ScriptFolder(m_programFolder)));
            if (!name) {
                return std::nullopt;
            }
            return fs::path(name->toStdU16String());
        });
    if (report.outcome == Recorder::SaveOutcome::Busy) {
        return;
    }
    recordingStopped();
    if (report.outcome == Recorder::SaveOutcome::Failed) {
        m_dialogs.message(QStringLiteral("无法保存录制的脚本 %1：%2")
                              .arg(pathText(report.file), reasonText(report.reason)),
                          kErrorTitle);
    } else if (report.outcome == Recorder::SaveOutcome::Saved && report.unmappable > 0) {
        m_dialogs.message(
            QStringLiteral("有 %1 个字符无法用 GBK 编码保存，已写成“?”。").arg(report.unmappable),
            QStringLiteral("提示"));
    }
}

void MainWindow::startHookPump() {
    HookApi* api = mHook::GetHookApi();
    if (!api) {
        return;
    }
    if (!m_hookTimer->isActive()) {
        m_hookTimer->start();
    }
    watchHookSocket(api->pollFd());
}

void MainWindow::stopHookPump() {
    m_hookTimer->stop();
    watchHookSocket(-1);
}

void MainWindow::dispatchHooks() {
    HookApi* api = mHook::GetHookApi();
    if (!api || !m_hookTimer->isActive()) {
        return;
    }
    api->dispatch();
    // The capture may have been re-armed on a new connection inside dispatch().
    watchHookSocket(api->pollFd());
}

void MainWindow::watchHookSocket(int fd) {
    if (m_hookNotifier && m_hookNotifier->socket() == fd) {
        return;
    }
    if (m_hookNotifier) {
        // Possibly inside its own activated() signal: delete it later.
        m_hookNotifier->setEnabled(false);
        m_hookNotifier->deleteLater();
        m_hookNotifier = nullptr;
    }
    if (fd >= 0) {
        m_hookNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_hookNotifier, &QSocketNotifier::activated, this, &MainWindow::dispatchHooks);
    }
}

// ---- Hotkeys, always on top, cursor readout ---------------------------------------------

bool MainWindow::IsKeyDown(int key) {
    return m_desktop.GetAsyncKeyState(key) < 0;
}

void MainWindow::Timer1_Timer() {
    // Qt delivers no tick of this timer while this slot runs: a play or a dialog started here
    // would stop the polling until it ends. Actions are queued and this returns at once.
    if (IsKeyDown(vk::kF9)) {
        if (m_player.depth() + m_queuedPlays < kMaxNestedPlays) {
            ++m_queuedPlays;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    --m_queuedPlays;
                    run();
                },
                Qt::QueuedConnection);
        }
    } else if (IsKeyDown(vk::kF5)) {
        setVisible(!isVisible());
    } else if (IsKeyDown(vk::kF2)) {
        if (isMinimized()) {
            showNormal();
        } else {
            show();
        }
        if (!m_stopQueued) {
            m_stopQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_stopQueued = false;
                    StopAndSaveRecording();
                },
                Qt::QueuedConnection);
        }
    }
}

void MainWindow::Timer2_Timer() {
    Point point{0, 0};
    m_desktop.GetCursorPos(point);
    Label3->setText(QStringLiteral("X: %1  Y: %2").arg(point.x).arg(point.y));
}

void MainWindow::Check1_Click() {
    const bool on = Check1->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) {
        return;
    }
    const Qt::WindowFlags flags = windowFlags() ^ Qt::WindowStaysOnTopHint;
    // QWidget::setWindowFlags would destroy and re-create the native window, hidden and placed
    // anew. The shown window takes the hint itself (on X11 as _NET_WM_STATE_ABOVE through the
    // window manager) and keeps its place and size.
    if (QWindow* native = windowHandle()) {
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Plays and a recording end with the window: nothing stays pressed, no hook stays in.
    m_player.requestStop();
    if (m_recorder) {
        m_recorder->stop();
    }
    stopHookPump();
    Timer1->stop();
    Timer2->stop();
    dingshiqi->stop();
    m_desktop.releaseAll();
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace dolvane
