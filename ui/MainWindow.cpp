#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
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
#include <QTextCursor>
#include <QWindow>
#include <functional>

#include "DesignNames.h"
#include "Desktop.h"
#include "FormWidgets.h"
#include "Hotkeys.h"
#include "KeyWatch.h"
#include "Messages.h"
#include "PlaySettings.h"
#include "ScriptFiles.h"
#include "SettingsMenu.h"
#include "Skin.h"
#include "Twips.h"

namespace dolvane {

namespace {

namespace fs = std::filesystem;

QString qt(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The Label8 caption, blanks and all: they push "F5" onto the second of its two lines.
const QString kHotkeyHelp =
    QStringLiteral("           F9 运行程序          F5显示或隐藏   F2停止脚本录制");

}  // namespace

MainWindow::MainWindow(Desktop& desktop, InputCapture& capture, Dialogs& dialogs,
                       fs::path programFolder, KeyWatch* keys, PointerWatch* pointer,
                       QWidget* parent)
    : QWidget(parent),
      m_desktop(desktop),
      m_dialogs(dialogs),
      m_programFolder(std::move(programFolder)) {
    setObjectName(QString::fromLatin1(design::kMainWindow));
    setWindowTitle(qt(messages::kAppTitle));
    // A fixed single border: minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(defaultUiFont());
    setFixedSize(twips(0, 0, 3210, 9030).size());

    buildControls();
    buildMenus();

    m_core = std::make_unique<AppCore>(
        AppCore::Parts{m_desktop, capture, keys, m_loop, *this, &m_settingsStore, pointer},
        m_programFolder, AppCore::Lists{*m_readerLines, *m_fileNames, *m_editorLines},
        [this] { return m_pauseSlider->value(); });
    m_settingsMenu = new SettingsMenu(m_core->settings(), m_readerMenu, this);
    m_pauseSlider->setValue(m_core->settings().pauseTenths());

    connectHandlers();
    setTabOrderChain();
    // Keys that a play types into this window must not press its buttons, move its slider,
    // load a file or pick a menu item: a typed blank on the focused 运行脚本 would start the
    // folder again, a typed Enter on the file list replace the script being played.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_refreshButton, m_playFolderButton, m_saveButton, m_clearButton, m_leftClickButton,
             m_addMoveButton, m_rightClickButton, m_addKeysButton, m_recordButton,
             m_stopRecordingButton, m_onTopCheck, m_pauseSlider, m_fileList, m_readerMenu,
             m_editorMenu, m_fileMenu}) {
        w->installEventFilter(this);
    }
}

MainWindow::~MainWindow() = default;

ScriptPlayer& MainWindow::player() {
    return m_core->player();
}

Recorder& MainWindow::recorder() {
    return m_core->recorder();
}

Hotkeys& MainWindow::hotkeys() {
    return m_core->hotkeys();
}

PlaySettings& MainWindow::playSettings() {
    return m_core->settings();
}

