#pragma once

// The two ends the export moves bytes between: a source the message reader reads from and a sink
// the mailbox writer writes to. File is both; tests put bytes in memory behind them.

#include <cstddef>
#include <cstdint>

namespace msg2mbx {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` (> 0) bytes into `buffer`; 0 means the end of the bytes. A failure raises
  // IoFailure.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
  // The source whose reads another thread may make in this one's place, ahead of the bytes asked
  // for, or null where none may (the default): one whose reads always end, and where a read past
  // the bytes the reader uses changes nothing, such as a regular file. Each read made there
  // stands for one Read of this source, and TakenAhead is called when its bytes are taken.
  virtual ByteSource* ReadableAhead() { return nullptr; }
  // A read made ahead is taken in place of a Read: what this source does at each Read but the
  // reading it does here, on the reader's thread. May raise as Read does.
  virtual void TakenAhead() {}
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Offers `size` bytes in one write and returns how many were taken; fewer than `size` is a short
  // write. A write that is refused raises IoFailure.
  virtual std::size_t Write(const char* data, std::size_t size) = 0;
  // Cuts what was written back to its first `size` bytes, where that can be done (a regular
  // file); returns false, changing nothing, where it cannot (a pipe, a terminal, a device) or the
  // system refuses. Never raises.
  virtual bool CutBack(std::uint64_t size) = 0;
  // Makes room for the bytes from `offset` (where the writes stand, or past bytes reserved
  // before) to `end` ahead of their writes, so that no write of them can be short or refused for
  // want of room (a full disk, a quota, a file-size limit). False, having promised nothing, where
  // that cannot be had: a pipe or device, a file system without it, too little room. The default
  // never can.
  virtual bool Reserve(std::uint64_t offset, std::uint64_t end) {
    static_cast<void>(offset);
    static_cast<void>(end);
    return false;
  }
  // Gives back the room reserved past `end`, the bytes written, at the end of the writes.
  virtual void ReleaseReserved(std::uint64_t end) { static_cast<void>(end); }
};

}  // namespace msg2mbx
