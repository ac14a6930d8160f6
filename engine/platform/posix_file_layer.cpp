// The file layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "file_layer.h"

namespace msg2mbx {

const char kSeparator = '/';
const char* const kStandardOutputName = "/dev/stdout";

std::string IoFailureText(int code) {
  switch (code) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(code);
  }
}

std::string SystemErrorText(int code) {
  char buffer[256];
  // The GNU form: the text may be a static one rather than the buffer.
  return ::strerror_r(code, buffer, sizeof buffer);
}

namespace {

// Whether the folder that `name` would be in is there: the name's part before its last
// separator, or the current directory.
bool FolderOfExists(const std::string& name) {
  const std::size_t separator = name.rfind('/');
  if (separator == std::string::npos) return true;
  const std::string folder = separator == 0 ? "/" : name.substr(0, separator);
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name whose folder is missing is refused as Windows refuses it (a path not found, not a file
// not found): with the text for a bad name, the system's code and words kept.
[[noreturn]] void FailCreate(int code, IoOperation operation, const std::string& name) {
  if (code == ENOENT && !FolderOfExists(name)) {
    throw IoFailure(code, IoFailureText(ENOTDIR), operation, name, SystemErrorText(code));
  }
  throw IoFailure::FromCode(code, operation, name);
}

// The system has no error code for an empty name; the failure is the one it gives for a name
// that denotes nothing, with the text for a bad name.
[[noreturn]] void FailEmptyName(IoOperation operation) {
  throw IoFailure(ENOENT, "Invalid filename", operation);
}

FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity identity;
  identity.valid = true;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  return identity;
}

std::string BaseName(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

int OpenRetrying(const char* name, int flags, mode_t mode, int folder = AT_FDCWD) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder part of a search pattern ("." when it has none).
std::string SearchFolder(const std::string& pattern) {
  const std::size_t slash = pattern.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : pattern.substr(0, slash);
}

// Only these failures mean that there is plainly nothing to list.
bool NothingToList(int code) { return code == ENOENT || code == ENOTDIR; }

// m_flags: a message file not yet known to be a regular file, and whether it has been read before;
// a mailbox that is no regular file (a pipe, say): there a short write is no full disk but a
// reader gone or a signal, so the rest is offered again until a failure shows, and nothing can be
// cut back.
constexpr std::uint8_t kTypeUnchecked = 1;
constexpr std::uint8_t kReadBefore = 2;
constexpr std::uint8_t kNotRegularFile = 4;
// A mailbox that is a descriptor the process was given, written where it stands: nothing of it
// is cut back, and its lock goes when the run ends, though the descriptor lives on in others.
constexpr std::uint8_t kInherited = 8;
// A mailbox whose file system reserves no room ahead: not asked again.
constexpr std::uint8_t kNoRoomAhead = 16;

// The descriptor that a name of the process's own descriptors denotes (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N...), or -1 for any other name.
int DescriptorOfName(const std::string& name) {
  static const char* const kStreams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (name == kStreams[fd]) return fd;
  }
  const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own}) {
    if (name.compare(0, folder.size(), folder) != 0 || name.size() == folder.size()) continue;
    const std::string digits = name.substr(folder.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
  }
  return -1;
}

}  // namespace

struct File::Native {
  // Checks that a message file's descriptor is a regular file, and raises the open's failure
  // when it is not.
  static void RequireRegularFile(File& file);
  // Opens a message file relative to the folder `folder` (AT_FDCWD: the current directory);
  // `path` is the name it carries.
  static File OpenMessageAt(int folder, const std::string& name, std::string path);
  // Whether the open message file is `other`, by its descriptor's device and inode; settles on
  // the way whether it is a regular file.
  static bool IsFile(File& file, const FileIdentity& other);
  // The mailbox written through a copy of the descriptor `fd` (its status flags `status`), as
  // it stands: not truncated, written where its offset stands or, in append mode, at the end.
  static File UseGivenDescriptor(int fd, int status, const std::string& name);
};

