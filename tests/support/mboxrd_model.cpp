/*
 * Reads the mboxrd form back in the plainest way, apart from the writer. LfText turns a message
 * file's bytes into the text expected with LF line ends. WithoutFromLine drops a leading "From "
 * line. ReadMboxrd splits a mailbox into separator lines and bodies with one quoting '>' removed.
 * The functions share no state.
 */
#include "mboxrd_model.h"

#include <string_view>

namespace msg2mbx::test {

namespace {

constexpr std::string_view kMarker = "-------Calyxon-Boundary-";

bool BeginsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string LfText(const std::string& fileBytes) {
  std::string text = fileBytes.substr(0, fileBytes.find('\x1a'));
  // The loop runs up to i == size so that every line start is tried. At the end the compare sees
  // an empty tail and never matches. The cut comes before line ends are changed, so a marker after
  // a lone LF also ends the text.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool lineStart = i == 0 || text[i - 1] == '\r' || text[i - 1] == '\n';
    if (lineStart && text.compare(i, kMarker.size(), kMarker) == 0) {
      text.resize(i);
      break;
    }
  }
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines += '\n';
      // A CR LF, a lone CR and a lone LF each become one LF. For example, "a\r\nb\rc" gives
      // "a\nb\nc", and the last line then gains its LF.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lines += text[i];
    }
  }
  if (!lines.empty() && lines.back() != '\n') lines += '\n';
  return lines;
}

std::string WithoutFromLine(std::string text) {
  if (BeginsWith(text, "From ")) text.erase(0, text.find('\n') + 1);
  return text;
}

std::vector<ReadMessage> ReadMboxrd(const std::string& mailbox, int* unquotedFromLines) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < mailbox.size();) {
    std::size_t end = mailbox.find('\n', at);
    if (end == std::string::npos) end = mailbox.size();
    lines.push_back(mailbox.substr(at, end - at));
    at = end + 1;
  }
  std::vector<ReadMessage> messages;
  int unquoted = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool separator = BeginsWith(lines[i], "From ") && (i == 0 || lines[i - 1].empty());
    if (separator) {
      // The empty line before a separator ends the message before it.
      if (!messages.empty()) messages.back().body.erase(messages.back().body.size() - 1);
      messages.push_back({lines[i], {}});
      continue;
    }
    if (messages.empty()) continue;
    std::string line = lines[i];
    const std::size_t from = line.find_first_not_of('>');
    if (from == 0 && BeginsWith(line, "From ")) ++unquoted;
    // Only lines with at least one '>' before "From " lose a '>'. For example, ">>From x" becomes
    // ">From x". A bare "From x" inside a body is counted above and kept as it is.
    if (from != std::string::npos && from > 0 && line.compare(from, 5, "From ") == 0) {
      line.erase(0, 1);
    }
    messages.back().body += line + '\n';
  }
  // The mailbox's final empty line is dropped as well. For example, "From a\nx\n\n" splits into
  // "From a", "x" and "", which gives the body "x\n\n" and ends as "x\n".
  if (!messages.empty() && !messages.back().body.empty() && messages.back().body.back() == '\n' &&
      (messages.back().body.size() == 1 ||
       messages.back().body.compare(messages.back().body.size() - 2, 2, "\n\n") == 0)) {
    messages.back().body.erase(messages.back().body.size() - 1);
  }
  if (unquotedFromLines != nullptr) *unquotedFromLines = unquoted;
  return messages;
}

}  // namespace msg2mbx::test
