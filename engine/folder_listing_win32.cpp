/*
 * Lists one folder's entries through the Win32 find calls, turning each into a FolderEntry that
 * records its name, whether it is a folder, and whether it is hidden or a system entry.
 */
#include <windows.h>

#include <utility>

#include "folder_listing.h"

namespace msg2mbx {

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::string pattern = folder;
  // An empty folder text gives "*", the current folder. Text that already ends in a separator or a
  // drive colon, as "C:", takes the wildcard without an added backslash.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  WIN32_FIND_DATAA data;
  HANDLE search = ::FindFirstFileA(pattern.c_str(), &data);
  std::vector<FolderEntry> entries;
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return entries;
    throw IoFailure::FromCode(static_cast<int>(code), IoOperation::kOther, folder);
  }
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const DWORD attributes = data.dwFileAttributes;
    FolderEntry entry;
    entry.name = name;
    entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Kind::kFolder
                                                              : FolderEntry::Kind::kFile;
    entry.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries.push_back(std::move(entry));
  } while (::FindNextFileA(search, &data));
  // The error code is read before FindClose, which may overwrite it. Any stop other than the end
  // of the listing raises.
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    throw IoFailure::FromCode(static_cast<int>(code), IoOperation::kOther, folder);
  }
  return entries;
}

}  // namespace msg2mbx
