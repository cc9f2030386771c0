/*
 * Holds the window's behaviour with no window of its own. The constructor builds the plays, the
 * recording, the hotkeys, the cursor readout, the screen lines and the pick timer once, each bound
 * to placeholder views and lists, so front ends can attach and detach without rebuilding anything.
 * Each action then works on those lists through m_lists and reports through tell(), which shows a
 * message only when there is one. Session callbacks feed back into the title, the file list and
 * onPlayingChanged. load() must run once to list the folder and start the hotkeys and the readout,
 * and close() settles an unsaved recording before stopping everything.
 */
#include "AppCore.h"

#include <algorithm>

#include "AttachedFrontEnd.h"
#include "CursorReadout.h"
#include "Desktop.h"
#include "EventLoop.h"
#include "GbkCodec.h"
#include "Hotkeys.h"
#include "LineList.h"
#include "LineWriter.h"
#include "Messages.h"
#include "PlaySession.h"
#include "PlaySettings.h"
#include "RecordingFile.h"
#include "RecordingSession.h"
#include "ScreenLines.h"
#include "ScriptFiles.h"
#include "View.h"

namespace dolvane {

namespace fs = std::filesystem;
using namespace messages;

namespace {

// Counted in char16_t units: "1234" passes and "12345" is refused; the digits themselves are not
// checked here.
constexpr std::size_t kMaxCoordinateChars = 4;

// to_string gives only ASCII digits and a minus sign, so widening each char keeps the text, e.g.
// -12 becomes u"-12".
std::u16string number(long n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

// Members initialise in declaration order: m_view and the three AttachedLines are declared before
// m_parts and m_compiledReader, so *m_view and *m_reader already exist when they are bound.
// m_lists.reader is the compiling wrapper, not the bare reader.
AppCore::AppCore(Parts parts, fs::path programFolder)
    : m_view(std::make_unique<AttachedView>()),
      m_reader(std::make_unique<AttachedLines>()),
      m_files(std::make_unique<AttachedLines>()),
      m_editor(std::make_unique<AttachedLines>()),
      m_parts{parts.desktop, parts.capture,  parts.keys,   parts.loop,
              *m_view,       parts.settings, parts.pointer},
      m_programFolder(std::move(programFolder)),
      m_compiledReader(std::make_unique<CompilingLineList>(*m_reader)),
      m_lists{*m_compiledReader, *m_files, *m_editor} {
    // The store pointer may be null; the header says the settings are then not remembered.
    m_settings = std::make_unique<PlaySettings>(m_parts.settings);
    // The pause lambda reads m_pauseTenths on every call, so a slider attached later is seen. It
    // yields 0 while no front end or no slider is attached.
    m_plays = std::make_unique<PlaySession>(
        m_parts.desktop, m_parts.loop, m_parts.view,
        PlaySession::Sources{m_lists.reader, m_lists.files, scriptFolder(),
                             [this] { return m_pauseTenths ? m_pauseTenths() : 0; }});
    m_plays->setSettings(m_settings.get());
    m_recording = std::make_unique<RecordingSession>(m_parts.desktop, m_parts.capture, m_parts.loop,
                                                     m_parts.view, scriptFolder());
    // Each hotkey action calls one of the four on*Pressed handlers below.
    m_hotkeys = std::make_unique<Hotkeys>(
        m_parts.keys, m_parts.loop,
        Hotkeys::Actions{[this] { onPlayPressed(); }, [this] { onShowHidePressed(); },
                         [this] { onStopRecordingPressed(); }, [this] { onStopPlaysPressed(); }});
    // The user's Esc is seen between the lines of a play and in the pause between files, which
    // dispatch no events.
    m_plays->player().setStopCheck([this] {
        // The hotkeys are polled here because a play's lines dispatch no events that would deliver
        // key presses.
        m_hotkeys->checkKeys();
        if (onStopCheck) {
            onStopCheck();
        }
        // Always false: the lambda only gives the hotkeys and the front end a turn and does not
        // itself ask for a stop.
        return false;
    });
    m_cursorReadout = std::make_unique<CursorReadout>(
        m_parts.loop, m_parts.pointer, [this] { m_parts.view.setCursorText(cursorText()); });
    // No screen until setScreen() gives one.
    m_screenLines = std::make_unique<ScreenLines>(nullptr, scriptFolder());
    // Fires every 1000 ms once started; only pickPoint() starts it.
    m_pickTimer = m_parts.loop.createTimer("pickCountdown", 1000, [this] { onPickTick(); });
    // The readout is told first, then the title is recomputed from running(), then the front end
    // is told.
    m_plays->onRunningChanged = [this](bool running) {
        m_cursorReadout->setPlaying(running);
        updateTitle();
        if (onPlayingChanged) {
            onPlayingChanged(running);
        }
    };
    m_recording->onStateChanged = [this] { updateTitle(); };
    m_recording->onSaved = [this](const fs::path& file) { listSavedScript(file); };
}

// Defined here, where the types held by unique_ptr are complete.
AppCore::~AppCore() = default;

// Only the placeholders are repointed; the sessions keep the same objects they were built with, so
// nothing else needs rewiring.
void AppCore::attach(View& view, Lists lists, std::function<int()> pauseTenths) {
    m_view->attach(&view);
    m_reader->attach(&lists.reader);
    m_files->attach(&lists.files);
    m_editor->attach(&lists.editor);
    m_pauseTenths = std::move(pauseTenths);
}

void AppCore::detach() {
    // What would tell the front end something of its own accord stops; a play or recording
    // still under way ends with the core, as it ended with the window that used to own it.
    m_hotkeys->stop();
    m_cursorReadout->stop();
    // From here on, messages are dropped, questions answer Cancel and the lists read as empty.
    m_view->attach(nullptr);
    m_reader->attach(nullptr);
    m_files->attach(nullptr);
    m_editor->attach(nullptr);
    m_pauseTenths = nullptr;
}

RecordingSession& AppCore::consoleRecording(InputCapture& capture, const fs::path& folder) {
    // Replaces the window's recording session, which is destroyed. The callbacks set in the
    // constructor and any window targets given earlier are not carried over to the new session.
    m_recording =
        std::make_unique<RecordingSession>(m_parts.desktop, capture, m_parts.loop, m_parts.view,
                                           folder, RecordingSession::Mode::Console);
    return *m_recording;
}

// Derived from the program folder on every call.
fs::path AppCore::scriptFolder() const {
    return dolvane::scriptFolder(m_programFolder);
}

// Plays and the editor's colour and picture lines share one capture.
void AppCore::setScreen(ScreenCapture* screen) {
    m_plays->setScreen(screen);
    m_screenLines->setScreen(screen);
}

void AppCore::setWindowTargets(std::function<WindowTargets*()> source) {
    // The recorder gets a copy first, because the plays then take `source` by move.
    m_recording->recorder().setWindowTargets(source);
    m_plays->setWindowTargets(std::move(source));
}

ScriptPlayer& AppCore::player() {
    return m_plays->player();
}

Recorder& AppCore::recorder() {
    return m_recording->recorder();
}

bool AppCore::playing() const {
    return m_plays->running();
}

void AppCore::load() {
    // A second call does nothing, so the hotkeys and the readout are started only once.
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    const fs::path folder = scriptFolder();
    const FolderResult listed = listScriptFolder(folder, m_lists.files);
    tell(folderListingReport(listed, folder));
    tellUnsavedRecordings();
    // With files listed, row 0 is loaded. Otherwise the reader is emptied, and the warning comes
    // only when the listing worked, since a failed listing was already reported above.
    if (m_lists.files.count() > 0) {
        loadScript(0);
    } else {
        m_lists.reader.clear();
        if (listed.ok) {
            tell(Message{std::u16string(kNoScriptWarning), std::u16string(kWarningTitle)});
        }
    }
    // Started even when no script was found.
    m_hotkeys->start();
    m_cursorReadout->start();
}

// ---- Script reader, folder play, editor file ----------------------------------------------

void AppCore::refreshScripts() {
    // The first row is selected only when files are listed and the refresh did not fail on a file;
    // -1 clears the selection.
    const RefreshResult result =
        refreshScriptFolder(m_programFolder, m_lists.files, m_lists.reader);
    const bool firstLoaded =
        m_lists.files.count() > 0 && result.status != RefreshResult::Status::FileError;
    m_parts.view.selectFileRow(firstLoaded ? 0 : -1);
    tell(refreshReport(result, scriptFolder()));
    tellUnsavedRecordings();
}

void AppCore::listSavedScript(const fs::path& file) {
    std::error_code error;
    // A file outside the script folder, or a failed comparison (error set, result false), is left
    // unlisted.
    if (!fs::equivalent(file.parent_path(), scriptFolder(), error)) {
        return;
    }
    // Named as the folder's listing names it.
    const std::u16string name = fromUtf8(file.filename().string());
    // Already listed under that name: nothing to do.
    for (int i = 0; i < m_lists.files.count(); ++i) {
        if (m_lists.files.item(i) == name) {
            return;
        }
    }
    // Listed again, so the new name stands where 刷新按键脚本 would put it; the reader keeps
    // its file, and the list keeps that file marked.
    const int selected = m_lists.files.selectedIndex();
    const std::u16string shown = selected >= 0 ? m_lists.files.item(selected) : std::u16string();
    m_lists.files.clear();
    listScriptFolder(scriptFolder(), m_lists.files);
    int row = -1;
    // With nothing selected, `shown` is empty and row stays -1; if the name occurs more than once,
    // the last match wins.
    for (int i = 0; i < m_lists.files.count() && !shown.empty(); ++i) {
        if (m_lists.files.item(i) == shown) {
            row = i;
        }
    }
    m_parts.view.selectFileRow(row);
}

void AppCore::tellUnsavedRecordings() {
    std::vector<fs::path> fresh;
    for (const fs::path& file : RecordingFile::unsavedIn(scriptFolder())) {
        // insert().second is true only the first time a path is seen, so each unsaved file is
        // reported once for the core's lifetime.
        if (m_toldUnsaved.insert(file).second) {
            fresh.push_back(file);
        }
    }
    tell(unsavedRecordings(fresh));
}

void AppCore::loadScript(int fileIndex) {
    // An empty name, as AttachedLines gives with no front end attached, leaves the reader as it
    // is.
    const std::u16string name = m_lists.files.item(fileIndex);
    if (name.empty()) {
        return;
    }
    // Cleared first, so the new script's lines are never appended to the old ones.
    m_lists.reader.clear();
    const fs::path file = scriptFolder() / fs::path(name);
    const LoadResult result = loadScriptFile(file, m_lists.reader);
    // The row is marked only on success; a failed load clears the selection.
    m_parts.view.selectFileRow(result.ok() ? fileIndex : -1);
    tell(loadReport(result, file));
}

void AppCore::playFolder() {
    m_plays->queueFolderPlay();
}

void AppCore::playReader() {
    m_plays->queueReaderPlay();
}

void AppCore::saveEditor() {
    saveEditorFile(true);
}

void AppCore::saveEditorQuietly() {
    saveEditorFile(false);
}

// `strict` is passed on to saveReport and shapes only the report, not the save.
void AppCore::saveEditorFile(bool strict) {
    // The editor starts empty: a save then would wipe out the file unasked.
    if (m_lists.editor.count() == 0) {
        std::error_code error;
        // If the size cannot be read (e.g. there is no file yet), the save goes ahead. An existing
        // empty file is overwritten without asking.
        const auto size = std::filesystem::file_size(editorScriptFile(m_programFolder), error);
        if (!error && size > 0 &&
            m_parts.view.ask(kEmptyEditorQuestion, kWarningTitle) != View::Answer::Yes) {
            return;
        }
    }
    const SaveResult result = saveEditorScript(m_programFolder, m_lists.editor);
    tell(saveReport(result, editorScriptFile(m_programFolder), strict));
    // Characters that could not be written are reported only after a successful save.
    if (result.ok) {
        tell(unmappableReport(result.unmappable));
    }
}

void AppCore::readEditorFile() {
    readEditorFileInto(m_lists.editor);
}

void AppCore::loadEditorFileIntoReader() {
    // The editor's file is none of the folder's.
    m_parts.view.selectFileRow(-1);
    readEditorFileInto(m_lists.reader);
}

void AppCore::readEditorFileInto(LineList& list) {
    const LoadResult result = loadEditorScript(m_programFolder, list);
    // A missing editor file gets the same warning as an empty folder, not loadReport's text.
    if (result.status == LoadResult::Status::Missing) {
        tell(Message{std::u16string(kNoScriptWarning), std::u16string(kWarningTitle)});
    } else {
        tell(loadReport(result, editorScriptFile(m_programFolder)));
    }
}

void AppCore::tell(const std::optional<Message>& message) {
    // nullopt means there is nothing to say.
    if (message) {
        m_parts.view.showMessage(*message);
    }
}

void AppCore::deleteReaderLine() {
    m_lists.reader.removeAt(m_lists.reader.selectedIndex());
}

void AppCore::deleteFileListEntry() {
    m_lists.files.removeAt(m_lists.files.selectedIndex());
}

// ---- Hand editor ------------------------------------------------------------------------

void AppCore::clearEditor() {
    m_lists.editor.clear();
}

void AppCore::addLeftClickLine() {
    m_lists.editor.add(clickLine(MouseButton::Left, Colon::Wide));
}

void AppCore::addRightClickLine() {
    m_lists.editor.add(clickLine(MouseButton::Right, Colon::Wide));
}

void AppCore::addMoveLine(std::u16string_view x, std::u16string_view y) {
    m_lists.editor.add(positionLine(x, y));
}

void AppCore::addKeyLine(std::u16string_view text) {
    // An empty key box adds nothing and tells the user to type keys.
    if (text.empty()) {
        m_parts.view.showMessage({std::u16string(kEnterKeys), std::u16string(kNoticeTitle)});
        return;
    }
    m_lists.editor.add(keysLine(text, Colon::Wide));
}

void AppCore::deleteEditorLine() {
    m_lists.editor.removeAt(m_lists.editor.selectedIndex());
}

void AppCore::addColourWaitLine(std::u16string_view x, std::u16string_view y) {
    const ScreenLines::Made made = m_screenLines->colourWait(x, y);
    // A line is added only when one was made; any problem is told either way, even alongside a
    // line.
    if (made.line) {
        m_lists.editor.add(*made.line);
    }
    tell(made.problem);
}

void AppCore::addPictureWaitLine(std::u16string_view x, std::u16string_view y) {
    const auto size =
        m_parts.view.askText(kPictureSizeQuestion, kPictureSizeTitle, kDefaultPictureSize);
    // A cancelled size question, or no view attached, adds nothing.
    if (!size) {
        return;
    }
    const ScreenLines::Made made = m_screenLines->pictureWait(x, y, *size);
    if (made.line) {
        m_lists.editor.add(*made.line);
    }
    tell(made.problem);
}

void AppCore::editEditorLine(int index, std::u16string_view text) {
    m_lists.editor.replaceAt(index, text);
}

void AppCore::moveEditorLine(int by) {
    // E.g. row 2 selected and by = -1: row 2 gets row 1's text, row 1 gets the saved text, and row
    // 1 is selected. With nothing selected (-1), or a move past either end, nothing changes.
    const int from = m_lists.editor.selectedIndex();
    const int to = from + by;
    if (from < 0 || to < 0 || to >= m_lists.editor.count()) {
        return;
    }
    const std::u16string moved = m_lists.editor.item(from);
    m_lists.editor.replaceAt(from, m_lists.editor.item(to));
    m_lists.editor.replaceAt(to, moved);
    m_lists.editor.select(to);
}

void AppCore::saveEditorAs() {
    const auto answer = m_parts.view.askText(kSaveAsQuestion, kSaveAsTitle, u"");
    // Cancelled, or no view attached: nothing is saved.
    if (!answer) {
        return;
    }
    // Blanks around a typed name are slips of the hand.
    std::u16string name = *answer;
    // Space, tab and the ideographic space U+3000 are trimmed at both ends, e.g. u"  demo\t"
    // becomes u"demo".
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\u3000'; };
    while (!name.empty() && blank(name.back())) {
        name.pop_back();
    }
    // find_if_not finds the first non-blank character, and everything before it is erased; an
    // all-blank name is already empty from the loop above.
    name.erase(0, std::find_if_not(name.begin(), name.end(), blank) - name.begin());
    if (const auto problem = badScriptName(name)) {
        tell(Message{*problem, std::u16string(kWarningTitle)});
        return;
    }
    // The extension is added only when the name has no dot: "demo" becomes "demo.jb", while
    // "demo.txt" is kept as typed.
    if (name.find(u'.') == std::u16string::npos) {
        name += u".jb";
    }
    const fs::path file = scriptFolder() / fs::path(name);
    std::error_code error;
    // Only an existing regular file prompts, and any answer but Yes keeps it.
    if (fs::is_regular_file(file, error) &&
        m_parts.view.ask(overwriteScriptQuestion(name), kSaveAsTitle) != View::Answer::Yes) {
        return;
    }
    // The error_code overload does not throw; a folder that cannot be made shows up in
    // writeScriptFile's result.
    fs::create_directories(scriptFolder(), error);
    std::vector<std::u16string> lines;
    lines.reserve(static_cast<std::size_t>(m_lists.editor.count()));
    for (int i = 0; i < m_lists.editor.count(); ++i) {
        lines.push_back(m_lists.editor.item(i));
    }
    const SaveResult result = writeScriptFile(file, lines);
    tell(saveReport(result, file, true));
    if (result.ok) {
        tell(unmappableReport(result.unmappable));
        // Relisting puts the new name in the file list at once.
        listSavedScript(file);
    }
}

void AppCore::pickPoint() {
    // Reset before restarting, so a second request counts from kPickSeconds again.
    m_pickSecondsLeft = kPickSeconds;
    m_parts.view.setCountdownText(pickCountdownText(m_pickSecondsLeft));
    // Started afresh: a running timer would keep its countdown.
    m_pickTimer->stop();
    m_pickTimer->start();
}

void AppCore::onPickTick() {
    // With kPickSeconds = 3, "3" is shown at the start, ticks one and two show 2 and 1, and the
    // third tick reaches 0. The point is therefore read about three seconds after the request.
    if (--m_pickSecondsLeft > 0) {
        m_parts.view.setCountdownText(pickCountdownText(m_pickSecondsLeft));
        return;
    }
    m_pickTimer->stop();
    // The countdown text is cleared before reading the pointer, so it disappears whether or not
    // the read works.
    m_parts.view.setCountdownText({});
    const std::optional<Point> point =
        m_parts.desktop.pointerReadable() ? m_parts.desktop.pointerPosition() : std::nullopt;
    if (!point) {
        tell(Message{std::u16string(kPointerUnreadable), std::u16string(kNoticeTitle)});
        return;
    }
    m_parts.view.showPickedPoint(*point);
}

bool AppCore::acceptCoordinate(std::u16string_view text) {
    if (text.size() <= kMaxCoordinateChars) {
        return true;
    }
    m_parts.view.showMessage({std::u16string(kBadCoordinate), std::u16string(kAppTitle)});
    return false;
}

// Tenths split into whole and decimal parts: 25 gives "2.5", 30 gives "3" and 0 gives "0".
std::u16string AppCore::pauseText(int tenths) {
    const std::u16string seconds =
        tenths % 10 == 0 ? number(tenths / 10) : number(tenths / 10) + u'.' + number(tenths % 10);
    return seconds + u"秒";
}

std::u16string AppCore::cursorText() {
    if (!m_parts.desktop.pointerReadable()) {
        return std::u16string(kPointerUnreadable);
    }
    // If the desktop reports the pointer readable but gives no position, 0,0 is shown.
    const Point point = m_parts.desktop.pointerPosition().value_or(Point{0, 0});
    return u"X: " + number(point.x) + u"  Y: " + number(point.y);
}

// ---- Recording --------------------------------------------------------------------------

void AppCore::startRecording() {
    // The view hides only when the recording really started.
    if (m_recording->startRecording(m_settings->recording())) {
        m_parts.view.setShown(false);
    }
}

void AppCore::stopRecording() {
    m_recording->stopAndSave();
}

bool AppCore::saveRecordingToRescueFile() {
    return m_recording->saveToRescueFile();
}

// ---- Hotkeys and the title ----------------------------------------------------------------

void AppCore::onPlayPressed() {
    m_plays->queueReaderPlay();
}

void AppCore::onShowHidePressed() {
    // Hotkeys are also taken between the lines of a play: the window changes once that line
    // is done.
    m_parts.loop.post([this] { m_parts.view.setShown(!m_parts.view.isShown()); });
}

void AppCore::onStopRecordingPressed() {
    // The window comes back first, then the stop and save is queued rather than done inside the
    // hotkey call.
    m_parts.view.restore();
    m_recording->queueStopAndSave();
}

void AppCore::onStopPlaysPressed() {
    m_plays->stopAll();
}

void AppCore::updateTitle() {
    // A running play outranks an unsaved recording for the title.
    if (m_plays->running()) {
        m_parts.view.setTitle(kRunningTitle);
    } else if (m_recording->hasUnsavedRecording()) {
        m_parts.view.setTitle(kUnsavedTitle);
    } else {
        m_parts.view.setTitle(kAppTitle);
    }
}

bool AppCore::settleUnsavedRecording() {
    if (!m_recording->hasUnsavedRecording()) {
        return true;
    }
    // No lets the window close and leave the recording unsaved, while Cancel keeps the window.
    // With no view attached, ask() answers Cancel.
    switch (m_parts.view.ask(kSaveRecordingQuestion, kAppTitle)) {
        case View::Answer::Yes:
            m_recording->stopAndSave();
            // A cancelled or failed save keeps the recording, and the window with it.
            return !m_recording->hasUnsavedRecording();
        case View::Answer::No:
            return true;
        case View::Answer::Cancel:
            return false;
    }
    // Reached only for an answer outside the three cases; it keeps the window.
    return false;
}

bool AppCore::close() {
    if (!settleUnsavedRecording()) {
        return false;
    }
    // Plays and a recording end with the window: nothing stays pressed, no capture stays in.
    m_plays->shutDown();
    m_recording->shutDown();
    m_hotkeys->stop();
    m_cursorReadout->stop();
    m_pickTimer->stop();
    m_parts.desktop.releaseAll();
    return true;
}

}  // namespace dolvane
