#pragma once

// One folder's entries by the bytes of their names, exactly as the system gives them: nothing is
// decoded, so a name that is not valid in any encoding is listed too. One implementation per
// platform: folder_listing_posix.cpp, folder_listing_win32.cpp.

#include <string>
#include <vector>

#include "io_failure.h"

namespace msg2mbx {

struct FolderEntry {
  enum class Kind { kFolder, kFile, kOther };
  std::string name;  // without its folder
  // What the entry is, links followed: a folder, a regular file, or anything else (a device, a
  // FIFO, a socket, a broken link).
  Kind kind = Kind::kOther;
  // Hidden from a plain listing: on POSIX a name starting with ".", on Windows the hidden or
  // system attribute.
  bool hidden = false;
};

// The entries of `folder`, "." and ".." left out, in the order the system gives them. A folder
// that cannot be listed raises the IoFailure of that.
std::vector<FolderEntry> ListFolder(const std::string& folder);

}  // namespace msg2mbx
