#include "mboxrd_filter.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <utime.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "export_msg_folder.h"
#include "mboxrd_model.h"
#include "msg_line_reader.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

using CopyEnd = MsgLineReader::CopyEnd;
constexpr std::size_t kDefaultBufferSize = MsgLineReader::kDefaultBufferSize;

const std::string kMarker(kBoundaryMarker);
constexpr std::int64_t kMtime = 1041840842;  // Mon Jan  6 08:14:02 2003 UTC
const std::string kMtimeSeparator = "From MAILER-DAEMON Mon Jan  6 08:14:02 2003\n";

// Bytes in memory, handed out at most `chunk` at a time.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string bytes, std::size_t chunk = SIZE_MAX)
      : m_bytes(std::move(bytes)), m_chunk(chunk) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min({size, m_chunk, m_bytes.size() - m_at});
    std::memcpy(buffer, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
  }
  std::int64_t FallbackTime() {
    ++fallbackAsked;
    return kMtime;
  }
  int fallbackAsked = 0;

 private:
  std::string m_bytes;
  std::size_t m_chunk;
  std::size_t m_at = 0;
};

// The reader and the filter as the export joins them: one message file's text as a message.
class MboxrdCopy {
 public:
  explicit MboxrdCopy(std::size_t bufferSize = kDefaultBufferSize)
      : m_reader(bufferSize, LineEndRule::kCrOrLf) {}
  template <typename Source>
  CopyEnd CopyMessage(Source& source, TextSink& sink) {
    MboxrdFilter filter(sink, [&source] { return source.FallbackTime(); });
    m_reader.Open(source);
    const CopyEnd end = m_reader.CopyText(filter);
    m_reader.Close();
    return end;
  }

 private:
  MsgLineReader m_reader;
};

struct Written {
  std::string bytes;
  CopyEnd end;
};

Written Mboxrd(const std::string& file, std::size_t bufferSize = kDefaultBufferSize,
               std::size_t chunk = SIZE_MAX) {
  MboxrdCopy writer(bufferSize);
  StringSource source(file, chunk);
  test::CollectingSink sink;
  const CopyEnd end = writer.CopyMessage(source, sink);
  return {sink.bytes, end};
}

// The buffer sizes that put every byte of a short text at a buffer's edge, and the default.
const std::vector<std::size_t> kBufferSizes = {1, 2, 3, 5, 7, 24, 25, 64, kDefaultBufferSize};

// ----- the separator line -----

TEST(IsMboxSeparatorLineTest, Forms) {
  for (const char* line : {"From a Mon Jan  6 09:14:02 2003", "From a Mon Jan 6 09:14:02 2003",
                           "From a@b.example Sun Dec 31 23:59:60 1999 +0100",
                           "From a Mon Jan 16 09:14:02 2003 remote from b"}) {
    EXPECT_TRUE(IsMboxSeparatorLine(line)) << line;
  }
  for (const char* line :
       {"From a", "From  Mon Jan  6 09:14:02 2003", "From a Mon, 6 Jan 2003 09:14:02 +0100",
        "From a Mon Jan  6 09:14 2003", "From a Mon Jan  6 09:14:02 03",
        "From a Mon Jan 32 09:14:02 2003", "From a Mon Jan  6 24:14:02 2003",
        "From a Mon Jan 0 09:14:02 2003", "From a mon Jan  6 09:14:02 2003",
        "From a Mon Jan  6 09:14:02 2003x", ">From a Mon Jan  6 09:14:02 2003",
        "from a Mon Jan  6 09:14:02 2003", ""}) {
    EXPECT_FALSE(IsMboxSeparatorLine(line)) << line;
  }
}

