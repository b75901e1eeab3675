// Helpers for tests that drive the real main window on the offscreen platform.
#pragma once

#include <QStringList>
#include <memory>

#include "support/PhotoFixtures.h"
#include "support/TestApp.h"

class TfrmMain;

namespace testsupport {

// Removes the option file, so the next window starts as on a first run.
void ResetOptions();

// A window opened as the program opens it: constructed with the arguments,
// shown, and its first paint (which loads the file list) done.
std::unique_ptr<TfrmMain> OpenWindow(const QStringList& arguments = {});

}  // namespace testsupport
