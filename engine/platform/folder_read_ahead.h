#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "file_layer.h"

namespace msg2mbx {

// For tests: every read-ahead started from now on acts as on a store that is not in the cache
// (each of its threads lists and opens from the start), or, with false, as usual again.
void ReadAheadAsIfFromTheDisk(bool fromTheDisk);

// The listing of a message folder, run ahead of the export on threads of its own: while one file
// is exported, the next ones are listed, opened and being read into the system's cache, so that
// a store that is not in the cache is read at the disk's pace rather than one request at a time.
// What the caller sees is what DirSearch and OpenListed give one file at a time: the same names in
// the same order, each failure at its own file's turn. A file opened ahead is used at its turn only
// when its name still denotes it; otherwise (removed, replaced, refused ahead, not opened for
// want of handles) the turn opens it as OpenListed does, failures and all.
class FolderReadAhead {
 public:
  // The files held open ahead at most; fewer where the process may open few (FilesToHoldAhead).
  static constexpr std::size_t kDefaultDepth = 256;

  // Opens the listing of `pattern` as DirSearch does (a failure to open it is raised here).
  // `prefix` glued to a name is its path; `readSize` is what each file's first read takes. The
  // threads start with the first Next. With `depth` 0, or where no thread can be started, nothing
  // is done ahead.
  FolderReadAhead(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing,
                  std::string prefix, std::size_t readSize, std::size_t depth = kDefaultDepth);
  // Stops the thread; every file opened ahead is closed.
  ~FolderReadAhead();
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // As DirSearch::Exclude; call it before the first Next.
  void Exclude(const FileIdentity& file);
  // The next entry's name, as DirSearch::Next gives it; a failure of the listing is raised in the
  // call that would have yielded the entry it kept back.
  bool Next(std::string& name);
  // Opens the entry Next yielded last, as DirSearch::OpenListed does. When the process has no
  // handle to spare, the files held ahead are closed, nothing more is held, and the open is tried
  // once more.
  File Open(const std::string& name, const std::string& path);
  // Takes back a file Open gave, once the caller is done with it, and closes it. On POSIX a
  // thread of the read-ahead's closes it, off the caller's path, and a failure is not told (a
  // file only read has nothing to lose in its close); elsewhere it is closed at once, as
  // File::Close does.
  void Done(File file);

 private:
  struct Impl;  // the platform's: folder_read_ahead_posix.cpp, folder_read_ahead_win32.cpp
  std::unique_ptr<Impl> m_impl;
};

}  // namespace msg2mbx