TEST(AsctimeUtcTest, Dates) {
  EXPECT_EQ(AsctimeUtc(0), "Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(AsctimeUtc(kMtime), "Mon Jan  6 08:14:02 2003");
  EXPECT_EQ(AsctimeUtc(951782400), "Tue Feb 29 00:00:00 2000");
  EXPECT_EQ(AsctimeUtc(-1), "Wed Dec 31 23:59:59 1969");
  EXPECT_EQ(AsctimeUtc(253402300799), "Fri Dec 31 23:59:59 9999");
  EXPECT_EQ(AsctimeUtc(253402300800), "Thu Jan  1 00:00:00 1970");  // no five-digit years
  EXPECT_EQ(AsctimeUtc(-30610224001), "Thu Jan  1 00:00:00 1970");  // nor three-digit ones
  EXPECT_EQ(AsctimeUtc(1700000000), "Tue Nov 14 22:13:20 2023");
}

struct DateCase {
  const char* value;
  std::optional<std::int64_t> seconds;
};

class ParseMailDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ParseMailDateTest, Value) {
  EXPECT_EQ(ParseMailDate(GetParam().value), GetParam().seconds) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMailDateTest,
    testing::Values(DateCase{"Mon, 6 Jan 2003 09:14:02 +0100", kMtime},
                    DateCase{"Mon, 06 Jan 2003 03:14:02 -0500", kMtime},
                    DateCase{"6 Jan 2003 08:14:02 +0000", kMtime},  // no weekday
                    DateCase{"Mon, 6 Jan 2003 08:14 GMT", kMtime - 2},
                    DateCase{"Mon,6 Jan 2003 08:14:02 UT", kMtime},
                    DateCase{"Mon, 6 jan 2003 08:14:02 Z", kMtime},  // military zones are UTC
                    DateCase{"Mon, 6 Jan 2003 03:14:02 EST", kMtime},
                    DateCase{"Mon, 6 Jan 2003 01:14:02 PDT", kMtime},
                    DateCase{"Mon, 6 Jan 2003 09:14:02 +01:00", kMtime},
                    DateCase{"Mon, 6 Jan 2003 08:14:02", kMtime},  // no zone: UTC
                    DateCase{"Mon, 6 Jan 03 08:14:02 +0000", kMtime},
                    DateCase{"Mon, 6 Jan 103 08:14:02 +0000", kMtime},
                    DateCase{"Wed, 6 Jan 99 08:14:02 +0000", 915610442},
                    DateCase{"Wed, 6 Jan 49 08:14:02 +0000", 2493533642},
                    // RFC 5322's two-digit years: 50 to 99 are 1950 to 1999, 00 to 49 2000 on.
                    DateCase{"Fri, 6 Jan 50 08:14:02 +0000", -630690358},
                    DateCase{"Thu, 6 Jan 00 08:14:02 +0000", 947146442},
                    DateCase{" (sent) Mon, 6 (the sixth) Jan 2003\r\n 09:14:02 +0100 (CET)",
                             kMtime},
                    DateCase{"Monday, 6 January 2003 09:14:02 +0100", kMtime},
                    DateCase{"Mon Jan  6 08:14:02 2003", kMtime},  // the asctime form
                    DateCase{"Thu, 1 Jan 1970 00:59:59 +0100", -1},
                    DateCase{"Thu, 31 Dec 1999 23:00:00 -0100", 946684800},   // into 2000
                    DateCase{"Sat, 31 Dec 2016 23:59:60 +0000", 1483228800},  // a leap second
                    // The common form's edges: spaces after it, a comment, the range.
                    DateCase{" Mon, 6 Jan 2003 09:14:02 +0100 \t", kMtime},
                    DateCase{"Mon, 6 Jan 2003 09:14:02 +0100 (CET)", kMtime},
                    DateCase{"Mon, 6 Jan 2003 09:14:02 +0100x", std::nullopt},
                    DateCase{"Wed, 1 Jan 1000 00:30:00 +0100", std::nullopt},
                    DateCase{"Fri, 31 Dec 9999 23:59:59 -0001", std::nullopt},
                    DateCase{"Fri, 31 Dec 9999 23:59:59 +0000", 253402300799},
                    DateCase{"", std::nullopt}, DateCase{"yesterday", std::nullopt},
                    DateCase{"Mon, 32 Jan 2003 09:14:02 +0100", std::nullopt},
                    DateCase{"Sat, 29 Feb 2003 09:14:02 +0100", std::nullopt},
                    DateCase{"Sat, 6 Foo 2003 09:14:02 +0100", std::nullopt},
                    DateCase{"Mon, 6 Jan 2003 24:00:00 +0100", std::nullopt},
                    DateCase{"Mon, 6 Jan 2003 09:14:02 +01x0", std::nullopt},
                    DateCase{"Mon, 6 Jan 2003 09:14:02 +0160", std::nullopt},
                    DateCase{"Mon, 6 Jan 2003", std::nullopt},
                    DateCase{"Mon, 6 Jan 12003 09:14:02 +0000", std::nullopt},
                    DateCase{"Mon, 6 Jan 0999 09:14:02 +0000", std::nullopt}));

struct AddressCase {
  const char* value;
  const char* address;
};

class MailAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(MailAddressTest, Value) {
  EXPECT_EQ(MailAddress(GetParam().value), GetParam().address) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailAddressTest,
    testing::Values(
        AddressCase{" alice@example.org", "alice@example.org"},
        AddressCase{" Alice <alice@example.org>", "alice@example.org"},
        AddressCase{" alice@example.org (Alice Smith)", "alice@example.org"},
        AddressCase{" \"Smith, Alice <boss>\" <alice@example.org>", "alice@example.org"},
        AddressCase{" (a (nested) comment) <alice@example.org>", "alice@example.org"},
        AddressCase{" Alice <alice (at home) @ example.org>", "alice@example.org"},
        AddressCase{" Alice\r\n <alice@example.org>", "alice@example.org"},
        AddressCase{" <@relay.example,@other.example:alice@example.org>", "alice@example.org"},
        AddressCase{" alice@example.org, bob@example.org", "alice@example.org"},
        AddressCase{" Team: alice@example.org, bob@example.org;", "alice@example.org"},
        AddressCase{" \"alice smith\"@example.org", "\"alice_smith\"@example.org"},
        // The bare form: spaces anywhere dropped, control characters made '_'.
        AddressCase{" \talice@example.org \r\n", "alice@example.org"},
        AddressCase{" alice @ example.org", "alice@example.org"},
        AddressCase{" alice\x01@example.org", "alice_@example.org"}, AddressCase{" <>", ""},
        AddressCase{" undisclosed-recipients:;", ""}, AddressCase{" (nobody)", ""},
        AddressCase{"", ""}));

// The separator line a text's header block gives, the rest of the message as it is.
struct SeparatorCase {
  const char* text;
  const char* separator;
};

class SeparatorLineTest : public testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorLineTest, FirstLine) {
  const std::string message = Mboxrd(GetParam().text).bytes;
  EXPECT_EQ(message.substr(0, message.find('\n')), GetParam().separator) << GetParam().text;
  EXPECT_TRUE(IsMboxSeparatorLine(GetParam().separator));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorLineTest,
    testing::Values(
        SeparatorCase{"From: Alice <alice@example.org>\r\nDate: Mon, 6 Jan 2003 09:14:02 +0100\r\n"
                      "\r\nbody\r\n",
                      "From alice@example.org Mon Jan  6 08:14:02 2003"},
        // Return-Path comes before From:, in whichever order they stand.
        SeparatorCase{"From: alice@example.org\r\nReturn-Path: <bounces@example.org>\r\n\r\n",
                      "From bounces@example.org Mon Jan  6 08:14:02 2003"},
        SeparatorCase{"Return-Path: <>\r\nFrom: alice@example.org\r\n\r\n",
                      "From alice@example.org Mon Jan  6 08:14:02 2003"},
        // Letter case of the names, folded fields, space before the colon.
        SeparatorCase{
            "FROM:\r\n \"Smith, Alice\"\r\n\t<alice@example.org>\r\ndate :\r\n Tue, 7 Jan "
            "2003\r\n 10:00:00 -0000\r\n\r\n",
            "From alice@example.org Tue Jan  7 10:00:00 2003"},
        SeparatorCase{"Subject: x\nDate: Thu, 1 Jan 98 12:00:00 EST\nFrom: (Bob) bob@example.org\n",
                      "From bob@example.org Thu Jan  1 17:00:00 1998"},
        // The first of two fields counts.
        SeparatorCase{"Date: Mon, 6 Jan 2003 09:14:02 +0100\nDate: Tue, 7 Jan 2003 09:14:02 "
                      "+0100\nFrom: a@example.org\nFrom: b@example.org\n\n",
                      "From a@example.org Mon Jan  6 08:14:02 2003"},
        // No usable date: the file's modification time. No address: MAILER-DAEMON.
        SeparatorCase{"From: alice@example.org\r\nDate: someday\r\n\r\n",
                      "From alice@example.org Mon Jan  6 08:14:02 2003"},
        SeparatorCase{"Subject: nothing else\r\n\r\nFrom: alice@example.org\r\n",
                      "From MAILER-DAEMON Mon Jan  6 08:14:02 2003"},
        SeparatorCase{"", "From MAILER-DAEMON Mon Jan  6 08:14:02 2003"},
        // Fields after the header block do not count, nor after a line that is no field.
        SeparatorCase{"not a header\nFrom: alice@example.org\n",
                      "From MAILER-DAEMON Mon Jan  6 08:14:02 2003"},
        // The text's own separator line is kept when it is one.
        SeparatorCase{
            "From bob@example.org Tue Jan  7 10:00:00 2003\r\nFrom: alice@example.org\r\n",
            "From bob@example.org Tue Jan  7 10:00:00 2003"},
        SeparatorCase{"From bob Tue Jan  7 10:00:00 2003 +0100\rDate: Mon, 6 Jan 2003 09:14:02 "
                      "+0100\r",
                      "From bob Tue Jan  7 10:00:00 2003 +0100"},
        // A first "From " line that is not one keeps its sender and gets a date.
        SeparatorCase{"From bob@example.org\r\nFrom: alice@example.org\r\n",
                      "From bob@example.org Mon Jan  6 08:14:02 2003"},
        SeparatorCase{"From bob@example.org Tue, 7 Jan 2003 10:00:00 +0000\nDate: Wed, 8 Jan 2003 "
                      "10:00:00 +0000\n",
                      "From bob@example.org Wed Jan  8 10:00:00 2003"},
        SeparatorCase{"From \nFrom: alice@example.org\n",
                      "From alice@example.org Mon Jan  6 08:14:02 2003"},
        // A quoted one is no separator line.
        SeparatorCase{">From bob Tue Jan  7 10:00:00 2003\nFrom: alice@example.org\n",
                      "From MAILER-DAEMON Mon Jan  6 08:14:02 2003"}));

