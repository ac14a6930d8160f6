/*
 * Turns a mailbox check result into the lines of the report. It begins with the file count and,
 * when any judged profile loses mail, one line saying where. Then it gives one block for each
 * group of profiles with equal results, judged profiles first, and ends with a verdict over the
 * judged profiles. The small helpers turn the enums into words.
 */
#include "check_report.h"

#include <algorithm>
#include <array>

namespace msg2mbx {

namespace {

// The text follows "line N of NAME" or similar, so it reads as a clause about that line. kNoText
// has no words and yields an empty string.
std::string ProblemText(LineProblem why) {
  switch (why) {
    case LineProblem::kNoFromLine:
      return "does not begin with \"From \"";
    case LineProblem::kNotSeparatorForm:
      return "begins with \"From \", but is no separator line here (sender and date)";
    case LineProblem::kNoEmptyLineBefore:
      return "is a separator line, but not after an empty line";
    case LineProblem::kNoHeadersAfter:
      return "begins with \"From \", but the lines after it are not header lines";
    case LineProblem::kRightAfterSeparator:
      return "is a separator line, but right after another one";
    case LineProblem::kOnlyMessageUnended:
      return "begins the mailbox's only message, and no line after it is empty";
    case LineProblem::kInHeaderBlock:
      return "begins with \"From \", but comes within the header lines of the message before";
    case LineProblem::kHeaderBlockUnended:
      return "would begin the last message, but no empty line ends its header lines";
    case LineProblem::kSeparatorInside:
      return "is a separator line";
    case LineProblem::kHeaderlessLast:
      return "begins the last message, which has no header lines, and the mailbox does not end "
             "with an empty line";
    case LineProblem::kCrAtFirstLineEnd:
      return "ends in CR LF";
    case LineProblem::kNotAsciiAroundColon:
      return "is a header line with bytes that are not ASCII on both sides of its colon";
    case LineProblem::kNoText:
      break;
  }
  return {};
}

// AddBlock casts each index of byOutcome to FileOutcome to get this heading, so byOutcome must be
// ordered by the enum's values.
std::string OutcomeText(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kDropped:
      return "MAIL LOST: texts before the first message, not shown at all";
    case FileOutcome::kMerged:
      return "merged into the message before";
    case FileOutcome::kSplit:
      return "split into more than one message";
    case FileOutcome::kNoText:
      return "no text in the mailbox, no message at all";
  }
  return {};
}

// The short form goes in parentheses after a finding. kNoText gives an empty string, but
// FindingText prints only the name for that outcome and never asks for it.
std::string WhatHappens(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kDropped:
      return "dropped";
    case FileOutcome::kMerged:
      return "merged into the message before";
    case FileOutcome::kSplit:
      return "split here";
    case FileOutcome::kNoText:
      break;
  }
  return {};
}

std::string FindingText(const FileFinding& finding) {
  if (finding.outcome == FileOutcome::kNoText) return "  " + finding.name;
  return "  " + finding.name + ": line " + std::to_string(finding.line) + " " +
         ProblemText(finding.why) + " (" + WhatHappens(finding.outcome) + ")";
}

// Each profile's key is followed by its programs in parentheses, separated by commas, to head a
// block.
std::string Names(const std::vector<ReaderProfile>& profiles) {
  std::string text;
  for (const ReaderProfile profile : profiles) {
    if (!text.empty()) text += ", ";
    text += std::string(Info(profile).key) + " (" + std::string(Info(profile).programs) + ")";
  }
  return text;
}

// For example, Plural(1, "file", "files") gives "1 file", and 0 gives "0 files".
std::string Plural(std::int64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A refused mailbox gets a single line and an early return, so no outcome lists follow it. An
// empty cause name stands for the mailbox's first line.
void AddBlock(std::vector<std::string>& lines, const std::vector<ReaderProfile>& profiles,
              const ProfileResult& result, bool judged, std::int64_t files) {
  const std::string head = "check: " + Names(profiles) + (judged ? "" : " [not judged]") + ": ";
  if (result.refusal != Refusal::kNone) {
    const FileFinding& cause = result.refusalCause;
    const std::string where = cause.name.empty()
                                  ? "the mailbox's first line"
                                  : "line " + std::to_string(cause.line) + " of " + cause.name;
    lines.push_back(head + "MAIL LOST: " +
                    (result.refusal == Refusal::kWillNotOpen ? "the mailbox will not open"
                                                             : "the mailbox shows no message") +
                    ", not one of its " + Plural(files, "file", "files") + ": " + where + " " +
                    ProblemText(cause.why));
    return;
  }
  std::string summary = head + Plural(result.messages, "message", "messages");
  if (result.filesNotOneMessage == 0) {
    summary += ", one for each file";
  } else {
    summary += "; " + Plural(result.filesNotOneMessage, "file does", "files do") +
               " not come out as one message";
  }
  lines.push_back(summary);
  // Outcome groups with no files are skipped, so a clean profile's block is just its summary line.
  for (std::size_t o = 0; o < result.byOutcome.size(); ++o) {
    const FindingList& list = result.byOutcome[o];
    if (list.count == 0) continue;
    lines.push_back("check:   " + OutcomeText(static_cast<FileOutcome>(o)) + ": " +
                    Plural(list.count, "file", "files"));
    for (const FileFinding& finding : list.listed) lines.push_back(FindingText(finding));
    // Only the findings in `listed` are printed; for example, a count of 12 with 10 listed adds
    // "and 2 more".
    const std::int64_t rest = list.count - static_cast<std::int64_t>(list.listed.size());
    if (rest > 0) lines.push_back("  and " + std::to_string(rest) + " more");
  }
  // This line is added after the outcome lists, whether or not any of them were printed.
  if (result.mayNotEnd) {
    const FileFinding& where = *result.mayNotEnd;
    lines.push_back(
        "check:   cannot tell whether it ends: in a UTF-8 locale it may never end (it "
        "depends on the locale): line " +
        std::to_string(where.line) + " of " + where.name + " " + ProblemText(where.why));
  }
}

bool Contains(const std::vector<ReaderProfile>& profiles, ReaderProfile profile) {
  return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
}

}  // namespace

