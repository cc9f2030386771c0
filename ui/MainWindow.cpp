/*
 * Builds the main window from the form's tables of controls and menus, and serves as the core's
 * view. The constructor creates every control, looks each one up again by its object name, and
 * attaches the core with the three line lists and a pause reader. It then wires the signals and
 * the tab chain, and installs the filters that drop key events during a play. User actions reach
 * the core as form commands or direct calls. The core answers through the view methods, which
 * convert UTF-16 views to QStrings and pass dialogs on to the Dialogs object.
 */
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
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
#include "Form.h"
#include "FormCommands.h"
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

}  // namespace

MainWindow::MainWindow(AppCore& core, QtEventLoop& loop, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_dialogs(dialogs), m_core(&core) {
    loop.placeIn(this);
    setObjectName(QString::fromLatin1(design::kMainWindow));
    setWindowTitle(qt(messages::kAppTitle));
    // A fixed single border: minimize and close, no maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(defaultUiFont());
    // The fixed size is the form's client size in twips, converted through twipsRect for this
    // window.
    setFixedSize(twips(0, 0, form::kClientWidth, form::kClientHeight).size());

    // The controls must exist before the menus, whose shortcuts are added to the list boxes, and
    // before attach, which is given the line lists built here.
    buildControls();
    buildMenus();

    // The core gets a function that reads the slider each time it is called, not a copy of the
    // slider's value.
    m_core->attach(*this, AppCore::Lists{*m_readerLines, *m_fileNames, *m_editorLines},
                   [this] { return m_pauseSlider->value(); });
    // The settings menu is built on the reader menu, so buildMenus must have run first.
    m_settingsMenu = new SettingsMenu(m_core->settings(), m_readerMenu, this);
    // This is set before connectHandlers, so no pause-label refresh or setting write follows from
    // it; load() fills in the label.
    m_pauseSlider->setValue(m_core->settings().pauseTenths());

    connectHandlers();
    setTabOrderChain();
    // Keys that a play types into this window must not work its controls or menus.
    for (const form::Control& c : form::kControls) {
        if (c.ignoresPlayKeys) {
            // The control is found by its object name, and the filter is this window's
            // eventFilter.
            control<QWidget>(c.name)->installEventFilter(this);
        }
    }
    // The three popup menus are filtered as well, so a play's keys cannot pick their items.
    for (QWidget* w : std::initializer_list<QWidget*>{m_readerMenu, m_editorMenu, m_fileMenu}) {
        w->installEventFilter(this);
    }
    // The key box is also filtered for its Enter handling in eventFilter, whether or not play keys
    // are ignored for it.
    m_keyTextBox->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // Detaching runs in the destructor body, while the controls and line lists given to attach
    // still exist.
    m_core->detach();
}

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

QWidget* MainWindow::makeControl(const form::Control& c) {
    // A control marked inFrame gets whatever m_coordinateFrame holds when it is made as its
    // parent, so its twips position is read inside that widget.
    QWidget* parent = c.inFrame ? static_cast<QWidget*>(m_coordinateFrame) : this;
    const QString text = QString::fromUtf16(c.text);
    // Every label kind shows its text as plain text from the top-left corner, so markup-like text
    // appears as typed.
    auto label = [&](QLabel* lbl) {
        lbl->setTextFormat(Qt::PlainText);
        lbl->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        lbl->setText(text);
        return lbl;
    };
    QWidget* widget = nullptr;
    switch (c.kind) {
        case form::Kind::List:
            widget = new ListBox(parent);
            break;
        case form::Kind::EditableList: {
            auto* list = new ListBox(parent);
            // The model only reports an edit through lineEdited; connectHandlers passes it on to
            // the core.
            list->lines().setRowsEditable(true);
            list->setEditTriggers(QAbstractItemView::DoubleClicked);
            widget = list;
            break;
        }
        case form::Kind::RowNumbers: {
            auto* list = new ListBox(parent);
            // Example: rows = 3 gives the items 1, 2 and 3. The scroll bars are turned off, so the
            // column of numbers never scrolls by itself.
            for (int i = 1; i <= c.rows; ++i) {
                list->lines().add(QString::number(i).toStdU16String());
            }
            list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            widget = list;
            break;
        }
        case form::Kind::Button: {
            auto* button = new QPushButton(text, parent);
            // Not auto-default, so the button does not become a default button that Enter presses.
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        case form::Kind::CheckBox:
            widget = new QCheckBox(text, parent);
            break;
        case form::Kind::LineBox:
            widget = new QLineEdit(text, parent);
            break;
        case form::Kind::KeyTextBox: {
            auto* box = new QPlainTextEdit(parent);
            // The box holds its lines apart by LF; keyText gives them back as CR LF.
            box->setPlainText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
            // Tab moves the focus on instead of typing a tab into the box.
            box->setTabChangesFocus(true);
            box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            box->document()->setDocumentMargin(1);
            widget = box;
            break;
        }
        case form::Kind::HiddenText:
            widget = new QPlainTextEdit(text, parent);
            break;
        case form::Kind::Slider: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            // The range is in tenths, from 0 to kMaxPauseTenths; an arrow key moves one tenth,
            // Page Up or Page Down moves five.
            slider->setRange(0, PlaySettings::kMaxPauseTenths);
            // The slider starts at 0; the constructor later sets the remembered value once the
            // core is attached.
            slider->setValue(0);
            slider->setSingleStep(1);
            slider->setPageStep(5);
            widget = slider;
            break;
        }
        case form::Kind::Frame:
            widget = new QGroupBox(text, parent);
            break;
        case form::Kind::Caption:
            widget = label(new QLabel(parent));
            break;
        case form::Kind::Notice:
            widget = label(new QLabel(parent));
            widget->setAutoFillBackground(true);
            break;
        case form::Kind::ScaleMark:
            widget = label(new QLabel(parent));
            widget->setAutoFillBackground(true);
            break;
        case form::Kind::HotkeyHelp: {
            // The hotkey help wraps only at blanks and is drawn in red. BlankWrapLabel paints with
            // the palette colour of its foreground role, which is WindowText for a label.
            widget = label(new BlankWrapLabel(parent));
            QPalette red = widget->palette();
            red.setColor(QPalette::WindowText, QColor(255, 0, 0));
            widget->setPalette(red);
            break;
        }
        case form::Kind::Rule: {
            auto* line = new QFrame(parent);
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            line->setLineWidth(1);
            widget = line;
            break;
        }
    }
    widget->setObjectName(QString::fromLatin1(c.name));
    // The geometry comes from the form's twips, relative to the parent chosen above.
    widget->setGeometry(twips(c.left, c.top, c.width, c.height));
    if (c.kind == form::Kind::Rule) {
        // A rule is one pixel high, whatever height the form gives it.
        widget->setFixedHeight(1);
    }
    widget->setEnabled(c.enabled);
    // Only controls the form marks invisible are hidden; the others show when their parent is
    // shown.
    if (!c.visible) {
        widget->setVisible(false);
    }
    return widget;
}

template <typename W>
W* MainWindow::control(const char* name) const {
    // findChild searches all descendants, so controls inside the frame are found too. It returns
    // nullptr when no child has that name and type.
    return findChild<W*>(QString::fromLatin1(name));
}

void MainWindow::buildControls() {
    // The form lists each control above the ones after it; a Qt widget lies above the ones
    // created before it, so they are made from the last to the first.
    for (auto c = std::rbegin(form::kControls); c != std::rend(form::kControls); ++c) {
        QWidget* widget = makeControl(*c);
        // The frame is remembered as soon as it is made, for the inFrame controls made after it.
        if (c->kind == form::Kind::Frame) {
            m_coordinateFrame = static_cast<QGroupBox*>(widget);
        }
    }
    m_readerList = control<ListBox>(design::kReaderList);
    m_readerRowNumbers = control<ListBox>(design::kReaderRowNumbers);
    m_editorRowNumbers = control<ListBox>(design::kEditorRowNumbers);
    m_fileList = control<ListBox>(design::kFileList);
    m_editorList = control<ListBox>(design::kEditorList);
    m_refreshButton = control<QPushButton>(design::kRefreshButton);
    m_playFolderButton = control<QPushButton>(design::kPlayFolderButton);
    m_saveButton = control<QPushButton>(design::kSaveButton);
    m_clearButton = control<QPushButton>(design::kClearButton);
    m_leftClickButton = control<QPushButton>(design::kLeftClickButton);
    m_addMoveButton = control<QPushButton>(design::kAddMoveButton);
    m_rightClickButton = control<QPushButton>(design::kRightClickButton);
    m_addKeysButton = control<QPushButton>(design::kAddKeysButton);
    m_recordButton = control<QPushButton>(design::kRecordButton);
    m_stopRecordingButton = control<QPushButton>(design::kStopRecordingButton);
    m_pauseSlider = control<QSlider>(design::kPauseSlider);
    m_xBox = control<QLineEdit>(design::kXBox);
    m_yBox = control<QLineEdit>(design::kYBox);
    m_keyTextBox = control<QPlainTextEdit>(design::kKeyTextBox);
    m_recordingText = control<QPlainTextEdit>(design::kRecordingText);
    m_onTopCheck = control<QCheckBox>(design::kOnTopCheck);
    m_cursorLabel = control<QLabel>(design::kCursorLabel);
    m_pauseLabel = control<QLabel>(design::kPauseLabel);
    m_elapsedLabel = control<QLabel>(design::kElapsedLabel);
    m_runningLabel = control<QLabel>(design::kRunningLabel);
    m_countdownLabel = control<QLabel>(design::kCountdownLabel);

    // These wrappers are the line lists that the constructor passes to attach; they refer to the
    // list boxes and do not own them.
    m_readerLines = std::make_unique<ListBoxLines>(*m_readerList);
    m_fileNames = std::make_unique<ListBoxLines>(*m_fileList);
    m_editorLines = std::make_unique<ListBoxLines>(*m_editorList);
}

void MainWindow::buildMenus() {
    const auto menu = [this](const form::Menu& description, ListBox* list) {
        auto* m = new QMenu(QString::fromUtf16(description.title), this);
        m->setObjectName(QString::fromLatin1(description.name));
        for (std::size_t i = 0; i < description.count; ++i) {
            const form::MenuItem& item = description.items[i];
            QAction* action = m->addAction(QString::fromUtf16(item.text));
            action->setObjectName(QString::fromLatin1(item.name));
            // Each item runs its command through runCommand, the same path the buttons take.
            connect(action, &QAction::triggered, this,
                    [this, command = item.command] { runCommand(command); });
            if (item.key != form::Key::None) {
                // Its key works while the menu's list has the focus, and the menu shows it.
                action->setShortcut(QKeySequence(QString::fromUtf16(form::keyText(item.key))));
                action->setShortcutContext(Qt::WidgetShortcut);
                // A widget shortcut fires only in a widget the action was added to, so the action
                // is added to the menu's list as well.
                list->addAction(action);
            }
        }
        return m;
    };
    // The menus are made after buildControls, because their shortcuts are added to these list
    // boxes.
    m_readerMenu = menu(form::kReaderMenu, m_readerList);
    m_editorMenu = menu(form::kEditorMenu, m_editorList);
    m_fileMenu = menu(form::kFileMenu, m_fileList);
}

void MainWindow::runCommand(form::Command command) {
    // The command reads its input boxes by object name through this callback. The key box is
    // handled apart because keyText turns its line breaks into CR LF. A name that is not a line
    // edit gives an empty text.
    form::runCommand(*m_core, command, [this](const char* name) -> std::u16string {
        if (std::string_view(name) == design::kKeyTextBox) {
            return keyText();
        }
        const auto* box = control<QLineEdit>(name);
        return box != nullptr ? box->text().toStdU16String() : std::u16string();
    });
}

void MainWindow::connectHandlers() {
    // What the user does goes to the core.
    for (const form::Control& c : form::kControls) {
        if (c.kind == form::Kind::Button) {
            // Each button in the form's table runs its own command, which is copied into the
            // lambda when the connection is made.
            connect(control<QPushButton>(c.name), &QPushButton::clicked, this,
                    [this, command = c.command] { runCommand(command); });
        }
    }
    // clicked, not toggled: only a click applies the hint, while setChecked from code does not.
    connect(m_onTopCheck, &QCheckBox::clicked, this, &MainWindow::applyAlwaysOnTop);
    // textChanged fires on every change, the program's own setText included, so every value shown
    // in the boxes goes through coordinateChanged.
    connect(m_xBox, &QLineEdit::textChanged, this, [this] { coordinateChanged(m_xBox); });
    connect(m_yBox, &QLineEdit::textChanged, this, [this] { coordinateChanged(m_yBox); });
    connect(m_readerList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_readerList, m_readerMenu, p); });
    connect(m_editorList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_editorList, m_editorMenu, p); });
    connect(m_fileList, &ListBox::rightPressed, this,
            [this](const QPoint& p) { showListMenu(m_fileList, m_fileMenu, p); });
    connect(&m_editorList->lines(), &LineListModel::lineEdited, this,
            [this](int row, const QString& text) {
                // An in-place edit of the editor list goes to the core, which decides what becomes
                // of the row.
                m_core->editEditorLine(row, text.toStdU16String());
            });
    // A double-click or Enter on a file name.
    connect(m_fileList, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { m_core->loadScript(index.row()); });
    // The label follows every value change, whether the user or the program moved the slider.
    connect(m_pauseSlider, &QSlider::valueChanged, this, &MainWindow::refreshPauseLabel);
    // What the user sets is remembered; the slider's start at the remembered value is not a
    // choice. The position is the one the action leads to, before the value follows it.
    connect(m_pauseSlider, &QSlider::actionTriggered, this,
            [this] { m_core->settings().setPauseTenths(m_pauseSlider->sliderPosition()); });
}