// An envelope line that every mail program takes as a separator line stays, though it is not of
// the strict form; one that some program would not take is replaced.
TEST(SeparatorLineTest, KeepsAnEnvelopeLineEveryProgramTakes) {
  const std::string body =
      "From: alice@example.org\r\nDate: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\nhi\r\n";
  for (const std::string kept : {"From rssfeeds@jmason.org  Thu Oct 10 12:32:22 2002",
                                 "From bob@example.org Thu Oct 10 12:32:22 2002"}) {
    const std::string message = Mboxrd(kept + "\r\n" + body).bytes;
    EXPECT_EQ(message.substr(0, message.find('\n')), kept);
  }
  for (const std::string replaced :
       {"From bob@example.org Thu, 10 Oct 2002 12:32:22 +0000", "From bob@example.org"}) {
    const std::string message = Mboxrd(replaced + "\r\n" + body).bytes;
    EXPECT_EQ(message.substr(0, message.find('\n')),
              "From bob@example.org Mon Jan  6 08:14:02 2003")
        << replaced;
  }
}

TEST(SeparatorLineTest, AsksForTheFileTimeOnlyWhenItNeedsIt) {
  MboxrdCopy writer;
  test::CollectingSink sink;
  StringSource dated("Date: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\n");
  writer.CopyMessage(dated, sink);
  StringSource own("From a Mon Jan  6 09:14:02 2003\r\n");
  writer.CopyMessage(own, sink);
  EXPECT_EQ(dated.fallbackAsked + own.fallbackAsked, 0);
  StringSource undated("Subject: x\r\n\r\n");
  writer.CopyMessage(undated, sink);
  EXPECT_EQ(undated.fallbackAsked, 1);
}

// ----- framing and quoting -----

struct MessageCase {
  std::string name;
  std::string text;
  std::string message;
  CopyEnd end = CopyEnd::kEnd;
};

