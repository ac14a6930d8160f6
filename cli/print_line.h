#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace msg2mbx {

// `text` as a terminal shows it without being driven by it: control bytes (C0, DEL and C1,
// whether a lone byte or encoded in UTF-8) come out as escapes (`\n`, `\r`, `\t`, `\xHH`), so
// that no file name can break a line, move the cursor or set the title. On POSIX a backslash is
// doubled where what follows it would read as an escape, so the text stays unambiguous (on
// Windows it is the separator). Valid UTF-8 and other bytes pass unchanged. The result is cut
// before the first character or escape that would take it beyond `limit` bytes, never inside one.
std::string TerminalText(std::string_view text, std::size_t limit = std::string_view::npos);

// Writes TerminalText(`text`) and a line end to `stream` and flushes it, so that each call is one
// line, and lines on stdout and stderr come out in the order they are printed. A null `stream`
// (one that is the mailbox itself) takes nothing. Texts are UTF-8; on Windows a console gets them
// through its UTF-16 function, anything else (a file, a pipe) the UTF-8 bytes, and a line ends in
// CR LF.
void PrintLine(std::FILE* stream, const std::string& text);

// Writes `text` as it stands (no line end), as PrintLine does; failures are not kept.
void WriteText(std::FILE* stream, const std::string& text);

// The error code of the first failed write to stdout through PrintLine, or of a last flush of
// what else was written there; 0 when every write went through. The system's code: on Windows a
// Windows error code, as every file's failure carries.
int StdoutError();

// Whether `code` (from StdoutError) says that the reader of the pipe has gone, as `| head -1`
// leaves it.
bool IsClosedPipe(int code);

// Ends the program as a closed pipe ends other programs, without a word: on POSIX by the SIGPIPE
// signal's default action; where that does not end it (on Windows), returns the status to end with.
int EndForClosedPipe();

}  // namespace msg2mbx
