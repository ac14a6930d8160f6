// The chooser's drives on Windows: drive letters, each with a current folder of its own.

#include <windows.h>

#include <cwctype>

#include "file_layer.h"
#include "io_failure.h"
#include "start_folder.h"
#include "wide_text.h"

namespace msg2mbx {

void EnterDrive(const std::string& drive) {
  try {
    ChangeDirectory(drive);  // "D:" alone is the drive's current folder
  } catch (const IoFailure&) {
    // That folder may have gone; the drive's root tells whether the drive itself can be entered.
    ChangeDirectory(drive + '\\');
  }
}

NamedDrive DriveNamedBy(const std::string& text) {
  std::wstring wide;
  if (!Utf8ToWide(text, wide)) {
    throw IoFailure::FromCode(ERROR_NO_UNICODE_TRANSLATION, IoOperation::kChangeDirectory, text);
  }
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      throw IoFailure::FromCode(static_cast<int>(::GetLastError()), IoOperation::kChangeDirectory,
                                text);
    }
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  NamedDrive named;
  named.path = WideToUtf8(full);
  if (full.size() < 2 || full[1] != L':' || !std::iswalpha(full[0])) {
    named.kind = NamedDrive::Kind::kNone;
    return named;
  }
  named.kind = NamedDrive::Kind::kDrive;
  named.drive = named.path.substr(0, 2);
  named.rootOnly = full.size() == 3 && (full[2] == L'\\' || full[2] == L'/');
  return named;
}

}  // namespace msg2mbx