const std::vector<MessageCase> kMessageCases = {
    {"Empty", "", kMtimeSeparator + "\n"},
    {"CtrlZFirst",
     "\x1a"
     "From: a@example.org\r\n",
     kMtimeSeparator + "\n"},
    {"BoundaryFirst", kMarker + "1\r\nFrom: a@example.org\r\n", kMtimeSeparator + "\n",
     CopyEnd::kBoundary},
    {"CrLf", "Subject: x\r\n\r\nbody\r\n", kMtimeSeparator + "Subject: x\n\nbody\n\n"},
    {"NoLastLineEnd", "Subject: x\r\n\r\nbody", kMtimeSeparator + "Subject: x\n\nbody\n\n"},
    {"LfOnly", "Subject: x\n\nbody\n", kMtimeSeparator + "Subject: x\n\nbody\n\n"},
    {"LoneCr", "Subject: x\r\rbody\r", kMtimeSeparator + "Subject: x\n\nbody\n\n"},
    {"OnlyLoneCrs", "\r\r\r", kMtimeSeparator + "\n\n\n\n"},
    {"MixedEnds", "a\r\n\nb\r\r\nc\n\r", kMtimeSeparator + "a\n\nb\n\nc\n\n\n"},
    {"EmptyLastLines", "Subject: x\n\nbody\n\n\n", kMtimeSeparator + "Subject: x\n\nbody\n\n\n\n"},
    {"OneLine", "just one line", kMtimeSeparator + "just one line\n\n"},
    {"Quoting",
     "Subject: q\n\nFrom x\n>From x\n>>>From x\r\nFrom\n>From\nFromage\n From x\nfrom x\n>>>>\n"
     ">x From y\nFrom",
     kMtimeSeparator +
         "Subject: q\n\n>From x\n>>From x\n>>>>From x\nFrom\n>From\nFromage\n From x\nfrom x\n"
         ">>>>\n>x From y\nFrom\n\n"},
    {"QuotedAfterLoneCr", "Subject: q\r\rFrom x\r>From y\r",
     kMtimeSeparator + "Subject: q\n\n>From x\n>>From y\n\n"},
    {"QuotedAfterRunsOfLoneCrs",
     "Subject: q\r\r\rFrom w\r\r\r\rFrom x\r\r\r>From y\r\rFro\r\r\rFrom\r",
     kMtimeSeparator + "Subject: q\n\n\n>From w\n\n\n\n>From x\n\n\n>>From y\n\nFro\n\n\nFrom\n\n"},
    {"FromLineInTheHeaderBlock", "Subject: x\nFrom y\n\nbody",
     kMtimeSeparator + "Subject: x\n>From y\n\nbody\n\n"},
    {"SeparatorLineInTheBody",
     "From a Mon Jan  6 09:14:02 2003\n\nbody\n\nFrom b Mon Jan  6 09:14:02 2003\nmore\n",
     "From a Mon Jan  6 09:14:02 2003\n\nbody\n\n>From b Mon Jan  6 09:14:02 2003\nmore\n\n"},
    {"OwnSeparatorOnly", "From a Mon Jan  6 09:14:02 2003", "From a Mon Jan  6 09:14:02 2003\n\n"},
    {"BoundaryAfterCrLf", "Subject: a\r\nbody\r\n" + kMarker + "\r\njunk\r\n",
     kMtimeSeparator + "Subject: a\nbody\n\n", CopyEnd::kBoundary},
    {"BoundaryAfterLoneCr", "Subject: a\r" + kMarker + "\rjunk", kMtimeSeparator + "Subject: a\n\n",
     CopyEnd::kBoundary},
    // A line after a lone LF starts where a mail program starts one: a boundary line there ends
    // the text too, so that no data after it enters the mailbox.
    {"BoundaryAfterLf", "Subject: a\n" + kMarker + "\nb", kMtimeSeparator + "Subject: a\n\n",
     CopyEnd::kBoundary},
    {"NoBoundaryInsideALine", "a -------Calyxon-Boundary-\r\n",
     kMtimeSeparator + "a -------Calyxon-Boundary-\n\n"},
    {"AlmostABoundary", "a\r\n-------Calyxon-Boundary\r\n",
     kMtimeSeparator + "a\n-------Calyxon-Boundary\n\n"},
    {"CtrlZInALine",
     "Subject: a\r\nbo\x1a"
     "dy\r\n",
     kMtimeSeparator + "Subject: a\nbo\n\n"},
    {"CtrlZAfterCr", "Subject: a\r\x1a\n", kMtimeSeparator + "Subject: a\n\n"},
    {"NulAndHighBytes", std::string("Subject: \x80\xff\r\n\r\nA\0B\r\n", 20),
     kMtimeSeparator + std::string("Subject: \x80\xff\n\nA\0B\n\n", 18)},
};

class MboxrdMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(MboxrdMessageTest, AtEveryBufferEdge) {
  for (const std::size_t bufferSize : kBufferSizes) {
    for (const std::size_t chunk : {std::size_t{1}, SIZE_MAX}) {
      const Written written = Mboxrd(GetParam().text, bufferSize, chunk);
      EXPECT_EQ(written.bytes, GetParam().message)
          << "buffer " << bufferSize << ", chunk " << chunk;
      EXPECT_EQ(written.end, GetParam().end) << "buffer " << bufferSize << ", chunk " << chunk;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MboxrdMessageTest, testing::ValuesIn(kMessageCases),
                         [](const auto& info) { return info.param.name; });

// The message as a mboxrd reader takes it back: one message, nothing unquoted.
std::string ReadBack(const std::string& message) {
  int unquoted = 0;
  const std::vector<test::ReadMessage> messages = test::ReadMboxrd(message, &unquoted);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_EQ(unquoted, 0);
  if (messages.size() != 1) return {};
  EXPECT_TRUE(IsMboxSeparatorLine(messages[0].separator)) << messages[0].separator;
  return messages[0].body;
}

TEST(MboxrdMessageTest, GeneratedStoresReadBackAsTheirTexts) {
  for (const auto& [name, file] : test::GeneratedStore(13, 60)) {
    const std::string expected = test::WithoutFromLine(test::LfText(file));
    for (const std::size_t bufferSize :
         {std::size_t{3}, std::size_t{31}, std::size_t{4096}, kDefaultBufferSize}) {
      EXPECT_EQ(ReadBack(Mboxrd(file, bufferSize).bytes), expected) << name << ", " << bufferSize;
    }
  }
}

// The message the text of a file gives when its header block is "Subject: x" alone: the lines
// with LF, every ">*From " line with one more '>'.
std::string QuotedMessage(const std::string& file) {
  std::string message = kMtimeSeparator;
  const std::string text = test::LfText(file);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (line.find_first_not_of('>') == line.find("From ")) message += '>';
    message += line;
    at = end;
  }
  return message + "\n";
}

// Lines of every length around 16 and 32 bytes, with CR LF, LF and lone CR ends, empty lines one
// after the other, and lines that start with '>', 'F' or "From " among them: the CRs and the line
// starts fall on every byte of the blocks the copy takes at once, and on the edges of the
// buffer's reads and of the pieces the reader hands over.
TEST(MboxrdMessageTest, QuotingAndLineEndsWhereverTheyFall) {
  const std::string starts[] = {"", "", "", "", ">", ">>From ", "From ", "F", "Fro", ">x", "-"};
  const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r\n\r\n", "\n", "\r"};
  std::mt19937 random(26);
  for (int round = 0; round < 120; ++round) {
    std::string file = "Subject: x\r\n\r\n";
    const int lines = 1 + static_cast<int>(random() % 60);
    for (int i = 0; i < lines; ++i) {
      file += starts[random() % std::size(starts)];
      file.append(random() % 40, static_cast<char>('a' + random() % 26));
      file += ends[random() % std::size(ends)];
    }
    if (round % 3 == 0) file += "last line without an end";
    const std::string expected = QuotedMessage(file);
    for (const std::size_t bufferSize :
         {std::size_t{7}, std::size_t{32}, std::size_t{33}, std::size_t{100}, kDefaultBufferSize}) {
      for (const std::size_t chunk : {std::size_t{13}, SIZE_MAX}) {
        const Written written = Mboxrd(file, bufferSize, chunk);
        ASSERT_EQ(written.bytes, expected)
            << "round " << round << ", buffer " << bufferSize << ", chunk " << chunk;
        EXPECT_EQ(written.end, CopyEnd::kEnd);
      }
    }
  }
}

// A boundary line after a CR LF or an LF that falls on every byte of the blocks the reader looks
// at once, and at the edges of its reads: the text ends there, whatever lies after it.
TEST(MboxrdMessageTest, ABoundaryLineEndsTheTextWhereverItsLineEndFalls) {
  for (const std::string end : {"\r\n", "\n"}) {
    for (std::size_t length = 0; length < 140; ++length) {
      const std::string before = "Subject: x\r\n\r\n" + std::string(length, 'a') + end;
      const std::string file = before + kMarker + "\r\nFrom the data\r\n";
      for (const std::size_t bufferSize : {std::size_t{64}, std::size_t{100}, kDefaultBufferSize}) {
        const Written written = Mboxrd(file, bufferSize);
        ASSERT_EQ(written.bytes, QuotedMessage(before)) << length << ", buffer " << bufferSize;
        EXPECT_EQ(written.end, CopyEnd::kBoundary);
      }
    }
  }
}

// Texts longer than the filter hands over at once, of lines that hold one CR in 16 bytes, two, or
// more: what the filter collects is handed over at its limit wherever the lines lie.
TEST(MboxrdMessageTest, LongTextsOfShortLinesGoOverWhole) {
  for (const std::string line : {"abcdefghijklmn\r\n", "abcdef\r\n", "a\r\n", "\r\n",
                                 "abcdefghijklmnopqrstuvwxyzabc\n", "From x\r\n"}) {
    std::string file = "Subject: x\r\n\r\n";
    while (file.size() < 3 * MboxrdFilter::kHandOverSize + 17) file += line;
    const std::string expected = QuotedMessage(file);
    for (const std::size_t bufferSize : {std::size_t{4096}, kDefaultBufferSize}) {
      EXPECT_EQ(Mboxrd(file, bufferSize).bytes, expected) << line << ", buffer " << bufferSize;
    }
  }
}

TEST(MboxrdMessageTest, AShortWriteStopsTheCopy) {
  const std::string text = "Subject: x\r\n\r\n" + std::string(1000, 'a') + "\r\nFrom b\r\nc\r\n";
  const std::string whole = Mboxrd(text).bytes;
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{10}, std::size_t{60}, std::size_t{500}, whole.size() - 1}) {
    MboxrdCopy writer(64);
    StringSource source(text);
    test::CollectingSink sink(limit);
    EXPECT_EQ(writer.CopyMessage(source, sink), CopyEnd::kShortWrite) << limit;
    EXPECT_EQ(sink.bytes, whole.substr(0, limit));
    EXPECT_FALSE(sink.calledAfterRefusal) << "put after a short write";
  }
}

