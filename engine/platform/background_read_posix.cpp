#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "background_read.h"

namespace msg2mbx {

struct BackgroundRead::Impl {
  ByteSource* source = nullptr;
  message_bytes::SearchRead search = nullptr;
  std::mutex mutex;
  std::condition_variable changed;  // a read asked for, its result there, or the end asked for
  char* buffer = nullptr;
  std::size_t size = 0;
  bool asked = false;  // a read is under way, or its result not yet taken
  bool done = false;   // the read's result is there
  bool stop = false;
  Result result;
  std::thread thread;

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stop || (asked && !done); });
      if (stop) return;
      lock.unlock();
      Result read;
      try {
        read.size = source->Read(buffer, size);
        read.stops = search(buffer, read.size);
      } catch (...) {
        read.failure = std::current_exception();
      }
      lock.lock();
      result = std::move(read);
      done = true;
      changed.notify_all();
    }
  }
};

BackgroundRead::BackgroundRead() = default;

BackgroundRead::~BackgroundRead() { Stop(); }

bool BackgroundRead::Start(ByteSource& source, message_bytes::SearchRead search) {
  auto impl = std::make_unique<Impl>();
  impl->source = &source;
  impl->search = search;
  try {
    impl->thread = std::thread([state = impl.get()] { state->Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  m_impl = std::move(impl);
  return true;
}

bool BackgroundRead::Started() const { return m_impl != nullptr; }

void BackgroundRead::Ask(char* buffer, std::size_t size) {
  const std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->buffer = buffer;
  m_impl->size = size;
  m_impl->asked = true;
  m_impl->done = false;
  m_impl->changed.notify_all();
}

BackgroundRead::Result BackgroundRead::Take() {
  std::unique_lock<std::mutex> lock(m_impl->mutex);
  m_impl->changed.wait(lock, [this] { return m_impl->done; });
  m_impl->asked = false;
  m_impl->done = false;
  return std::move(m_impl->result);
}

void BackgroundRead::Stop() noexcept {
  if (!m_impl) return;
  {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    m_impl->changed.wait(lock, [this] { return !m_impl->asked || m_impl->done; });
    m_impl->stop = true;
    m_impl->changed.notify_all();
  }
  m_impl->thread.join();
  m_impl.reset();
}

}  // namespace msg2mbx
