// The read-ahead on POSIX systems: a thread lists the folder, opens the next files and has the
// kernel read their first pages (posix_fadvise), while the caller exports the files before them.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "folder_read_ahead.h"

namespace msg2mbx {

struct FolderReadAhead::Impl {
  Impl(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing,
       std::string prefix, std::size_t readSize, std::size_t depth);
  void Start();
  ~Impl();
  void Run();
  bool Next(std::string& name);
  File Open(const std::string& name, const std::string& path);
  bool ReleaseHeld();

  struct Entry {
    std::string name;
    File file;  // opened ahead, or not open
    FileIdentity identity;
  };

  DirSearch m_search;
  std::string m_prefix;
  std::size_t m_readSize;
  std::size_t m_depth;                       // entries listed ahead at most
  static constexpr std::size_t kBatch = 16;  // entries handed over at once at most

  std::mutex m_mutex;
  std::condition_variable m_room;   // the thread waits for room ahead
  std::condition_variable m_ready;  // the caller waits for an entry, or for an open to end
  std::deque<Entry> m_entries;      // listed, not yet taken
  std::size_t m_holdLimit = 0;      // files held open ahead at most
  std::size_t m_held = 0;
  bool m_opening = false;  // the thread is opening a file not yet among the entries
  bool m_listed = false;   // the listing has ended (m_failure: by a failure)
  bool m_stop = false;
  std::atomic<bool> m_callerWaits{false};
  bool m_threadWaits = false;
  std::exception_ptr m_failure;

  Entry m_current;  // the entry Next yielded last
  bool m_started = false;
  std::thread m_thread;
};

FolderReadAhead::FolderReadAhead(const std::string& pattern, const FileIdentity& exclude,
                                 MissingFolder missing, std::string prefix, std::size_t readSize,
                                 std::size_t depth)
    : m_impl(
          std::make_unique<Impl>(pattern, exclude, missing, std::move(prefix), readSize, depth)) {}

FolderReadAhead::~FolderReadAhead() = default;

void FolderReadAhead::Exclude(const FileIdentity& file) { m_impl->m_search.Exclude(file); }

bool FolderReadAhead::Next(std::string& name) { return m_impl->Next(name); }

File FolderReadAhead::Open(const std::string& name, const std::string& path) {
  return m_impl->Open(name, path);
}

FolderReadAhead::Impl::Impl(const std::string& pattern, const FileIdentity& exclude,
                            MissingFolder missing, std::string prefix, std::size_t readSize,
                            std::size_t depth)
    : m_search(pattern, exclude, missing),
      m_prefix(std::move(prefix)),
      m_readSize(readSize),
      m_depth(depth) {}

void FolderReadAhead::Impl::Start() {
  m_started = true;
  m_holdLimit = std::min(m_depth, FilesToHoldAhead());
  if (m_depth == 0) return;
  try {
    m_thread = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    // No thread: every file is listed and opened at its turn.
  }
}

FolderReadAhead::Impl::~Impl() {
  if (!m_thread.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_room.notify_one();
  m_thread.join();
}

void FolderReadAhead::Impl::Run() {
  std::string name;
  std::vector<Entry> batch;
  for (;;) {
    std::size_t room = 0;
    std::size_t openRoom = 0;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // Once the entries ahead are many, the caller takes half of them before the thread lists
      // more: one wake-up for many files instead of one for each.
      if (m_entries.size() >= m_depth && !m_stop) {
        m_threadWaits = true;
        m_room.wait(lock, [&] { return m_stop || m_entries.size() <= m_depth / 2; });
        m_threadWaits = false;
      }
      if (m_stop) return;
      room = std::min(m_depth - m_entries.size(), kBatch);
      openRoom = m_held < m_holdLimit ? m_holdLimit - m_held : 0;
      m_opening = openRoom > 0;
    }
    // A few entries at a time, handed over together: fewer meetings at the lock. The caller
    // waiting for an entry gets the ones there are at once.
    bool more = true;
    bool outOfHandles = false;
    std::size_t opened = 0;
    try {
      while (batch.size() < room &&
             (batch.empty() || !m_callerWaits.load(std::memory_order_relaxed))) {
        more = m_search.Next(name);
        if (!more) break;
        Entry& entry = batch.emplace_back();
        entry.name = name;
        if (opened < openRoom && !outOfHandles) {
          entry.file =
              m_search.OpenAhead(name, m_prefix + name, m_readSize, entry.identity, outOfHandles);
          if (entry.file.IsOpen()) ++opened;
        }
      }
    } catch (...) {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_failure = std::current_exception();
      more = false;
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_opening = false;
    // Short of handles: hold fewer from now on, so that the caller's own opens find some.
    if (outOfHandles) m_holdLimit = (m_held + opened) / 2;
    for (Entry& entry : batch) {
      if (entry.file.IsOpen()) {
        if (m_held < m_holdLimit) {
          ++m_held;
        } else {
          entry.file = File();  // released meanwhile; the turn opens it
        }
      }
      m_entries.push_back(std::move(entry));
    }
    batch.clear();
    if (!more) m_listed = true;
    if (m_callerWaits) m_ready.notify_one();
    if (!more) return;
  }
}

bool FolderReadAhead::Impl::Next(std::string& name) {
  if (!m_started) Start();
  m_current = Entry();
  if (!m_thread.joinable()) {
    if (!m_search.Next(name)) return false;
    m_current.name = name;
    return true;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_entries.empty() && !m_listed) {
    m_callerWaits = true;
    m_ready.wait(lock, [&] { return !m_entries.empty() || m_listed; });
    m_callerWaits = false;
  }
  if (m_entries.empty()) {
    if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
    return false;
  }
  m_current = std::move(m_entries.front());
  m_entries.pop_front();
  if (m_current.file.IsOpen()) --m_held;
  if (m_threadWaits && m_entries.size() <= m_depth / 2) m_room.notify_one();
  name = m_current.name;
  return true;
}

File FolderReadAhead::Impl::Open(const std::string& name, const std::string& path) {
  File ahead = std::move(m_current.file);
  if (ahead.IsOpen() && m_search.StillDenotes(name, m_current.identity)) return ahead;
  ahead = File();  // another file has that name now, or none: it is opened as it is at its turn
  try {
    return m_search.OpenListed(name, path);
  } catch (const IoFailure& failure) {
    if (!IsOutOfHandles(failure.Code()) || !ReleaseHeld()) throw;
  }
  return m_search.OpenListed(name, path);
}

// Closes the files held ahead and holds none from now on; false when none were held.
bool FolderReadAhead::Impl::ReleaseHeld() {
  if (!m_thread.joinable()) return false;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_holdLimit = 0;
  const bool held = m_held > 0 || m_opening;
  m_callerWaits = true;
  m_ready.wait(lock, [&] { return !m_opening; });
  m_callerWaits = false;
  for (Entry& entry : m_entries) entry.file = File();
  m_held = 0;
  return held;
}

}  // namespace msg2mbx