// A line of `size` bytes without a line end, made as it is read.
class LongLineSource : public ByteSource {
 public:
  explicit LongLineSource(std::uint64_t size) : m_left(size) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_left));
    std::memset(buffer, 'x', n);
    m_left -= n;
    return n;
  }
  std::int64_t FallbackTime() { return kMtime; }

 private:
  std::uint64_t m_left;
};

// Counts what is put and keeps its last bytes.
class CountingSink : public TextSink {
 public:
  bool Put(const char* data, std::size_t size) override {
    total += size;
    largestPut = std::max(largestPut, size);
    tail.append(data, size);
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    if (head.size() < 64) head.append(data, std::min<std::size_t>(size, 64 - head.size()));
    return true;
  }
  std::uint64_t total = 0;
  std::size_t largestPut = 0;
  std::string head;
  std::string tail;
};

// The writer holds at most its buffer and the held header block, however long the line: a long
// single-line file goes through in pieces of that size.
TEST(MboxrdMessageTest, AVeryLongLineGoesThroughInBoundedPieces) {
  const std::uint64_t size = std::uint64_t{300} << 20;
  MboxrdCopy writer;
  LongLineSource source(size);
  CountingSink sink;
  EXPECT_EQ(writer.CopyMessage(source, sink), CopyEnd::kEnd);
  EXPECT_EQ(sink.total, kMtimeSeparator.size() + size + 2);
  EXPECT_LE(sink.largestPut, MboxrdFilter::kHeldLimit + kDefaultBufferSize);
  EXPECT_EQ(sink.head, kMtimeSeparator + std::string(64 - kMtimeSeparator.size(), 'x'));
  EXPECT_EQ(sink.tail, std::string(62, 'x') + "\n\n");
}

TEST(MboxrdMessageTest, AHeaderBlockBeyondTheHeldLimitIsWrittenAsItIs) {
  const std::string text = "Subject: " + std::string(MboxrdFilter::kHeldLimit, 's') +
                           "\r\nFrom: alice@example.org\r\nFrom b\r\n\r\nbody\r\n";
  EXPECT_EQ(Mboxrd(text).bytes, kMtimeSeparator +
                                    "Subject: " + std::string(MboxrdFilter::kHeldLimit, 's') +
                                    "\nFrom: alice@example.org\n>From b\n\nbody\n\n");
}

// ----- the export -----

TEST(MboxrdExportTest, EveryFileIsOneMessageWithTheSameReports) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.msg", "From: alice@example.org\r\nDate: Mon, 6 Jan 2003 09:14:02 +0100\r\n\r\nhi\r\n" +
                    kMarker + "\r\njunk"},
      {"b.msg", "no separator\nFrom here on\n"},
      {"c.msg", ""},
  };
  for (const auto& [name, bytes] : files) test::WriteFile(dir / name, bytes);
  test::RecordingReport plain;
  ExportMsgFolder(dir.Path(), dir / "plain.mbx", plain);
  test::RecordingReport mboxrd;
  ExportMsgFolder(dir.Path(), dir / "rd.mbx", mboxrd, MailboxForm::kMboxrd);
  std::vector<std::string> expectedCalls = plain.calls;
  expectedCalls.back() = "info:" + SummaryText(3, dir / "rd.mbx");
  EXPECT_EQ(mboxrd.calls, expectedCalls);

  std::string expected;
  for (const std::string& name : mboxrd.Exported()) {
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    expected += Mboxrd(file->second).bytes;
  }
  // The files' own times, not the test's: the made separator lines are compared apart.
  std::string mailbox = test::ReadFile(dir / "rd.mbx");
  for (std::size_t at = 0; (at = expected.find(kMtimeSeparator, at)) != std::string::npos;) {
    ASSERT_EQ(mailbox.compare(at, 19, "From MAILER-DAEMON "), 0);
    mailbox.replace(at, kMtimeSeparator.size(), kMtimeSeparator);
    at += kMtimeSeparator.size();
  }
  EXPECT_EQ(mailbox, expected);
}

