#pragma once

// The mail programs the mailbox check reads a mailbox as, one profile for each family, with the
// rules measured on the programs and versions each names (tests/readers/ runs those programs on a
// table of mailboxes and compares): what makes a line a separator line in each.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace msg2mbx {

enum class ReaderProfile {
  kThunderbird,
  kMutt,
  kNeoMutt,
  kDovecot,
  kPython,
  kRfc4155,
  kFormail,
  kMailutils,
};
constexpr std::size_t kProfileCount = 8;

struct ProfileInfo {
  ReaderProfile profile;
  std::string_view key;       // its name in --check=..., e.g. "mutt"
  std::string_view name;      // the program's name in a sentence, e.g. "Mutt"
  std::string_view programs;  // the programs and versions it was measured on
  bool judgedByDefault;       // whether it decides the verdict unless others are asked for
};

// Every profile, in the order of the report.
const std::array<ProfileInfo, kProfileCount>& Profiles();
const ProfileInfo& Info(ReaderProfile profile);
std::optional<ReaderProfile> ProfileByKey(std::string_view key);

// Whether `line` (without its line end; a lone CR at its end counts as part of it) has the form of
// a separator line in `profile`, whatever comes before or after it. For kMailutils, `line` is the
// line as that program reads it: a CR before the LF included.
bool IsSeparatorLine(ReaderProfile profile, std::string_view line);

// Whether `line` looks like a header field (mail_text::ParseHeaderField).
bool IsHeaderLine(std::string_view line);

// How formail -s (procmail 3.22) reads `line` (with its CR, if any, but not its LF) as a header
// line: a field (a name of bytes other than control characters, white space only right before
// its colon), a "From " line, or neither; and whether the field's name is one formail knows
// (its own list, or "X-..." or "Old-...").
enum class FormailLine { kOther, kField, kKnownField, kFrom };
FormailLine FormailLineKind(std::string_view line);

}  // namespace msg2mbx
