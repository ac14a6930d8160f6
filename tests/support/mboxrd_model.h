#pragma once

// The mboxrd form described plainly, apart from the writer: what a message file's text is with LF
// line ends, and what a mboxrd reader takes out of a mailbox.

#include <string>
#include <vector>

namespace msg2mbx::test {

// The text of a message file with LF line ends: the bytes before a Ctrl-Z, up to a line that
// starts with the boundary marker at the start of any line; lines end at CR LF, CR or LF, and a
// last line without a line end gains one.
std::string LfText(const std::string& fileBytes);

// `text` without its first line when that begins with "From " (the mboxrd form takes it for the
// separator line, or replaces it).
std::string WithoutFromLine(std::string text);

struct ReadMessage {
  std::string separator;  // the separator line, without its LF
  std::string body;       // the lines after it, one '>' taken from every ">*From " line
};

// The messages of a mailbox as a mboxrd reader sees them: each starts at a line beginning with
// "From " at the mailbox's start or after an empty line, and ends with the empty line before the
// next one or the mailbox's end, which is not part of its body. `unquotedFromLines` counts the
// body lines that begin with "From " (a writer must quote them all).
std::vector<ReadMessage> ReadMboxrd(const std::string& mailbox, int* unquotedFromLines = nullptr);

}  // namespace msg2mbx::test
