/*
 * Lists one folder's entries on POSIX with opendir and readdir, leaving out "." and "..", and
 * sorts each into folder, file or other; a name beginning with a dot is marked hidden. A failure
 * to open or read the folder raises IoFailure.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "folder_listing.h"

namespace msg2mbx {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The type readdir reports is taken when it is definite; a link or an unknown type is resolved
// with fstatat, which follows links, so a link to a folder counts as a folder and a link that
// cannot be followed as other.
FolderEntry::Kind KindOf(int dirFd, const dirent& entry) {
  if (entry.d_type == DT_DIR) return FolderEntry::Kind::kFolder;
  if (entry.d_type == DT_REG) return FolderEntry::Kind::kFile;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return FolderEntry::Kind::kOther;
  struct stat st;
  if (::fstatat(dirFd, entry.d_name, &st, 0) != 0) return FolderEntry::Kind::kOther;
  if (S_ISDIR(st.st_mode)) return FolderEntry::Kind::kFolder;
  if (S_ISREG(st.st_mode)) return FolderEntry::Kind::kFile;
  return FolderEntry::Kind::kOther;
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) throw IoFailure::FromCode(errno, IoOperation::kOther, folder);
  std::vector<FolderEntry> entries;
  for (;;) {
    // readdir gives null both at the end and on a failure; errno, cleared before each call, tells
    // the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw IoFailure::FromCode(errno, IoOperation::kOther, folder);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.push_back({entry->d_name, KindOf(::dirfd(dir.get()), *entry), entry->d_name[0] == '.'});
  }
  return entries;
}

}  // namespace msg2mbx