QRect MainWindow::twips(int left, int top, int width, int height) const {
    return twipsRect(*this, left, top, width, height);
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
    // them where they overlap, and `m_cursorLabel` above `Label2`.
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
        label(design::sideLetterLabel(side.index).c_str(), QString::fromUtf16(side.text), 0,
              side.top, 255, 375);
    }
    label(design::kReaderRule, QStringLiteral("Label6"), 120, 120, 15, 855);
    label(design::kPauseCaptionLabel, QStringLiteral("脚本间运行延迟时间"), 480, 3240, 1695, 255);
    m_pauseLabel = label(design::kPauseLabel, QString(), 2160, 3240, 495, 255);
    // The rule runs along the top of the pause caption; the marks at the slider's ends cover
    // its ends, so it reads as a scale from 0秒 to 3秒.
    auto* line1 = make<QFrame>(design::kPauseRule, this, 240, 3240, 2760, 15);
    line1->setFrameShape(QFrame::HLine);
    line1->setFrameShadow(QFrame::Plain);
    line1->setLineWidth(1);
    line1->setFixedHeight(1);
    label(design::kPauseMinimumLabel, QStringLiteral("0秒"), 0, 3120, 255, 255)
        ->setAutoFillBackground(true);
    label(design::kPauseMaximumLabel, QStringLiteral("3秒"), 2880, 3120, 375, 255)
        ->setAutoFillBackground(true);
    label(design::kKeyTextCaptionLabel, QStringLiteral("键盘按键："), 0, 4440, 1095, 255);
    label(design::kCursorCaptionLabel, QStringLiteral("鼠标的坐标"), 120, 7320, 1575, 255);
    m_cursorLabel = label(design::kCursorLabel, QString(), 1320, 7320, 1575, 375);
    QLabel* label8 = setUpLabel(
        make<BlankWrapLabel>(design::kHotkeyHelpLabel, this, 120, 7560, 2775, 375), kHotkeyHelp);
    QPalette red = label8->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label8->setPalette(red);
    label(design::kCreditLabel, QStringLiteral("Dolvane 出品"), 720, 7920, 3135, 255);
    m_elapsedLabel = label(design::kElapsedLabel, QStringLiteral("0"), 120, 8160, 615, 375);
    label(design::kOnTopCaptionLabel, QStringLiteral("窗体始终置前"), 1080, 8520, 1455, 255);
    // The free strip below the always-on-top switch, the whole width of the form: the title
    // bar of this narrow window cuts the running title short.
    m_runningLabel = label(design::kRunningLabel, QString(), 120, 8775, 2895, 255);
    m_runningLabel->setVisible(false);

    auto list = [this](const char* name, int l, int t, int w, int h) {
        return make<ListBox>(name, this, l, t, w, h);
    };
    m_readerRowNumbers = list(design::kReaderRowNumbers, 240, 120, 255, 1860);
    m_fileList = list(design::kFileList, 480, 120, 2535, 420);
    m_readerList = list(design::kReaderList, 480, 600, 2535, 1320);
    for (int i = 1; i <= 10; ++i) {
        m_readerRowNumbers->lines().add(QString::number(i).toStdU16String());
    }
    // Row numbers beside the lists: too narrow for a scroll bar.
    m_readerRowNumbers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_readerRowNumbers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto button = [this](const char* name, const QString& text, int l, int t, int w, int h) {
        auto* b = make<QPushButton>(name, this, l, t, w, h);
        b->setText(text);
        b->setAutoDefault(false);
        return b;
    };
    m_refreshButton =
        button(design::kRefreshButton, QStringLiteral("刷新按键脚本"), 240, 2040, 2775, 255);
    m_playFolderButton =
        button(design::kPlayFolderButton, QStringLiteral("运行脚本"), 240, 2280, 2775, 255);
    m_saveButton = button(design::kSaveButton, QStringLiteral("保存脚本"), 240, 2520, 2775, 255);
    m_clearButton = button(design::kClearButton, QStringLiteral("清除脚本"), 240, 2760, 2775, 255);

    m_pauseSlider = make<QSlider>(design::kPauseSlider, this, 240, 3000, 2775, 135);
    m_pauseSlider->setOrientation(Qt::Horizontal);
    m_pauseSlider->setRange(0, PlaySettings::kMaxPauseTenths);
    m_pauseSlider->setValue(0);
    m_pauseSlider->setSingleStep(1);
    m_pauseSlider->setPageStep(5);

    m_coordinateFrame = make<QGroupBox>(design::kCoordinateFrame, this, 240, 3480, 2775, 615);
    m_coordinateFrame->setTitle(QStringLiteral("坐标"));
    label(design::kXCaptionLabel, QStringLiteral("X："), 120, 240, 375, 255, m_coordinateFrame);
    label(design::kYCaptionLabel, QStringLiteral("Y："), 1560, 240, 495, 255, m_coordinateFrame);
    m_xBox = make<QLineEdit>(design::kXBox, m_coordinateFrame, 480, 240, 735, 270);
    m_yBox = make<QLineEdit>(design::kYBox, m_coordinateFrame, 1920, 240, 735, 270);

    m_leftClickButton =
        button(design::kLeftClickButton, QStringLiteral("左键"), 240, 4080, 735, 255);
    m_addMoveButton =
        button(design::kAddMoveButton, QStringLiteral("添加鼠标"), 1080, 4080, 855, 255);
    m_rightClickButton =
        button(design::kRightClickButton, QStringLiteral("右键"), 2040, 4080, 975, 255);

    m_keyTextBox = make<QPlainTextEdit>(design::kKeyTextBox, this, 840, 4440, 1215, 270);
    m_keyTextBox->setPlainText(QStringLiteral("可以输入文字\n"));
    m_keyTextBox->setTabChangesFocus(true);
    m_keyTextBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_keyTextBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_keyTextBox->document()->setDocumentMargin(1);
    m_addKeysButton =
        button(design::kAddKeysButton, QStringLiteral("添加按键"), 2040, 4440, 975, 255);

    m_editorRowNumbers = list(design::kEditorRowNumbers, 240, 4800, 255, 2400);
    for (int i = 1; i <= 14; ++i) {
        m_editorRowNumbers->lines().add(QString::number(i).toStdU16String());
    }
    m_editorRowNumbers->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editorRowNumbers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editorList = list(design::kEditorList, 480, 4800, 2535, 2400);

    m_recordingText = make<QPlainTextEdit>(design::kRecordingText, this, 600, 4920, 2415, 1935);
    m_recordingText->setVisible(false);

    m_recordButton =
        button(design::kRecordButton, QStringLiteral("录制脚本"), 240, 8160, 1215, 255);
    m_stopRecordingButton =
        button(design::kStopRecordingButton, QStringLiteral("停止录制"), 1680, 8160, 1335, 255);
    m_stopRecordingButton->setEnabled(false);

    m_onTopCheck = make<QCheckBox>(design::kOnTopCheck, this, 600, 8520, 255, 255);
    m_onTopCheck->setText(QStringLiteral("Check1"));
    m_onTopCheck->setChecked(false);

    m_readerLines = std::make_unique<ListBoxLines>(*m_readerList);
    m_fileNames = std::make_unique<ListBoxLines>(*m_fileList);
    m_editorLines = std::make_unique<ListBoxLines>(*m_editorList);
}