File File::Native::UseGivenDescriptor(int fd, int status, const std::string& name) {
  if ((status & O_ACCMODE) == O_RDONLY) {
    throw IoFailure::FromCode(EBADF, IoOperation::kCreateMailbox, name);
  }
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw IoFailure::FromCode(errno, IoOperation::kCreateMailbox, name);
  File file(copy, name, Role::kMailbox);
  file.m_flags |= kInherited;
  struct stat st;
  if (::fstat(copy, &st) != 0) file.Fail(IoOperation::kCreateMailbox, IoOperation::kCreateMailbox);
  if (!S_ISREG(st.st_mode)) {
    file.m_flags |= kNotRegularFile;
  } else if (::flock(copy, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    throw IoFailure(EWOULDBLOCK, "File in use", IoOperation::kCreateMailbox, name);
  }
  return file;
}

void IgnoreWriteSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
  });
}

File::File(std::intptr_t handle, std::string name, Role role)
    : m_handle(handle), m_name(std::move(name)), m_role(role) {}

File::~File() { Release(); }

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)),
      m_name(std::move(other.m_name)),
      m_role(other.m_role),
      m_flags(other.m_flags),
      m_position(other.m_position) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Release();
    m_handle = std::exchange(other.m_handle, -1);
    m_name = std::move(other.m_name);
    m_role = other.m_role;
    m_flags = other.m_flags;
    m_position = other.m_position;
  }
  return *this;
}

void File::Release() noexcept {
  if (m_handle >= 0) {
    if ((m_flags & kInherited) != 0) ::flock(m_handle, LOCK_UN);
    ::close(m_handle);
    m_handle = -1;
  }
}

bool File::IsOpen() const { return m_handle >= 0; }

void File::Fail(IoOperation mailboxOperation, IoOperation messageOperation) const {
  const int code = errno;
  throw IoFailure::FromCode(code, m_role == Role::kMailbox ? mailboxOperation : messageOperation,
                            m_name);
}

File File::CreateMailbox(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kCreateMailbox);
  IgnoreWriteSignals();
  // Opening such a name anew would give a file of its own, written from its start, in place of
  // what the descriptor is: where the shell's `>>` appends, or where its own lines stand.
  const int given = DescriptorOfName(name);
  if (given >= 0) {
    const int status = ::fcntl(given, F_GETFL);
    if (status >= 0) return Native::UseGivenDescriptor(given, status, name);
  }
  // Write-only: read and write access to a FIFO or pipe would make this process a reader of its
  // own bytes, so that a write never fails once the real reader has gone, and blocks once the
  // pipe is full; and a write-only file (mode 0200) can be written. An existing file is opened
  // without truncating, so that a file refused below keeps its bytes; only when there is none is
  // one created, exclusively, so that the read-only check spares a file this run made whatever
  // the umask gave it.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
  bool created = false;
  int fd = OpenRetrying(name.c_str(), flags, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = OpenRetrying(name.c_str(), flags | O_CREAT | O_EXCL, 0666);
    // A dangling link (O_EXCL refuses to follow it), or a file made meanwhile: new either way.
    if (fd < 0 && errno == EEXIST) fd = OpenRetrying(name.c_str(), flags | O_CREAT, 0666);
    created = fd >= 0;
  }
  if (fd < 0) FailCreate(errno, IoOperation::kCreateMailbox, name);
  File file(fd, name, Role::kMailbox);
  struct stat st;
  if (::fstat(fd, &st) != 0) file.Fail(IoOperation::kCreateMailbox, IoOperation::kCreateMailbox);
  if (!S_ISREG(st.st_mode)) {
    file.m_flags |= kNotRegularFile;
  } else {
    // An existing file without any write permission is read-only by its owner's intent; root
    // could write it anyway, so the bits are checked here as well.
    if (!created && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      throw IoFailure::FromCode(EACCES, IoOperation::kCreateMailbox, name);
    }
    // Another run writing into the same file would interleave its bytes with this one's, and its
    // truncation would leave a hole in them. A file system without flock gives no protection.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      throw IoFailure(EWOULDBLOCK, "File in use", IoOperation::kCreateMailbox, name);
    }
    // An empty file (one just created) is left alone: on ext4 a truncation to zero marks the
    // file as replaced, and closing it then writes all its data out at once.
    if (st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
      file.Fail(IoOperation::kCreateMailbox, IoOperation::kCreateMailbox);
    }
  }
  return file;
}

File File::OpenMessage(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOpenMessage);
  return Native::OpenMessageAt(AT_FDCWD, name, name);
}

