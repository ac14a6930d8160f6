#pragma once

#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "background_read.h"
#include "file_layer.h"
#include "message_bytes.h"
#include "text_sink.h"

namespace msg2mbx {

// Where the lines of a message file end, for finding its boundary line: the mail reader's own
// rule, or that of the mail programs, which also end a line at LF.
enum class LineEndRule {
  kCr,     // at CR, and at CR LF taken together; an LF elsewhere is part of the line
  kCrOrLf  // at CR, CR LF or LF
};

// Reads a message file as lines. A line ends as its LineEndRule says (kCr unless told). A Ctrl-Z
// ends the file: nothing from it onwards is read. NUL and every other byte are ordinary content. A
// failed read (IoFailure, or whatever the source raises) is raised where the bytes it should have
// brought are needed, so every line that lies wholly before them is read, or copied, first, as
// reading line by line would.
class MsgLineReader {
 public:
  // `bufferSize` bounds each read from the file (tests use tiny ones to hit buffer edges), but
  // where the copy goes on inside one line, or through a run of lone CRs, for a whole read of
  // that size, the next reads are larger: kBulkFactor times `bufferSize`, at most kBulkReadSize (or
  // `bufferSize` where that is larger).
  static constexpr std::size_t kDefaultBufferSize = 128 * 1024;
  static constexpr std::size_t kBulkFactor = 8;
  static constexpr std::size_t kBulkReadSize = 1024 * 1024;
  // While the reads are large ones, where the source is ReadableAhead, each next read is made on
  // another thread while the bytes of the one before are copied, into a second buffer of the same
  // size. So one read more may be made than reading in turn would make, never past a Ctrl-Z.
  explicit MsgLineReader(std::size_t bufferSize = kDefaultBufferSize,
                         LineEndRule rule = LineEndRule::kCr);

  // Opens an existing file for reading; a reader may be opened again after Close.
  void Open(const std::string& path);
  // Reads from `source` instead, which must outlive the reading; Close leaves it as it is.
  void Open(ByteSource& source);
  // True when no unread byte is left, or the next one is Ctrl-Z. May read ahead. (AtEnd and
  // ReadLine follow the kCr rule, and raise a failed read.)
  bool AtEnd();
  // The next line, without its line end. Call only while AtEnd is false.
  std::string ReadLine();
  // Whether a line starts with kBoundaryMarker (letter case counts).
  static bool IsBoundaryLine(std::string_view line);
  void Close();

  using CopyEnd = msg2mbx::CopyEnd;
  // Copies the lines from here up to the first boundary line, or to the end, to `sink`, each line
  // followed by CR LF (by LF where an LF ends it, in the kCrOrLf rule): the bytes the loop
  // "while !AtEnd(): line = ReadLine(); stop at a boundary line; put line + CR LF" would put,
  // handed over in runs rather than line by line, and without ever holding a whole line. Says how
  // the copy ended; a failed read ends it with every byte before the failure put, then Cut (see
  // TextSink), and is kept for RaiseFailure.
  CopyEnd CopyText(TextSink& sink);
  // Raises the read failure that ended the last copy (kReadFailed), as the source raised it.
  void RaiseFailure() const;

 private:
  std::size_t Available() const { return m_end - m_pos; }
  // Reads until at least `need` (at most kMarkerSize) bytes are unread or the bytes have ended.
  // Moves the unread bytes to the front of the buffer first, or in front of a read made ahead in
  // the other buffer, so positions before m_pos are lost and m_buffer may change. A failed read
  // ends the bytes too, and is kept to be raised by ThrowFailure.
  void Fill(std::size_t need);
  // Moves the unread bytes to `to`, where the buffer then starts.
  void MoveUnreadTo(char* to);
  // After a large read: asks for the next one ahead, where the source allows.
  void AskAhead();
  // Raises the kept failure, if any: call where the bytes ended before what is needed.
  void ThrowFailure() const;
  template <bool kLfEndsLines>
  CopyEnd Copy(TextSink& sink);

  File m_file;  // what Open(path) opened
  ByteSource* m_source = nullptr;
  LineEndRule m_rule;
  std::size_t m_readSize;
  std::size_t m_bulkReadSize;
  std::size_t m_capacity;
  message_bytes::SearchRead m_search;  // the search over each read, by the line rule
  // Each buffer has room for a few bytes in front of a page start, where a read lands.
  std::unique_ptr<char[]> m_storage;
  char* m_home;                     // the page start in m_storage
  char* m_buffer;                   // in m_storage, at m_home or a few bytes before it
  std::unique_ptr<char[]> m_spare;  // where a read is made ahead, once one is
  char* m_spareHome = nullptr;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  std::size_t m_nextRead = 0;
  bool m_bulk = false;  // the next Fill reads m_bulkReadSize at a time
  bool m_ended = true;  // no byte will come from the file any more (its end, a Ctrl-Z, a failure)
  // buffer[m_crFreeFrom, m_crFreeTo) holds no CR (with the kCr rule): Fill found none there.
  std::size_t m_crFreeFrom = 0;
  std::size_t m_crFreeTo = 0;
  std::exception_ptr m_failure;
  bool m_readAhead = false;     // the next read is asked of m_ahead
  bool m_aheadRefused = false;  // this file is not read ahead: the source or a thread said no
  // Last, so that the thread ends before the buffers and the file it reads go.
  BackgroundRead m_ahead;
};

}  // namespace msg2mbx
