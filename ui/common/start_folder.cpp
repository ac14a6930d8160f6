#include "start_folder.h"

#include "file_layer.h"
#include "form_layout.h"
#include "io_failure.h"
#include "path_glue.h"

namespace msg2mbx {
namespace {

bool IsSeparator(char c) { return c == kSeparator || c == '/'; }

// The folder holding the last part of `path` ("." for a bare name), with the root's separator
// kept: "/a" gives "/", "C:\a" gives "C:\".
std::string ParentFolder(const std::string& path) {
  const std::size_t cut = path.find_last_of(std::string{kSeparator, '/'});
  if (cut == std::string::npos) return ".";
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

}  // namespace

void EnterStartFolder(const std::string& text) {
  if (text.empty()) return;
  NamedDrive named;
  try {
    named = DriveNamedBy(text);
  } catch (const IoFailure&) {
    return;  // nothing the system can name: the chooser starts where it is
  }
  if (named.kind == NamedDrive::Kind::kNone) return;
  if (named.kind == NamedDrive::Kind::kDrive) {
    EnterDrive(named.drive);
    if (named.rootOnly) return;
  }
  try {
    ChangeDirectory(named.path);
    return;
  } catch (const IoFailure&) {
  }
  std::string file = named.path;
  while (file.size() > 1 && IsSeparator(file.back())) file.pop_back();
  try {
    if (StatusOf(file).regular) ChangeDirectory(ParentFolder(file));
  } catch (const IoFailure&) {
  }
}

std::string EnterAndTell(const std::function<void()>& enter, const std::string& back) {
  enter();
  try {
    return CurrentDirectory();
  } catch (const IoFailure&) {
    // Entered but cannot be told: back where it was, so that the current directory is still the
    // folder shown.
    try {
      ChangeDirectory(back);
    } catch (const IoFailure&) {
    }
    throw;
  }
}

Form1Defaults DefaultTexts() {
  std::string folder;
  try {
    folder = CurrentDirectory();
  } catch (const IoFailure& failure) {
    Form1Defaults defaults = TextsForFolder(folder);
    defaults.failure = failure;
    return defaults;
  }
  return TextsForFolder(folder);
}

Form1Defaults TextsForFolder(const std::string& folder) {
  Form1Defaults defaults;
  defaults.folder = folder;
  defaults.mailbox = GluePath(folder, layout::kDefaultMailboxName);
  return defaults;
}

}  // namespace msg2mbx