void MainWindow::buildMenus() {
    auto menu = [this](const char* name, const QString& title) {
        auto* m = new QMenu(title, this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    auto item = [this](QMenu* m, const char* name, const QString& text,
                       void (AppCore::*handler)()) {
        QAction* action = m->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (*m_core.*handler)(); });
    };
    m_readerMenu = menu(design::kReaderMenu, QStringLiteral("菜单"));
    item(m_readerMenu, design::kPlayReaderItem, QStringLiteral("运行脚本"), &AppCore::playReader);
    item(m_readerMenu, design::kDeleteReaderLineItem, QStringLiteral("删除"),
         &AppCore::deleteReaderLine);
    item(m_readerMenu, design::kReloadEditorFileItem, QStringLiteral("刷新脚本"),
         &AppCore::loadEditorFileIntoReader);
    m_editorMenu = menu(design::kEditorMenu, QStringLiteral("菜单1"));
    item(m_editorMenu, design::kReadEditorFileItem, QStringLiteral("读取脚本"),
         &AppCore::readEditorFile);
    item(m_editorMenu, design::kDeleteEditorLineItem, QStringLiteral("删除"),
         &AppCore::deleteEditorLine);
    item(m_editorMenu, design::kSaveEditorItem, QStringLiteral("保存脚本"),
         &AppCore::saveEditorQuietly);
    item(m_editorMenu, design::kClearEditorItem, QStringLiteral("清除脚本"), &AppCore::clearEditor);
    // Wait lines for the point of the X and Y boxes, from what the screen shows there now.
    const auto atPoint = [this](
                             QMenu* m, const char* name, const QString& text,
                             void (AppCore::*handler)(std::u16string_view, std::u16string_view)) {
        QAction* action = m->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] {
            (*m_core.*handler)(m_xBox->text().toStdU16String(), m_yBox->text().toStdU16String());
        });
    };
    atPoint(m_editorMenu, design::kAddColourWaitItem, QStringLiteral("加入等色"),
            &AppCore::addColourWaitLine);
    atPoint(m_editorMenu, design::kAddPictureWaitItem, QStringLiteral("加入等图…"),
            &AppCore::addPictureWaitLine);
    m_fileMenu = menu(design::kFileMenu, QStringLiteral("菜单2"));
    item(m_fileMenu, design::kDeleteFileItem, QStringLiteral("删除"),
         &AppCore::deleteFileListEntry);
}

