#pragma once

// Where the folder chooser starts, by the text it is opened with: the same rules for every
// window, with the system's drives where it has them (Windows).

#include <functional>
#include <optional>
#include <string>

#include "io_failure.h"

namespace msg2mbx {

// Makes the folder the chooser starts at the current directory, by these rules, in order:
//  1. An empty text, or one whose full form begins with no drive (a network share), leaves the
//     current directory as it is.
//  2. On a system with drives, the text's drive is entered first (EnterDrive); a drive that
//     cannot be entered raises its IoFailure, the current directory as it was: the chooser does
//     not open then. A drive's root with its separator names the drive only, which ends here.
//  3. Then the named folder, when it can be entered; else, when the text's last part names an
//     existing file, that file's folder; else the current directory stays where it is now (on
//     a drive, at its current folder). Nothing of this step is reported.
// On a system without drives (POSIX) the rules begin with step 3.
void EnterStartFolder(const std::string& text);

// Makes the current folder of the drive `drive` ("C:") the current directory: the folder last
// current on it, else its root. Raises the IoFailure of a drive that cannot be entered (no such
// drive, a drive without its medium), the current directory as it was.
void EnterDrive(const std::string& drive);

// Runs `enter`, which moves the current directory, and returns the current directory it led to, as
// CurrentDirectory gives it: the folder the chooser shows next. A failure of `enter` is raised as
// it is; when the folder entered cannot be told, the current directory goes back to `back` (the
// folder shown) and that failure is raised.
std::string EnterAndTell(const std::function<void()>& enter, const std::string& back);

// What Form1's edit boxes hold at start: the current directory, and the mailbox Test.MBX in it,
// glued as the export glues (a leading root is kept). When the current directory cannot be read,
// the folder is empty, the mailbox the bare name, and `failure` tells why, to be reported once the
// window is up.
struct Form1Defaults {
  std::string folder;
  std::string mailbox;
  std::optional<IoFailure> failure;
};
Form1Defaults DefaultTexts();
// The same for a folder the window was started with (a file manager's "Open with"): the text as
// it was given, and the mailbox Test.MBX in it, glued alike.
Form1Defaults TextsForFolder(const std::string& folder);

// The drive a chooser's text is on, by its full form.
struct NamedDrive {
  enum class Kind {
    kNoDrives,  // the system has none: every text is on its one tree
    kNone,      // the full form begins with no drive (a network share, a device)
    kDrive,     // the full form begins with `drive`
  };
  Kind kind = Kind::kNoDrives;
  std::string drive;      // "C:", for kDrive
  std::string path;       // the name to enter: the text itself where there are no drives, else its
                          // full form
  bool rootOnly = false;  // the full form is the drive's root with its separator
};
// Raises the IoFailure of a text the system cannot take as a name.
NamedDrive DriveNamedBy(const std::string& text);

}  // namespace msg2mbx
