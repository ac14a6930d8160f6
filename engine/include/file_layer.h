#pragma once

// The platform's file layer: the few file and directory operations the export needs. Every
// failure is raised as an IoFailure carrying the system's error code. One implementation per
// platform: posix_file_layer.cpp, and win32_file_layer.cpp on Windows. Names are UTF-8 texts on
// Windows too, where the layer hands them to the system's wide (UTF-16) functions.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "byte_stream.h"
#include "io_failure.h"

namespace msg2mbx {

// The folder separator of the system's paths: '/', or '\\' on Windows (where '/' works too).
extern const char kSeparator;
// A name of the process's standard output, which CreateMailbox takes as it stands:
// "/dev/stdout" on POSIX; empty on Windows, which has none.
extern const char* const kStandardOutputName;

// Tells whether two names denote the same file. `valid` is false when the file was not found.
struct FileIdentity {
  bool valid = false;
  std::uint64_t device = 0;  // Windows: the volume's serial number
  std::uint64_t inode = 0;   // Windows: the file index
  // The last part of the name the file was found by. Not compared: it lets a listing look
  // closely at an entry of that name even where the directory reports another number than the
  // file's own, as some layered file systems do.
  std::string baseName;
  bool operator==(const FileIdentity& other) const {
    return valid && other.valid && device == other.device && inode == other.inode;
  }
};

// An open file; closed when it goes out of scope (errors on that path are ignored: call Close to
// see them).
class File : public ByteSource, public ByteSink {
 public:
  File() = default;
  ~File() override;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Creates the mailbox afresh: an existing file is truncated. A directory, or an existing file
  // that is read-only, is refused before anything is truncated. On POSIX the mailbox is open for
  // writing only (a FIFO's open waits for its reader, as a shell's `>` does), a file is
  // read-only when its mode has no write bit at all (owner, group and others; root is refused
  // too), a file the call itself creates is written whatever the umask made its mode, and an
  // exclusive advisory lock (flock) is held on a regular file while it is open: one that another
  // run holds is refused with "File in use", untouched. A name of one of the process's own
  // descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N) is not opened anew: the
  // mailbox is that descriptor as it stands, written from where its offset stands (in append
  // mode at the end), never truncated nor cut back. On Windows the mailbox is open for
  // reading and writing, a hidden or system file is refused too, and other programs may read and
  // write the mailbox while it is open.
  static File CreateMailbox(const std::string& name);
  // Opens an existing message file for reading only. On Windows other programs may read it while
  // it is open, but not write it, and the last part of the name is taken exactly as listed
  // (trailing dots and blanks, device names such as "nul.msg" are the file's own). On POSIX
  // anything but a regular file (a FIFO, device or folder that replaced a listed file) is refused
  // with the open's failure (kOpenMessage), raised by Read: by the first read of a FIFO, pipe,
  // socket, terminal or folder, before any byte, and by the second read of a device.
  static File OpenMessage(const std::string& name);
  // Opens the mailbox `name` (a name as CreateMailbox takes it) again for reading only, shared
  // as a message file is.
  static File OpenMailboxToRead(const std::string& name);

  // Reads up to `size` bytes; 0 means the end of the bytes.
  std::size_t Read(char* buffer, std::size_t size) override;
  // The file itself, once it is known to be a regular file (on Windows: a disk file).
  ByteSource* ReadableAhead() override;
  // Offers `size` bytes in one write and returns how many the file accepted; fewer than `size` is
  // a short write. A write the system refuses raises the failure.
  std::size_t Write(const char* data, std::size_t size) override;
  // Cuts a mailbox that is a regular file (on Windows: a disk file) back to `size` bytes.
  bool CutBack(std::uint64_t size) override;
  // Reserves the room on disk for a mailbox that is a regular file the run created or emptied
  // (not a descriptor it was given), within the file-size limit, its size left as it is (Linux:
  // fallocate). Elsewhere, and on Windows, none: each write meets what room there is.
  bool Reserve(std::uint64_t offset, std::uint64_t end) override;
  void ReleaseReserved(std::uint64_t end) override;
  void Close();

  bool IsOpen() const;
  const std::string& Name() const { return m_name; }
  // The bytes Read has brought so far.
  std::uint64_t BytesRead() const { return m_position; }
  FileIdentity Identity() const;
  // The open file's last modification, in seconds since 1970 (UTC); 0 when the system cannot say.
  std::int64_t ModificationTime() const;

 private:
  enum class Role { kMailbox, kMessage };
  struct Native;  // the platform's helpers, defined by its file layer
  friend class DirSearch;
  File(std::intptr_t handle, std::string name, Role role);
  void Release() noexcept;
  [[noreturn]] void Fail(IoOperation mailboxOperation, IoOperation messageOperation) const;