std::vector<std::string> CheckReportLines(const MailboxCheckResult& result,
                                          const std::vector<ReaderProfile>& judged) {
  std::vector<std::string> lines;
  lines.push_back("check: message files: " + std::to_string(result.files));

  // A line that says at once where mail is lost in the judged programs.
  std::vector<std::string> lost;
  // Walks Profiles() in its own order and keeps only judged profiles that satisfy the predicate.
  // The lost line therefore names profiles in that order, whatever the order of `judged`.
  const auto profilesWith = [&](auto&& predicate) {
    std::vector<ReaderProfile> found;
    for (const ProfileInfo& info : Profiles()) {
      if (Contains(judged, info.profile) && predicate(result.Of(info.profile))) {
        found.push_back(info.profile);
      }
    }
    return found;
  };
  // Joins display names, not keys, with " and " before the last: three profiles give "A, B and C".
  const auto keys = [](const std::vector<ReaderProfile>& profiles) {
    std::string text;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
      if (i > 0) text += i + 1 == profiles.size() ? " and " : ", ";
      text += Info(profiles[i]).name;
    }
    return text;
  };
  const auto notOpened =
      profilesWith([](const ProfileResult& r) { return r.refusal == Refusal::kWillNotOpen; });
  const auto showsNothing =
      profilesWith([](const ProfileResult& r) { return r.refusal == Refusal::kShowsNothing; });
  // Drops count only for profiles that open and show the mailbox; a refusal is already reported by
  // the two lines above.
  const auto drops = profilesWith([](const ProfileResult& r) {
    return r.refusal == Refusal::kNone && r.Of(FileOutcome::kDropped).count > 0;
  });
  if (!notOpened.empty()) lost.push_back("the mailbox will not open in " + keys(notOpened));
  if (!showsNothing.empty()) lost.push_back("it shows no message in " + keys(showsNothing));
  for (const ReaderProfile profile : drops) {
    lost.push_back(keys({profile}) + " drops the text of " +
                   Plural(result.Of(profile).Of(FileOutcome::kDropped).count, "file", "files"));
  }
  if (!lost.empty()) {
    // The parts are joined with "; " into one line, which comes before every block.
    std::string line = "check: MAIL WILL BE LOST: ";
    for (std::size_t i = 0; i < lost.size(); ++i) line += (i > 0 ? "; " : "") + lost[i];
    lines.push_back(line);
  }

  // One block for each set of profiles with the same results: judged ones first.
  for (const bool judgedPass : {true, false}) {
    // `done` starts empty in each pass. The inner scan begins at p because every earlier profile
    // is either done or belongs to the other pass. It requires result.profiles to be indexed like
    // Profiles().
    std::array<bool, kProfileCount> done{};
    for (std::size_t p = 0; p < kProfileCount; ++p) {
      const ReaderProfile profile = Profiles()[p].profile;
      if (done[p] || Contains(judged, profile) != judgedPass) continue;
      std::vector<ReaderProfile> same;
      for (std::size_t q = p; q < kProfileCount; ++q) {
        const ReaderProfile other = Profiles()[q].profile;
        // Groups by ProfileResult's own equality, so profiles join only when every reported field
        // matches.
        if (!done[q] && Contains(judged, other) == judgedPass &&
            result.profiles[q] == result.profiles[p]) {
          same.push_back(other);
          done[q] = true;
        }
      }
      // The block is written from p's result, which equals the result of every profile gathered
      // into `same`.
      AddBlock(lines, same, result.profiles[p], judgedPass, result.files);
    }
  }

  // The count is the largest number among judged profiles, not a sum. It stays 0 when `judged` is
  // empty.
  std::int64_t worst = 0;
  for (const ReaderProfile profile : judged) {
    worst = std::max(worst, result.Of(profile).filesNotOneMessage);
  }
  if (EveryFileOneMessage(result, judged)) {
    lines.push_back("check: every file is one message");
  } else {
    lines.push_back("check: " + Plural(worst, "file", "files") +
                    " will not come out as one message each");
  }
  return lines;
}

}  // namespace msg2mbx
