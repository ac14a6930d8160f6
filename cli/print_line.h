#pragma once

#include <cstdio>
#include <string>

namespace msg2mbx {

// Writes `text` and a line end to `stream` and flushes it, so that lines on stdout and stderr
// come out in the order they are printed.
void PrintLine(std::FILE* stream, const std::string& text);

// A file, folder or mailbox name as the lines printed show it. Every name printed goes through
// here.
std::string ShownName(const std::string& name);

// The error code of the first failed write to stdout through PrintLine, or of a last flush of
// what else was written there; 0 when every write went through.
int StdoutError();

}  // namespace msg2mbx