void MainWindow::setTabOrderChain() {
    // Chains every control that takes focus in the table's order, so Tab follows the form and not
    // the creation order, which is reversed.
    QWidget* previous = nullptr;
    for (const form::Control& c : form::kControls) {
        if (!form::takesFocus(c.kind)) {
            continue;
        }
        QWidget* widget = control<QWidget>(c.name);
        if (previous != nullptr) {
            setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

void MainWindow::load() {
    // Runs once; later calls do nothing, so the skin and the core's load are never applied twice.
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
    // The window is centred and focused only on its first show; later shows keep it wherever the
    // user moved it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (const QScreen* s = screen()) {
            const QRect area = s->availableGeometry();
            // Example: an available area of 1920x1040 at 0,0 has the centre (959, 519), so an
            // 800x600 window is moved to (559, 219).
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        m_readerList->setFocus();
    }
    show();
    // Raising and activating bring the window to the front even when it was already visible.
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
    // CR LF pairs are first collapsed to LF so they are not doubled, then every LF becomes CR LF.
    // Example: "a\r\nb\nc" gives "a\r\nb\r\nc".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text.toStdU16String();
}

void MainWindow::coordinateChanged(QLineEdit* box) {
    if (!m_core->acceptCoordinate(box->text().toStdU16String())) {
        // A text the core refuses is replaced by 0.
        box->setText(QStringLiteral("0"));
    }
}

void MainWindow::refreshPauseLabel() {
    // The label is derived from the slider's current value, not from the stored settings.
    m_pauseLabel->setText(qt(AppCore::pauseText(m_pauseSlider->value())));
}

void MainWindow::showListMenu(ListBox* list, QMenu* menu, const QPoint& point) {
    // The point is in the list's coordinates, so it is mapped to the screen. exec blocks until the
    // menu closes, and the chosen item runs its command through the action.
    menu->exec(list->mapToGlobal(point));
}

void MainWindow::applyAlwaysOnTop() {
    const bool on = m_onTopCheck->isChecked();
    // Nothing is done when the hint already matches the box.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on) {
        return;
    }
    // XOR flips only the stay-on-top hint and keeps every other flag.
    const Qt::WindowFlags flags = windowFlags() ^ Qt::WindowStaysOnTopHint;
    // QWidget::setWindowFlags would destroy and re-create the native window, hidden and placed
    // anew. The shown window takes the hint itself (on X11 as _NET_WM_STATE_ABOVE through the
    // window manager) and keeps its place and size.
    if (QWindow* native = windowHandle()) {
        overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        // Before a native window exists, setWindowFlags has nothing to re-create.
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
            // Cancel falls through to the return below, which also answers any value outside the
            // three.
            break;
    }
    return Answer::Cancel;
}

std::optional<std::u16string> MainWindow::askText(std::u16string_view text,
                                                  std::u16string_view title,
                                                  std::u16string_view initial) {
    const std::optional<QString> answer = m_dialogs.askText(qt(text), qt(title), qt(initial));
    if (!answer) {
        // A cancelled prompt gives no text, which is different from an empty answer.
        return std::nullopt;
    }
    return answer->toStdU16String();
}

std::optional<fs::path> MainWindow::askSaveFileName(const fs::path& folder) {
    // The folder is shown through messages::pathText; a cancelled dialog gives nullopt.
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
    // An empty text hides the label, so nothing is shown while there is no text.
    m_runningLabel->setVisible(!text.empty());
}

void MainWindow::setCursorText(std::u16string_view text) {
    m_cursorLabel->setText(qt(text));
}

void MainWindow::setCountdownText(std::u16string_view text) {
    m_countdownLabel->setText(qt(text));
    // This works like the running label: an empty countdown hides it.
    m_countdownLabel->setVisible(!text.empty());
}

void MainWindow::showPickedPoint(Point point) {
    // Setting the boxes fires textChanged, so a picked point goes through coordinateChanged just
    // like typed text.
    m_xBox->setText(QString::number(point.x));
    m_yBox->setText(QString::number(point.y));
}

void MainWindow::appendRecordingText(std::u16string_view added) {
    // A cursor of its own on the document appends at the end without moving the box's cursor or
    // selection.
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
    // showNormal restores a minimized window; show alone would leave it minimized.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
}

bool MainWindow::isOwnWindowAt(Point point) const {
    const QPoint at(point.x, point.y);
    // Every visible top-level widget of the program counts, menus and dialogs included.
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
    // During a play, every key event to a filtered widget is swallowed, ShortcutOverride too, so
    // no shortcut or menu key fires.
    if (m_core->playing() && (type == QEvent::KeyPress || type == QEvent::KeyRelease ||
                              type == QEvent::ShortcutOverride)) {
        return true;
    }
    if (watched == m_keyTextBox && type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter in the key box inserts form::kKeyTextEnter instead of breaking the line.
            m_keyTextBox->insertPlainText(QString::fromUtf16(form::kKeyTextEnter));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // When the core refuses, the event is ignored and the window stays open. closed() is emitted
    // only after the base handler has accepted the close.
    if (!m_core->close()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    emit closed();
}

}  // namespace dolvane
