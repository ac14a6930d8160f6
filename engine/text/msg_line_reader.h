#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "file_layer.h"

namespace msg2mbx {

// The line that ends a message text in the mail reader's own files.
inline constexpr std::string_view BoundaryMarker = "-------Calyxon-Boundary-";

// Where CopyText hands the mailbox text of a message file.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Takes the next `size` bytes. Returns false when the mailbox accepted fewer bytes than it was
  // offered (a short write); the copy of the current file then stops. A write the system refuses
  // raises IoFailure.
  virtual bool Put(const char* data, std::size_t size) = 0;
  // Takes the last bytes of the current file's text, as Put does; nothing more of that file
  // follows, so the sink may write them out at once instead of collecting them. When the copy
  // ends by a failed read instead, the bytes put after the last line end are the beginning of a
  // line that was not read to its end.
  virtual bool PutLast(const char* data, std::size_t size) { return Put(data, size); }
};

// Reads a message file as lines. A line ends at CR, and at CR LF taken together; an LF elsewhere
// is part of the line. A Ctrl-Z ends the file: nothing from it onwards is read. NUL and every
// other byte are ordinary content. A failed read (IoFailure, or whatever the source raises) is
// raised where the bytes it should have brought are needed, so every line that lies wholly
// before them is read, or copied, first, as reading line by line would.
class MsgLineReader {
 public:
  // `bufferSize` bounds each read from the file (tests use tiny ones to hit buffer edges).
  static constexpr std::size_t kDefaultBufferSize = 128 * 1024;
  explicit MsgLineReader(std::size_t bufferSize = kDefaultBufferSize);

  // Opens an existing file for reading; a reader may be opened again after Close.
  void Open(const std::string& path);
  // Reads from `source` instead, which must outlive the reading; Close leaves it as it is.
  void Open(ByteSource& source);
  // True when no unread byte is left, or the next one is Ctrl-Z. May read ahead.
  bool AtEnd();
  // The next line, without its line end. Call only while AtEnd is false.
  std::string ReadLine();
  // Whether a line starts with BoundaryMarker (letter case counts).
  static bool IsBoundaryLine(std::string_view line);
  void Close();

  enum class CopyEnd { kEnd, kBoundary, kShortWrite };
  // Copies the lines from here up to the first boundary line, or to the end, to `sink`, each line
  // followed by CR LF: the bytes the loop "while !AtEnd(): line = ReadLine(); stop at a boundary
  // line; put line + CR LF" would put, handed over in runs rather than line by line, and without
  // ever holding a whole line. Says how the copy ended.
  CopyEnd CopyText(TextSink& sink);

 private:
  std::size_t Available() const { return m_end - m_pos; }
  // Reads until at least `need` bytes are unread or the bytes have ended. Moves the unread bytes
  // to the front of the buffer first, so positions before m_pos are lost. A failed read ends the
  // bytes too, and is kept to be raised by ThrowFailure.
  void Fill(std::size_t need);
  // Raises the kept failure, if any: call where the bytes ended before what is needed.
  void ThrowFailure() const;

  File m_file;  // what Open(path) opened
  ByteSource* m_source = nullptr;
  std::size_t m_readSize;
  std::size_t m_capacity;
  std::unique_ptr<char[]> m_storage;
  char* m_buffer;  // in m_storage, at the start of a memory page
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::size_t m_nextRead = 0;
  bool m_ended = true;  // no byte will come from the file any more (its end, a Ctrl-Z, a failure)
  std::exception_ptr m_failure;
};

}  // namespace msg2mbx
