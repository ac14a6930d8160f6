#pragma once

#include <cstdio>
#include <string>

namespace msg2mbx {

// Writes `text` and a line end to `stream` and flushes it, so that lines on stdout and stderr
// come out in the order they are printed. Texts are UTF-8; on Windows a console gets them through
// its UTF-16 function, anything else (a file, a pipe) the UTF-8 bytes, and a line ends in CR LF.
void PrintLine(std::FILE* stream, const std::string& text);

// Writes `text` as it stands (no line end), as PrintLine does; failures are not kept.
void WriteText(std::FILE* stream, const std::string& text);

// The error code of the first failed write to stdout through PrintLine, or of a last flush of
// what else was written there; 0 when every write went through. The system's code: on Windows a
// Windows error code, as every file's failure carries.
int StdoutError();

}  // namespace msg2mbx