void MainWindow::connectHandlers() {
    // What the user does goes to the core.
    const auto forward = [this](QPushButton* button, void (AppCore::*handler)()) {
        connect(button, &QPushButton::clicked, this, [this, handler] { (*m_core.*handler)(); });
    };
    forward(m_refreshButton, &AppCore::refreshScripts);
    forward(m_playFolderButton, &AppCore::playFolder);
    forward(m_clearButton, &AppCore::clearEditor);
    forward(m_saveButton, &AppCore::saveEditor);
    forward(m_leftClickButton, &AppCore::addLeftClickLine);
    forward(m_rightClickButton, &AppCore::addRightClickLine);
    forward(m_recordButton, &AppCore::startRecording);
    forward(m_stopRecordingButton, &AppCore::stopRecording);
    connect(m_addMoveButton, &QPushButton::clicked, this, [this] {
        m_core->addMoveLine(m_xBox->text().toStdU16String(), m_yBox->text().toStdU16String());
    });
    connect(m_addKeysButton, &QPushButton::clicked, this,
            [this] { m_core->addKeyLine(keyText()); });
    connect(m_onTopCheck, &QCheckBox::clicked, this, &MainWindow::applyAlwaysOnTop);
    connect(m_xBox, &QLineEdit::textChanged, this, [this] { coordinateChanged(m_xBox); });
    connect(m_yBox, &QLineEdit::textChanged, this, [this] { coordinateChanged(m_yBox); });
    connect(m_readerList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_readerList, m_readerMenu, p); });
    connect(m_editorList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_editorList, m_editorMenu, p); });
    connect(m_fileList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_fileList, m_fileMenu, p); });
    // A double-click or Enter on a file name.
    connect(m_fileList, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { m_core->loadScript(index.row()); });
    connect(m_pauseSlider, &QSlider::valueChanged, this, &MainWindow::refreshPauseLabel);
    // What the user sets is remembered; the slider's start at the remembered value is not a
    // choice. The position is the one the action leads to, before the value follows it.
    connect(m_pauseSlider, &QSlider::actionTriggered, this,
            [this] { m_core->settings().setPauseTenths(m_pauseSlider->sliderPosition()); });
}

void MainWindow::setTabOrderChain() {
    QWidget* const chain[] = {m_readerList,
                              m_refreshButton,
                              m_playFolderButton,
                              m_saveButton,
                              m_clearButton,
                              m_readerRowNumbers,
                              m_editorRowNumbers,
                              m_editorList,
                              m_xBox,
                              m_yBox,
                              m_leftClickButton,
                              m_rightClickButton,
                              m_keyTextBox,
                              m_addMoveButton,
                              m_addKeysButton,
                              m_pauseSlider,
                              m_recordButton,
                              m_recordingText,
                              m_stopRecordingButton,
                              m_fileList,
                              m_onTopCheck};
    for (std::size_t i = 1; i < std::size(chain); ++i) {
        setTabOrder(chain[i - 1], chain[i]);
    }
}

void MainWindow::load() {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    attachSkin();
    setMenuOpacity(230);
    refreshPauseLabel();
    m_core->load();
}

void MainWindow::showCentred() {
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        m_readerList->setFocus();
    }
    show();
    raise();
    activateWindow();
}

