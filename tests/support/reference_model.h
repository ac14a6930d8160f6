#pragma once

// A small model of how a message file's bytes become mailbox text, kept apart from the reader
// and written the plainest way, so that tests and the fuzzer can compare the reader against it:
//   - nothing from the first Ctrl-Z (0x1A) on exists;
//   - CR LF counts as one CR; then every CR ends a line, and what follows the last CR is a last
//     line unless it is empty; LF anywhere else, NUL and every other byte are content;
//   - a line whose first 24 bytes are "-------Calyxon-Boundary-" ends the text;
//   - every line of the text goes to the mailbox followed by CR LF.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace msg2mbx::reference {

std::vector<std::string> Lines(std::string_view fileBytes);
bool IsBoundary(std::string_view line);
// Whether a boundary line is among lines[from...].
bool HasBoundary(const std::vector<std::string>& lines, std::size_t from = 0);
// The mailbox text of lines[from...]: each line and CR LF, up to the first boundary line.
std::string Text(const std::vector<std::string>& lines, std::size_t from = 0);
// Text(Lines(fileBytes)).
std::string MailboxText(std::string_view fileBytes);

}  // namespace msg2mbx::reference