  // The system's handle or descriptor, -1 when none, and state bits whose meaning is the
  // platform's file layer's: what a File holds lives in place, with nothing to allocate.
  std::intptr_t m_handle = -1;
  std::string m_name;
  Role m_role = Role::kMessage;
  std::uint8_t m_flags = 0;
  std::uint64_t m_position = 0;  // bytes read so far: where the next read starts, on POSIX
};

// Where CreateMailbox(name) would write its first byte now: 0 for a file it empties; for a name
// of one of the process's own descriptors, where its offset stands (its end in append mode), or
// 0 where it has none (a pipe).
std::uint64_t MailboxStartOffset(const std::string& name);

// The identity of the file a name denotes now (following links); invalid when there is none. On
// Windows a name of a device (NUL, \\.\pipe\...) is not looked at and gives none: a device
// is never a file in a folder, and a pipe's server may take only one connection.
FileIdentity IdentityOf(const std::string& name);

// What a name denotes now (following links), found without reading it.
struct FileStatus {
  bool regular = false;    // a regular file, not a folder, device, FIFO or pipe
  std::uint64_t size = 0;  // its size in bytes, for a regular file
};
// Raises the failure when the name denotes nothing. On Windows a device's name (NUL,
// \\.\pipe\...) is not looked at: no regular file.
FileStatus StatusOf(const std::string& name);

// What a listing makes of a folder that is not there to list.
enum class MissingFolder {
  // A folder that does not exist or is not a folder, or (POSIX) one that has been deleted (a
  // current directory removed) yields nothing.
  kListsNothing,
  // Such a folder raises the failure of opening its listing (kListFolder, naming the folder),
  // and so does (POSIX) one deleted after it was opened, before any entry was listed, when the
  // listing ends.
  kFails,
};

// Lists the message files that a search pattern (a folder, the separator, "*" and a suffix)
// matches: regular files whose name ends in the suffix in any letter case, hidden entries, folders
// and every other kind left out, in the order the file system gives them. The folder's listing is
// opened by the constructor and every entry comes from it, wherever the folder is moved meanwhile.
// On POSIX every failure to open or read the listing but that of a missing folder raises an
// IoFailure (kListFolder, naming the folder), on Windows it ends the listing.
// `exclude` (the mailbox) is never yielded. On Windows the match is the system's own (a short name
// counts too) and the entries left out are those marked hidden, system, volume label or directory;
// the name is the long name, and each entry's identity is compared with `exclude`.
class DirSearch {
 public:
  DirSearch(const std::string& pattern, const FileIdentity& exclude,
            MissingFolder missing = MissingFolder::kListsNothing);
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Makes `file` the one left out, from the next entry on: for a listing opened before the
  // mailbox was.
  void Exclude(const FileIdentity& file);
  // The next entry's name (without its folder); false when the listing has ended.
  bool Next(std::string& name);
  // Opens the entry `name` that Next has just yielded, as File::OpenMessage does. On POSIX it is
  // opened relative to the listed folder, so that a path too long for the system still opens
  // and a folder renamed during the listing is not exchanged for another; `path` (the folder
  // glued to the name) is the name the file and its failures carry. The file opened is compared
  // with `exclude` by the identity of the open descriptor or handle: when a link or a mount has
  // put the excluded file in the listed entry's place, the File returned is not open.
  File OpenListed(const std::string& name, const std::string& path) const;

  // Opens the entry `name` ahead of its turn, on a thread other than the one calling Next, and
  // tells the system that its first `readSize` bytes will soon be read (with 0, nothing). Raises
  // nothing: a file that cannot be opened, or is no regular file, gives a file that is not open
  // (OpenListed meets the failure at its turn), and `outOfHandles` tells that the process has no
  // handle to spare. `identity` is what StillDenotes compares. Where the platform keeps no file
  // open ahead (Windows: an open file could be neither written nor removed by others meanwhile), it
  // reads the bytes into the system's cache and returns a file that is not open.
  File OpenAhead(const std::string& name, const std::string& path, std::size_t readSize,
                 FileIdentity& identity, bool& outOfHandles) const;
  // Has the system tell, from now on, which entries of the folder are removed, renamed or made, so
  // that StillDenotes need not look again at a name nothing has touched. Call it before the first
  // OpenAhead. Where the system cannot tell (no watch to be had, a network file system, where
  // changes made on other machines go untold), StillDenotes looks at every name.
  void WatchChanges();
  // Has StillDenotes look at every name from now on, and the system drop the watch meanwhile: for
  // the last turns of a run, so that the listing's close need not wait for that. Calls after the
  // first do nothing.
  void StopWatching();
  // Whether `name` still denotes the file OpenAhead opened with that `identity`: false when the
  // entry was removed or replaced meanwhile, so that its turn opens what it is then. It and
  // StopWatching are called by one thread, which may be another than the one calling Next.
  bool StillDenotes(const std::string& name, const FileIdentity& identity) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Whether a failure's code says that the process has no file handle to spare ("Too many open
// files").
bool IsOutOfHandles(int code);
// How many files a run may hold open ahead of its turn: a small share of what the process may
// open, so that other files, and other threads, still find handles.
std::size_t FilesToHoldAhead();
// Makes room in the process's table of handles for `count` more than it holds now, where the
// system grows that table as handles are opened: call it before starting threads that open files.
void MakeRoomForHandles(std::size_t count);

// Raises the failure of opening the listing of a search pattern's folder (see DirSearch), that of
// a folder that does not exist or is not a folder included; returns when it can be listed.
void RequireListableFolder(const std::string& pattern);

// The name a typed text (a window's box, a command-line operand) stands for. On Windows, where no
// name can hold a double quote, one pair of them around the whole text (as Explorer's "Copy as
// path" gives a name) is taken off; on POSIX, where a name may hold them, the text is the name.
std::string NameOfTypedText(const std::string& text);

// The process's current directory as the system reports it.
std::string CurrentDirectory();
// Makes `path` the process's current directory. On Windows it also becomes its drive's current
// folder, as the C runtime's chdir keeps it: the drive's name alone ("D:") then leads back to it.
void ChangeDirectory(const std::string& path);

// Ignores the signals a write can raise, so that they show as the write's outcome instead of
// ending the process: a file-size limit (SIGXFSZ) as a short write, then a failed one, and a
// mailbox whose reader has gone (SIGPIPE, a pipe) as a failed write ("I/O error 32"). POSIX only.
void IgnoreWriteSignals();

}  // namespace msg2mbx