// Stores written with LF line ends, and with both kinds: in the mboxrd form a boundary line
// ends the text wherever a line starts, so that none of the reader's data after it (NUL bytes
// among them) enters the mailbox; the default form keeps its own line rules.
TEST(MboxrdExportTest, NoByteAfterABoundaryLineInLfOnlyAndMixedStores) {
  const std::string data = std::string("\0\0\x01reader data\nFrom x\n", 23);
  std::vector<std::pair<std::string, std::string>> files = {
      {"lf.msg", "Subject: lf\n\nbody\n" + kMarker + "x\n" + data},
      {"lf-no-end.msg", "Subject: e\n\nlast\n" + kMarker + data},
      {"mixed.msg", "Subject: m\r\n\r\ncr lf\r\nlf\ncr\r" + kMarker + "\r\n" + data},
      {"lf-first.msg", kMarker + "\n" + data},
  };
  for (auto [name, file] : test::GeneratedStore(25, 40)) {
    if (files.size() % 2 == 0) {  // every other one with LF line ends only
      std::string lf;
      for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
        lf += file[i] == '\r' ? '\n' : file[i];
      }
      file = lf;
    }
    files.emplace_back(name, file);
  }
  test::TempDir dir;
  for (const auto& [name, bytes] : files) test::WriteFile(dir / name, bytes);
  test::RecordingReport plain;
  ExportMsgFolder(dir.Path(), dir / "plain.mbx", plain);
  test::RecordingReport mboxrd;
  ExportMsgFolder(dir.Path(), dir / "rd.mbx", mboxrd, MailboxForm::kMboxrd);
  const std::vector<std::string> exported = mboxrd.Exported();
  ASSERT_EQ(exported, plain.Exported());

  const std::string mailbox = test::ReadFile(dir / "rd.mbx");
  EXPECT_EQ(mailbox.find(data), std::string::npos);
  int unquoted = 0;
  const std::vector<test::ReadMessage> messages = test::ReadMboxrd(mailbox, &unquoted);
  EXPECT_EQ(unquoted, 0);
  ASSERT_EQ(messages.size(), files.size());
  std::string expectedPlain;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string& name = exported[i];
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const auto& entry) { return entry.first == name; });
    EXPECT_EQ(messages[i].body, test::WithoutFromLine(test::LfText(file->second))) << name;
    EXPECT_EQ(("\n" + messages[i].body).find("\n" + kMarker), std::string::npos) << name;
    expectedPlain += test::ReferenceMailboxText(file->second);
  }
  // The default form as before: an LF-only file is one line, copied whole.
  const std::string plainMailbox = test::ReadFile(dir / "plain.mbx");
  EXPECT_EQ(plainMailbox, expectedPlain);
  EXPECT_NE(plainMailbox.find(data), std::string::npos);
}

// A made separator line without a Date: takes the file's modification time.
TEST(MboxrdExportTest, TheFileTimeIsTheFileModificationTime) {
  test::TempDir dir;
  test::WriteFile(dir / "a.msg", "Subject: no date\r\n");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  test::RecordingReport report;
  ExportMsgFolder(dir.Path(), dir / "now.mbx", report, MailboxForm::kMboxrd);
  const std::string made = test::ReadFile(dir / "now.mbx").substr(0, kMtimeSeparator.size() - 1);
  // Within a minute of now, which the clock of every system tells alike.
  bool near = false;
  for (std::int64_t t = now - 60; t <= now + 60 && !near; ++t) {
    near = made == "From MAILER-DAEMON " + AsctimeUtc(t);
  }
  EXPECT_TRUE(near) << made;
#ifndef _WIN32
  struct utimbuf times = {kMtime, kMtime};
  ASSERT_EQ(::utime((dir / "a.msg").c_str(), &times), 0);
  ExportMsgFolder(dir.Path(), dir / "set.mbx", report, MailboxForm::kMboxrd);
  EXPECT_EQ(test::ReadFile(dir / "set.mbx"), kMtimeSeparator + "Subject: no date\n\n");
#endif
}

}  // namespace
}  // namespace msg2mbx
