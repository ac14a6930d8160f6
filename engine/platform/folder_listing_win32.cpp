/*
 * Lists one folder's entries on Windows with FindFirstFileW and FindNextFileW on the pattern
 * "folder\*", turning the UTF-8 pattern to wide text and each name back; every entry is a folder
 * or a file, and one with the hidden or system attribute is marked hidden.
 */
#include <windows.h>

#include <memory>
#include <utility>

#include "folder_listing.h"
#include "wide_text.h"

namespace msg2mbx {

namespace {

struct SearchCloser {
  void operator()(HANDLE search) const { ::FindClose(search); }
};
using Search = std::unique_ptr<std::remove_pointer_t<HANDLE>, SearchCloser>;

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  // A backslash is added only where the folder does not already end in a separator or a drive
  // colon: "C:" gives "C:*" and "" gives "*".
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/' &&
      pattern.back() != ':') {
    pattern += '\\';
  }
  pattern += '*';
  std::wstring widePattern;
  if (!Utf8ToWide(pattern, widePattern)) {
    throw IoFailure::FromCode(ERROR_NO_UNICODE_TRANSLATION, IoOperation::kOther, folder);
  }
  WIN32_FIND_DATAW data;
  const HANDLE first = ::FindFirstFileW(widePattern.c_str(), &data);
  std::vector<FolderEntry> entries;
  if (first == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A pattern that matches nothing yields an empty list rather than a failure.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) return entries;
    throw IoFailure::FromCode(static_cast<int>(code), IoOperation::kOther, folder);
  }
  const Search search(first);
  do {
    const std::wstring_view name = data.cFileName;
    // In a do-while, continue goes to the condition, so FindNextFileW still runs for the skipped
    // name.
    if (name == L"." || name == L"..") continue;
    const DWORD attributes = data.dwFileAttributes;
    FolderEntry entry;
    entry.name = WideToUtf8(name);
    entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FolderEntry::Kind::kFolder
                                                              : FolderEntry::Kind::kFile;
    entry.hidden = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search.get(), &data));
  // The loop ends on the first failing FindNextFileW; only ERROR_NO_MORE_FILES means the listing
  // is complete.
  const DWORD code = ::GetLastError();
  if (code != ERROR_NO_MORE_FILES) {
    throw IoFailure::FromCode(static_cast<int>(code), IoOperation::kOther, folder);
  }
  return entries;
}

}  // namespace msg2mbx
