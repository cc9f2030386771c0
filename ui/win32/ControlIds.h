#pragma once

// The control and menu command IDs of the native main window, each named after its design
// name (ui/DesignNames.h), so that GetDlgItem(window, List1) finds the reader list.

namespace dolvane::win32ui {

enum ControlId : int {
    List1 = 1001,
    List2,
    List3,
    List4,
    Script,
    Command1,
    Command2,
    Command3,
    Command4,
    Command5,
    Command6,
    Command7,
    Command8,
    Frame1,
    MouseX,
    MouseY,
    KeyText,
    Slider1,
    Label14,
    Label3,
    Label8,
    luzhiscript,
    tingzhi,
    Text1,
    Label15,
    LabelRunning,
    Check1,
    Label6,
    Line1,
    Label11,
    Label12,
    Label13,
    Label1,
    Label4,
    Label7,
    Label2,
    Label9,
    Label10,
    // Label5(0) … Label5(8): Label5_0 + index.
    Label5_0,
    Label5_8 = Label5_0 + 8,
    LabelCountdown,
};

// Menu items.
enum CommandId : int {
    mnurun = 2001,
    mnudel,
    mnurefresh,
    mnuread,
    mnudel2,
    mnusave,
    mnuclear,
    mnudel3,
    mnuwaitcolour,
    mnuwaitpicture,
    mnuprecise,
    mnuwindowpoints,
    mnuup,
    mnudown,
    mnusaveas,
    mnupick,
    // The choices of the settings submenus: the first ID plus the choice's place in its list
    // (the move modes All, Thin, Ends; PlaySettings::kSpeedChoices; kRepeatChoices).
    mnumoves_first = 2100,
    mnuspeed_first = 2200,
    mnurepeat_first = 2300,
};

}  // namespace dolvane::win32ui
