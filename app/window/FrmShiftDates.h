// The EXIF tab's way into the "Shift dates" dialog.
#pragma once

class QPushButton;
class TfrmMain;

// The "Shift dates…" button, wired to open the dialog for the window's
// chosen photos.
QPushButton* MakeShiftDatesButton(TfrmMain& window);