File File::Native::OpenMessageAt(int folder, const std::string& name, std::string path) {
  // Read only. POSIX has no share mode that keeps other programs from writing the file while it
  // is read, so they still may. O_NONBLOCK keeps the open from waiting on a FIFO that replaced the
  // file after it was listed; it has no effect on a regular file.
  const int fd =
      OpenRetrying(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0, folder);
  if (fd < 0) throw IoFailure::FromCode(errno, IoOperation::kOpenMessage, path);
  File file(fd, std::move(path), Role::kMessage);
  // Anything but a regular file (a FIFO, a device or a folder that replaced the listed file) is
  // refused with the open's failure; see Read for when that is found out.
  file.m_flags = kTypeUnchecked;
  return file;
}

File File::OpenMailboxToRead(const std::string& name) { return OpenMessage(name); }

bool File::Native::IsFile(File& file, const FileIdentity& other) {
  struct stat st;
  if (::fstat(file.m_handle, &st) != 0) {
    file.Fail(IoOperation::kOpenMessage, IoOperation::kOpenMessage);
  }
  if (S_ISREG(st.st_mode)) file.m_flags &= ~kTypeUnchecked;
  return IdentityOfStat(st) == other;
}

void File::Native::RequireRegularFile(File& file) {
  file.m_flags &= ~kTypeUnchecked;
  struct stat st;
  if (::fstat(file.m_handle, &st) != 0) {
    file.Fail(IoOperation::kOpenMessage, IoOperation::kOpenMessage);
  }
  if (!S_ISREG(st.st_mode)) {
    file.m_flags |= kNotRegularFile;
    throw IoFailure::FromCode(S_ISDIR(st.st_mode) ? EISDIR : ENXIO, IoOperation::kOpenMessage,
                              file.m_name);
  }
}

std::size_t File::Read(char* buffer, std::size_t size) {
  // Whether a message file is a regular one is asked only when it matters: before any read but
  // the first, and when the first gives nothing or fails. Most message texts come whole with the
  // first read, so most files need no fstat (bench/README.md has its cost). Reading by position
  // makes that first read harmless too: a FIFO, pipe, socket or terminal that replaced the listed
  // file refuses it (ESPIPE) before giving a byte, a folder refuses any read, and the open did not
  // wait (O_NONBLOCK). What is left, a seekable device, gives one read's bytes before it is
  // refused, like a file whose later read fails.
  if ((m_flags & (kTypeUnchecked | kReadBefore)) == (kTypeUnchecked | kReadBefore)) {
    Native::RequireRegularFile(*this);
  }
  m_flags |= kReadBefore;
  for (;;) {
    const ssize_t n = ::pread(m_handle, buffer, size, static_cast<off_t>(m_position));
    if (n > 0) {
      m_position += static_cast<std::uint64_t>(n);
      return static_cast<std::size_t>(n);
    }
    if (n < 0 && errno == EINTR) continue;
    const int code = errno;
    if ((m_flags & kTypeUnchecked) != 0) Native::RequireRegularFile(*this);
    if (n == 0 || code == EPIPE) return 0;  // a broken pipe is the end of the bytes
    errno = code;
    Fail(IoOperation::kOther, IoOperation::kReadMessage);
  }
}

ByteSource* File::ReadableAhead() {
  // A message file is known to be regular once a read or an identity check has looked.
  const bool regular = m_handle >= 0 && m_role == Role::kMessage &&
                       (m_flags & (kTypeUnchecked | kNotRegularFile)) == 0;
  return regular ? this : nullptr;
}

