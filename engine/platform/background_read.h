#pragma once

#include <cstddef>
#include <exception>
#include <memory>

#include "byte_stream.h"
#include "message_bytes.h"

namespace msg2mbx {

// A thread of its own that reads a source one read at a time, and searches each read's bytes, so
// that the caller works on the bytes of the read before meanwhile: a long line is then read on one
// processor while the one before it is written on another.
// The calls come from one thread. While a read is under way (from Ask to Take), no other thread
// may use the source or the read's buffer.
class BackgroundRead {
 public:
  // What a read gave.
  struct Result {
    std::size_t size = 0;  // the bytes read; 0 at the end of the bytes
    message_bytes::ReadStops stops;
    std::exception_ptr failure;  // what the read raised, if it failed
  };

  BackgroundRead();
  // Waits for a read under way, and ends the thread.
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // Starts the thread reading `source`, each read searched by `search`; false where no thread can
  // be had. Call only while none is started.
  bool Start(ByteSource& source, message_bytes::SearchRead search);
  bool Started() const;
  // Asks for the next read: up to `size` (> 0) bytes into `buffer`. Call only after Start, with no
  // read under way.
  void Ask(char* buffer, std::size_t size);
  // Waits for the read asked for last, and gives what it brought.
  Result Take();
  // Waits for a read under way, whose bytes are dropped, and ends the thread; then the source is
  // the caller's again, and Start may be called anew. Does nothing where none is started.
  void Stop() noexcept;

 private:
  // What the caller asks of the thread and the thread gives back, under the platform's lock.
  struct Request {
    ByteSource* source = nullptr;
    message_bytes::SearchRead search = nullptr;
    char* buffer = nullptr;
    std::size_t size = 0;
    bool asked = false;  // a read is under way, or its result not yet taken
    bool done = false;   // the read's result is there
    bool stop = false;
    Result result;

    bool ThreadHasWork() const { return stop || (asked && !done); }
    bool Idle() const { return !asked || done; }
    void Ask(char* to, std::size_t most);
    Result Take();
    // Makes the read asked for and searches it; called without the lock.
    Result Read() const;
  };
  struct Impl;  // the platform's: background_read_posix.cpp, background_read_win32.cpp
  std::unique_ptr<Impl> m_impl;
};

}  // namespace msg2mbx
