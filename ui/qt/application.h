#pragma once

#include <QString>

namespace msg2mbx {

// The application's title: the caption of the default error report.
QString ApplicationTitle();

// The version shown in the window's caption, "0.1".
QString ApplicationVersion();

// Sets up the application object: its name (which the desktop file matches), version and icon.
// Needs the application object.
void SetUpApplication();

}  // namespace msg2mbx