std::size_t File::Write(const char* data, std::size_t size) {
  std::size_t done = 0;
  for (;;) {
    const ssize_t n = ::write(m_handle, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(IoOperation::kWriteMailbox, IoOperation::kOther);
    done += static_cast<std::size_t>(n);
    if (done == size || n == 0 || (m_flags & kNotRegularFile) == 0) return done;
  }
}

bool File::CutBack(std::uint64_t size) {
  if (m_handle < 0 || (m_flags & (kNotRegularFile | kInherited)) != 0) return false;
  return ::ftruncate(m_handle, static_cast<off_t>(size)) == 0;
}

bool File::Reserve(std::uint64_t offset, std::uint64_t end) {
#ifdef __linux__
  if (m_handle < 0 || end <= offset ||
      (m_flags & (kNotRegularFile | kInherited | kNoRoomAhead)) != 0) {
    return false;
  }
  // Room past the limit would only be refused at its write (SIGXFSZ ignored: EFBIG).
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && end > static_cast<std::uint64_t>(limit.rlim_cur)) {
    return false;
  }
  if (end > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  int result;
  do {
    result = ::fallocate(static_cast<int>(m_handle), FALLOC_FL_KEEP_SIZE,
                         static_cast<off_t>(offset), static_cast<off_t>(end - offset));
  } while (result != 0 && errno == EINTR);
  if (result == 0) return true;
  if (errno == EOPNOTSUPP || errno == ENOSYS || errno == ENODEV || errno == EINVAL) {
    m_flags |= kNoRoomAhead;
  }
  return false;
#else
  static_cast<void>(offset);
  static_cast<void>(end);
  return false;
#endif
}

void File::ReleaseReserved(std::uint64_t end) {
  // Blocks reserved past the end stay the file's until it is cut there (its size unchanged).
  if (m_handle < 0 || (m_flags & (kNotRegularFile | kInherited)) != 0) return;
  static_cast<void>(::ftruncate(static_cast<int>(m_handle), static_cast<off_t>(end)));
}

void File::Close() {
  if (m_handle < 0) return;
  const int fd = std::exchange(m_handle, -1);
  if ((m_flags & kInherited) != 0) ::flock(fd, LOCK_UN);
  // Linux releases the descriptor even when close reports EINTR; it must not be closed again.
  if (::close(fd) != 0 && errno != EINTR) {
    Fail(IoOperation::kCloseMailbox, IoOperation::kCloseMessage);
  }
}

FileIdentity File::Identity() const {
  struct stat st;
  if (m_handle < 0 || ::fstat(m_handle, &st) != 0) return {};
  FileIdentity identity = IdentityOfStat(st);
  identity.baseName = BaseName(m_name);
  return identity;
}

std::int64_t File::ModificationTime() const {
  struct stat st;
  if (m_handle < 0 || ::fstat(m_handle, &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtime);
}

std::uint64_t MailboxStartOffset(const std::string& name) {
  const int fd = DescriptorOfName(name);
  if (fd < 0) return 0;
  const int status = ::fcntl(fd, F_GETFL);
  struct stat st;
  if (status >= 0 && (status & O_APPEND) != 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    return static_cast<std::uint64_t>(st.st_size);
  }
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  return offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
}

FileIdentity IdentityOf(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return {};
  FileIdentity identity = IdentityOfStat(st);
  identity.baseName = BaseName(name);
  return identity;
}

FileStatus StatusOf(const std::string& name) {
  if (name.empty()) FailEmptyName(IoOperation::kOther);
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) throw IoFailure::FromCode(errno, IoOperation::kOther, name);
  FileStatus status;
  status.regular = S_ISREG(st.st_mode);
  if (status.regular) status.size = static_cast<std::uint64_t>(st.st_size);
  return status;
}

// Whether the open folder, whose listing has given no entry at all (not even "." and ".."), has
// been deleted: it has no link left. Both are asked, since a file system may count no links
// for a folder that lives.
bool Deleted(DIR* dir) {
  struct stat st;
  return ::fstat(::dirfd(dir), &st) == 0 && st.st_nlink == 0;
}

// Deleted for a folder just opened: its listing is looked at, then started again.
bool DeletedBeforeListing(DIR* dir) {
  if (!Deleted(dir)) return false;
  errno = 0;
  const bool empty = ::readdir(dir) == nullptr && errno == 0;
  ::rewinddir(dir);
  return empty;
}

struct DirSearch::Impl {
  DIR* dir = nullptr;
  bool ended = false;  // the listing has ended; the folder stays open for the opens
  MissingFolder missing = MissingFolder::kListsNothing;
  bool listedAny = false;  // the listing has given an entry, "." and ".." included
  std::string suffix;      // matched in any letter case
  bool wildcard = false;   // false: the whole name must match `suffix`
  FileIdentity exclude;
  std::string folder;  // as failures name it
  // The system's word on the names removed, renamed or made in the folder since WatchChanges
  // (inotify): -1 when there is none to go by.
  int watch = -1;
  int watched = -1;  // the folder's watch descriptor in `watch`
  std::unordered_set<std::string> touched;
  int dropped = -1;  // a watch whose folder is no longer watched, closed with the listing

  ~Impl() {
    if (dir != nullptr) ::closedir(dir);
    if (watch >= 0) ::close(watch);
    if (dropped >= 0) ::close(dropped);
  }
  // The close of a watch waits until the kernel has dropped what it watched, which it does after
  // a grace period (RCU: milliseconds). Removed now, it is mostly gone by the time of the close.
  void StopWatching() {
    ::inotify_rm_watch(watch, watched);
    dropped = watch;
    watch = -1;
    touched.clear();
  }
  bool Touched(const std::string& name);
  void End() { ended = true; }

  bool Matches(const char* name, std::size_t length) const {
    if (wildcard ? length < suffix.size() : length != suffix.size()) return false;
    return ::strncasecmp(name + length - suffix.size(), suffix.c_str(), suffix.size()) == 0;
  }

  // Whether a matching entry is a regular file (a link by what it points to) and not `exclude`.
  bool Takes(const dirent& entry) const {
    if (entry.d_type == DT_REG) {
      // The directory's inode number settles it for most entries without a stat; an entry named
      // like the mailbox gets one anyway, in case the number in the directory is not the file's.
      if (!exclude.valid) return true;
      if (static_cast<std::uint64_t>(entry.d_ino) != exclude.inode &&
          exclude.baseName != entry.d_name) {
        return true;
      }
    } else if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) {
      return false;  // folders, FIFOs, sockets and devices are never opened
    }
    struct stat st;
    if (::fstatat(::dirfd(dir), entry.d_name, &st, 0) != 0) return false;  // dangling or looping
    return S_ISREG(st.st_mode) && !(IdentityOfStat(st) == exclude);
  }
};

