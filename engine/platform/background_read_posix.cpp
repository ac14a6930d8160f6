/*
 * Gives BackgroundRead its thread with the standard library: one mutex guards the shared Request,
 * and one condition variable wakes either side. Ask fills the request and wakes the thread, the
 * thread reads, stores the result and wakes Take, and Stop waits for the thread to be idle before
 * asking it to end and joining it.
 */
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "background_read.h"

namespace msg2mbx {

struct BackgroundRead::Impl {
  Request request;
  std::mutex mutex;
  std::condition_variable changed;  // a read asked for, its result there, or the end asked for
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return request.ThreadHasWork(); });
      if (request.stop) return;
      // The read runs without the lock, so the caller's Take and Stop can take the mutex and wait
      // on the condition meanwhile.
      lock.unlock();
      Result read = request.Read();
      lock.lock();
      request.result = std::move(read);
      request.done = true;
      changed.notify_all();
    }
  }
};

BackgroundRead::BackgroundRead() = default;

BackgroundRead::~BackgroundRead() { Stop(); }

bool BackgroundRead::Start(ByteSource& source, message_bytes::SearchRead search) {
  auto impl = std::make_unique<Impl>();
  impl->request.source = &source;
  impl->request.search = search;
  try {
    // The thread keeps the Impl's own address, which stays valid after impl is moved into m_impl.
    impl->thread = std::thread([state = impl.get()] { state->Run(); });
  } catch (const std::system_error&) {
    // m_impl stays empty, so Started is false and Stop does nothing.
    return false;
  }
  m_impl = std::move(impl);
  return true;
}

void BackgroundRead::Ask(char* buffer, std::size_t size) {
  const std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->request.Ask(buffer, size);
  m_impl->changed.notify_all();
}

BackgroundRead::Result BackgroundRead::Take() {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  m_impl->changed.wait(lock, [this] { return m_impl->request.done; });
  return m_impl->request.Take();
}

void BackgroundRead::Stop() noexcept {
  if (!m_impl) return;
  {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // A read under way is let finish into its buffer first, so the buffer is the caller's again
    // once Stop returns.
    m_impl->changed.wait(lock, [this] { return m_impl->request.Idle(); });
    m_impl->request.stop = true;
    m_impl->changed.notify_all();
  }
  m_impl->thread.join();
  m_impl.reset();
}

}  // namespace msg2mbx
