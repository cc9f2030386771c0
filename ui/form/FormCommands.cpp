/*
 * Turns a form command into one call on AppCore, and reads the text boxes a command needs through
 * textOf only at the moment that command runs. The move, colour-wait and picture-wait lines take
 * the current MouseX and MouseY texts, and the key line takes KeyText. Moving an editor line up or
 * down uses one core method, with a step of -1 or 1.
 */
#include "FormCommands.h"

#include "AppCore.h"

namespace dolvane::form {

void runCommand(AppCore& core, Command command,
                const std::function<std::u16string(const char* designName)>& textOf) {
    switch (command) {
        // None leaves the core untouched.
        case Command::None:
            break;
        case Command::RefreshScripts:
            core.refreshScripts();
            break;
        case Command::PlayFolder:
            core.playFolder();
            break;
        case Command::SaveEditor:
            core.saveEditor();
            break;
        case Command::ClearEditor:
            core.clearEditor();
            break;
        case Command::AddLeftClickLine:
            core.addLeftClickLine();
            break;
        case Command::AddRightClickLine:
            core.addRightClickLine();
            break;
        case Command::AddMoveLine:
            // Both texts are read at the moment the command runs, so the line uses what the boxes
            // hold then. They go to the core as raw UTF-16 text, unparsed.
            core.addMoveLine(textOf("MouseX"), textOf("MouseY"));
            break;
        case Command::AddKeyLine:
            core.addKeyLine(textOf("KeyText"));
            break;
        case Command::StartRecording:
            core.startRecording();
            break;
        case Command::StopRecording:
            core.stopRecording();
            break;
        case Command::PlayReader:
            core.playReader();
            break;
        case Command::DeleteReaderLine:
            core.deleteReaderLine();
            break;
        case Command::LoadEditorFileIntoReader:
            core.loadEditorFileIntoReader();
            break;
        case Command::ReadEditorFile:
            core.readEditorFile();
            break;
        case Command::DeleteEditorLine:
            core.deleteEditorLine();
            break;
        case Command::SaveEditorQuietly:
            core.saveEditorQuietly();
            break;
        case Command::AddColourWaitLine:
            // Colour and picture waits read the same two coordinate boxes as a move line.
            core.addColourWaitLine(textOf("MouseX"), textOf("MouseY"));
            break;
        case Command::AddPictureWaitLine:
            core.addPictureWaitLine(textOf("MouseX"), textOf("MouseY"));
            break;
        case Command::DeleteFileListEntry:
            core.deleteFileListEntry();
            break;
        case Command::MoveEditorLineUp:
            // Both directions share moveEditorLine: -1 here moves up, and 1 below moves down.
            core.moveEditorLine(-1);
            break;
        case Command::MoveEditorLineDown:
            core.moveEditorLine(1);
            break;
        case Command::SaveEditorAs:
            core.saveEditorAs();
            break;
        case Command::PickPoint:
            core.pickPoint();
            break;
    }
}

}  // namespace dolvane::form