// The names of the events that have come, taken into `touched`; an event that says no name (the
// folder itself gone, the queue overflown) ends the watch, and from then on every name is looked
// at.
bool DirSearch::Impl::Touched(const std::string& name) {
  // Asking how many bytes of events wait is cheaper than a read that finds none.
  int waiting = 0;
  if (::ioctl(watch, FIONREAD, &waiting) == 0 && waiting == 0) return touched.count(name) != 0;
  // Events are whole in each read: a buffer of this size holds at least one.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) break;
      StopWatching();
      return true;
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A folder full of changes is looked at name by name rather than remembered.
      constexpr std::size_t kMostNames = 4096;
      if (event->len == 0 || (event->mask & IN_Q_OVERFLOW) != 0 || touched.size() >= kMostNames) {
        StopWatching();
        return true;
      }
      touched.insert(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return touched.count(name) != 0;
}

DirSearch::DirSearch(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing)
    : m_impl(std::make_unique<Impl>()) {
  const std::string folder = SearchFolder(pattern);
  const std::string namePattern = pattern.substr(pattern.rfind('/') + 1);
  m_impl->wildcard = !namePattern.empty() && namePattern.front() == '*';
  m_impl->suffix = m_impl->wildcard ? namePattern.substr(1) : namePattern;
  m_impl->exclude = exclude;
  m_impl->folder = folder;
  m_impl->missing = missing;
  m_impl->dir = ::opendir(folder.c_str());
  if (m_impl->dir == nullptr) {
    if (missing == MissingFolder::kFails || !NothingToList(errno)) {
      throw IoFailure::FromCode(errno, IoOperation::kListFolder, folder);
    }
  } else if (DeletedBeforeListing(m_impl->dir)) {
    m_impl->End();
    if (missing == MissingFolder::kFails) {
      throw IoFailure::FromCode(ENOENT, IoOperation::kListFolder, folder);
    }
  }
}

DirSearch::~DirSearch() = default;

void DirSearch::Exclude(const FileIdentity& file) { m_impl->exclude = file; }

bool DirSearch::Next(std::string& name) {
  Impl& impl = *m_impl;
  while (impl.dir != nullptr && !impl.ended) {
    errno = 0;
    const dirent* entry = ::readdir(impl.dir);
    if (entry == nullptr) {
      // The end, or a failure: a listing cut short must not pass for a whole one.
      int code = errno;
      // A folder deleted before it was listed lists as empty.
      if (code == 0 && impl.missing == MissingFolder::kFails && !impl.listedAny &&
          Deleted(impl.dir)) {
        code = ENOENT;
      }
      impl.End();
      if (code != 0) throw IoFailure::FromCode(code, IoOperation::kListFolder, impl.folder);
      break;
    }
    impl.listedAny = true;
    if (entry->d_name[0] == '.') continue;  // hidden
    const std::size_t length = std::strlen(entry->d_name);
    if (!impl.Matches(entry->d_name, length) || !impl.Takes(*entry)) continue;
    name.assign(entry->d_name, length);
    return true;
  }
  impl.End();
  return false;
}

File DirSearch::OpenListed(const std::string& name, const std::string& path) const {
  File file = File::Native::OpenMessageAt(::dirfd(m_impl->dir), name, path);
  if (m_impl->exclude.valid && File::Native::IsFile(file, m_impl->exclude)) return File();
  return file;
}

File DirSearch::OpenAhead(const std::string& name, const std::string& path, std::size_t readSize,
                          FileIdentity& identity, bool& outOfHandles) const {
  outOfHandles = false;
  const int fd = OpenRetrying(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0,
                              ::dirfd(m_impl->dir));
  if (fd < 0) {
    outOfHandles = IsOutOfHandles(errno);
    return {};
  }
  File file(fd, path, File::Role::kMessage);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  identity = IdentityOfStat(st);
  // The mailbox put in the entry's place: its turn leaves it out, as OpenListed does.
  if (identity == m_impl->exclude) return {};
  // Known to be a regular file now: its turn needs no check of the kind.
  file.m_flags = 0;
  // The kernel starts reading these pages now and does not wait for them.
  if (readSize > 0) ::posix_fadvise(fd, 0, static_cast<off_t>(readSize), POSIX_FADV_WILLNEED);
  return file;
}

namespace {

// File systems whose every change passes through this system's kernel, which then tells each one
// to a watch. On a network file system a change made elsewhere is never told.
bool ChangesAreAllTold(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // XFS
    case 0x9123683EUL:  // Btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // F2FS
      return true;
    default:
      return false;
  }
}

}  // namespace