// ---- Forwarded to the core ----------------------------------------------------------------

void MainWindow::refreshScripts() {
    m_core->refreshScripts();
}

void MainWindow::playReader() {
    m_core->playReader();
}

std::u16string MainWindow::keyText() const {
    // Line breaks of the box are CR LF, as the key line carries them into the script.
    QString text = m_keyTextBox->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text.toStdU16String();
}

void MainWindow::coordinateChanged(QLineEdit* box) {
    if (!m_core->acceptCoordinate(box->text().toStdU16String())) {
        box->setText(QStringLiteral("0"));
    }
}

void MainWindow::refreshPauseLabel() {
    m_pauseLabel->setText(qt(AppCore::pauseText(m_pauseSlider->value())));
}

void MainWindow::showListMenu(ListBox* list, QMenu* menu, const QPoint& point) {
    menu->exec(list->mapToGlobal(point));
}

void MainWindow::applyAlwaysOnTop() {
    const bool on = m_onTopCheck->isChecked();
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

// ---- The core's view ---------------------------------------------------------------------

void MainWindow::showMessage(const messages::Message& message) {
    m_dialogs.message(qt(message.text), qt(message.title));
}

View::Answer MainWindow::ask(std::u16string_view text, std::u16string_view title) {
    switch (m_dialogs.ask(qt(text), qt(title))) {
        case Dialogs::Answer::Yes:
            return Answer::Yes;
        case Dialogs::Answer::No:
            return Answer::No;
        case Dialogs::Answer::Cancel:
            break;
    }
    return Answer::Cancel;
}

std::optional<std::u16string> MainWindow::askText(std::u16string_view text,
                                                  std::u16string_view title,
                                                  std::u16string_view initial) {
    const std::optional<QString> answer = m_dialogs.askText(qt(text), qt(title), qt(initial));
    if (!answer) {
        return std::nullopt;
    }
    return answer->toStdU16String();
}

std::optional<fs::path> MainWindow::askSaveFileName(const fs::path& folder) {
    const std::optional<QString> name = m_dialogs.saveFileName(qt(messages::pathText(folder)));
    if (!name) {
        return std::nullopt;
    }
    return fs::path(name->toStdU16String());
}

std::u16string MainWindow::title() const {
    return windowTitle().toStdU16String();
}

void MainWindow::setTitle(std::u16string_view title) {
    setWindowTitle(qt(title));
}

void MainWindow::markPlayingRow(int row) {
    m_readerList->setPlayingRow(row);
}

void MainWindow::selectFileRow(int row) {
    m_fileList->selectRow(row);
}

void MainWindow::setRunningText(std::u16string_view text) {
    m_runningLabel->setText(qt(text));
    m_runningLabel->setVisible(!text.empty());
}

void MainWindow::setCursorText(std::u16string_view text) {
    m_cursorLabel->setText(qt(text));
}

void MainWindow::appendRecordingText(std::u16string_view added) {
    QTextCursor cursor(m_recordingText->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(qt(added));
}

void MainWindow::clearRecordingText() {
    m_recordingText->clear();
}

void MainWindow::setElapsedText(std::u16string_view text) {
    m_elapsedLabel->setText(qt(text));
}

void MainWindow::enableRecordingButtons(bool start, bool stop) {
    m_recordButton->setEnabled(start);
    m_stopRecordingButton->setEnabled(stop);
}

bool MainWindow::isShown() const {
    return isVisible();
}

void MainWindow::setShown(bool shown) {
    setVisible(shown);
}

void MainWindow::restore() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
}

bool MainWindow::isOwnWindowAt(Point point) const {
    const QPoint at(point.x, point.y);
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        // The frame holds the title bar the window manager draws around the window.
        if (w->isVisible() && w->frameGeometry().contains(at)) {
            return true;
        }
    }
    return false;
}

void MainWindow::desktopLost() {
    emit programEndsWithDesktop();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (m_core->playing() && (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
                              type == QEvent::ShortcutOverride)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!m_core->close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace dolvane