void DirSearch::WatchChanges() {
  if (m_impl->dir == nullptr || m_impl->watch >= 0) return;
  const int dirFd = ::dirfd(m_impl->dir);
  struct statfs fs;
  if (::fstatfs(dirFd, &fs) != 0 || !ChangesAreAllTold(fs)) return;
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return;
  // The folder listed, by its descriptor, wherever it has been moved meanwhile.
  const std::string path = "/proc/self/fd/" + std::to_string(dirFd);
  const std::uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  const int watched = ::inotify_add_watch(watch, path.c_str(), events);
  if (watched < 0) {
    ::close(watch);
    return;
  }
  m_impl->watch = watch;
  m_impl->watched = watched;
}

void DirSearch::StopWatching() {
  if (m_impl->watch >= 0) m_impl->StopWatching();
}

bool DirSearch::StillDenotes(const std::string& name, const FileIdentity& identity) const {
  // Nothing has removed, renamed or made an entry of that name since the watch began, before the
  // file was opened ahead: the name denotes it still.
  if (m_impl->watch >= 0 && !m_impl->Touched(name)) return true;
  struct stat st;
  return ::fstatat(::dirfd(m_impl->dir), name.c_str(), &st, 0) == 0 &&
         IdentityOfStat(st) == identity;
}

bool IsOutOfHandles(int code) { return code == EMFILE || code == ENFILE; }

std::size_t FilesToHoldAhead() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return static_cast<std::size_t>(limit.rlim_cur / 4);
}

// Linux grows the table of descriptors in steps as they are opened, and in a process of several
// threads each step waits for a grace period of the kernel's (RCU: up to tens of milliseconds).
// A descriptor taken as far up as needed grows it once, now; the table never shrinks.
void MakeRoomForHandles(std::size_t count) {
  struct rlimit limit;
  if (count == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const int lowest = ::open("/", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (lowest < 0) return;
  const auto highest = static_cast<rlim_t>(lowest) + count;
  if (highest < limit.rlim_cur && highest <= static_cast<rlim_t>(std::numeric_limits<int>::max())) {
    const int far = ::fcntl(lowest, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (far >= 0) ::close(far);
  }
  ::close(lowest);
}

void RequireListableFolder(const std::string& pattern) {
  const std::string folder = SearchFolder(pattern);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) throw IoFailure::FromCode(errno, IoOperation::kListFolder, folder);
  ::closedir(dir);
}

std::string NameOfTypedText(const std::string& text) { return text; }

std::string CurrentDirectory() {
  std::vector<char> buffer(1024);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) throw IoFailure::FromCode(errno, IoOperation::kOther, {});
    buffer.resize(buffer.size() * 2);
  }
}

void ChangeDirectory(const std::string& path) {
  if (path.empty()) FailEmptyName(IoOperation::kChangeDirectory);
  if (::chdir(path.c_str()) != 0) {
    throw IoFailure::FromCode(errno, IoOperation::kChangeDirectory, path);
  }
}

}  // namespace msg2mbx
