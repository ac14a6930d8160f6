// Tests of the Windows window's offer after an export: the mailbox checked as msg2mbx-cli --check
// does, and where the mail programs would not show one message per file, the question whether to
// write it again in the mboxrd form.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Unit1.h"
#include "form_layout.h"
#include "message_box.h"
#include "test_support.h"
#include "win32_support.h"
#include "win32_ui_test_support.h"

namespace msg2mbx {
namespace {

using test::InterceptedBoxes;
using test::ReadFile;
using test::ShowAndActivate;
using test::TempDir;
using test::WhenShown;

std::string Summary(int count, const std::string& mailbox) {
  return std::to_string(count) + " files converted to " + mailbox + "!";
}

// The window, counting its beeps.
class BeepCountingForm : public TForm1 {
 public:
  void Beep() override {
    TForm1::Beep();
    ++beeps;
  }
  int beeps = 0;
};

using test::DefaultFormMailbox;
using test::MboxrdFormMailbox;

// The name Wine's host system knows a path by, or empty where there is no such host.
std::string HostPath(const std::string& path) {
  using HostName = char*(CDECL*)(const wchar_t*);
  const auto hostName = reinterpret_cast<HostName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (hostName == nullptr) return {};
  char* name = hostName(Wide(path).c_str());
  if (name == nullptr) return {};
  std::string host(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return host;
}

class Win32MboxrdOfferTest : public testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirectory(store);
    test::WriteStore(store, test::StoreWithoutEnvelopeLines());
  }
  void TearDown() override { MessageBoxes::SetAnswer(false); }

  TempDir dir;
  std::string store = dir.Path() + "\\store";
  std::string mailbox = dir.Path() + "\\out.mbx";
};

class AnsweredTest : public Win32MboxrdOfferTest, public testing::WithParamInterface<bool> {};

TEST_P(AnsweredTest, AStoreWithoutEnvelopeLinesGetsTheQuestion) {
  const bool yes = GetParam();
  BeepCountingForm form;
  ASSERT_TRUE(ShowAndActivate(form));
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, mailbox);
  std::string atQuestion;
  InterceptedBoxes boxes([&](const MessageBoxes::Box& box) {
    if (box.question) atQuestion = ReadFile(mailbox);
  });
  MessageBoxes::SetAnswer(yes);
  test::PressKey('S', false, true);
  ASSERT_TRUE(test::PumpUntil(form, [&] { return boxes.boxes.size() == (yes ? 3u : 2u); }));

  // The summary, then the question over the window, while the mailbox is in the default form.
  EXPECT_EQ(boxes.boxes[0].text, Summary(3, mailbox));
  EXPECT_FALSE(boxes.boxes[0].question);
  const MessageBoxes::Box& question = boxes.boxes[1];
  EXPECT_TRUE(question.question);
  EXPECT_FALSE(question.system);
  EXPECT_EQ(question.icon, MessageBoxes::Icon::kWarning);
  EXPECT_EQ(question.caption, "Warning");
  EXPECT_EQ(question.owner, form.Handle());
  EXPECT_EQ(question.text.rfind("Thunderbird will show no message of the 3 files.\n"
                                "Mutt, NeoMutt and Dovecot will not open the mailbox.\n",
                                0),
            0u)
      << question.text;
  EXPECT_EQ(atQuestion, DefaultFormMailbox(store));

  if (!yes) {
    EXPECT_EQ(ReadFile(mailbox), DefaultFormMailbox(store));
    EXPECT_EQ(form.beeps, 1);
    return;
  }
  // Yes: the same run in the mboxrd form, with its status line, beep and summary.
  EXPECT_EQ(boxes.boxes[2].text, Summary(3, mailbox));
  EXPECT_EQ(boxes.boxes[2].icon, MessageBoxes::Icon::kInformation);
  EXPECT_EQ(form.beeps, 2);
  EXPECT_EQ(test::TextOf(form.Label6), "Exporting " + test::ListingOrder(store).back());
  EXPECT_EQ(ReadFile(mailbox), MboxrdFormMailbox(store, dir.Path() + "\\cli.mbx"));

  // Python's mailbox, Mutt and Dovecot on the host read it back: one message per file, each the
  // file's text. Wine starts the host's program but cannot wait for it: it writes its verdict
  // into a file, which the test waits for.
  const std::string hostMailbox = HostPath(mailbox);
  if (hostMailbox.empty()) GTEST_SKIP() << "no host system to run the mail readers on";
  const std::string verdict = dir.Path() + "\\readers.txt";
  const std::string command =
      std::string("\"") + MSG2MBX_HOST_PYTHON + "\" \"" MSG2MBX_READERS +
      "/mboxrd_roundtrip.py\" --store \"" + HostPath(store) + "\" --mailbox \"" + hostMailbox +
      "\" --readers python,mutt,dovecot " + "--verdict \"" + HostPath(verdict) + "\"";
  std::wstring commandLine = Wide(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
      << command;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string said;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::GetFileAttributesW(Wide(verdict).c_str()) != INVALID_FILE_ATTRIBUTES) {
      said = ReadFile(verdict);
      if (said.find("\nend\n") != std::string::npos) break;
    }
    ::Sleep(100);
  }
  EXPECT_EQ(said.rfind("ok\n", 0), 0u) << said;
}

INSTANTIATE_TEST_SUITE_P(YesAndNo, AnsweredTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Yes" : "No");
                         });

TEST_F(Win32MboxrdOfferTest, ACleanStoreGetsNoSecondBox) {
  TempDir other;
  const std::string clean = other.Path() + "\\store";
  test::CopySampleStore(clean);
  BeepCountingForm form;
  SetWindowTextOf(form.edMsgDir, clean);
  SetWindowTextOf(form.edMBXName, mailbox);
  InterceptedBoxes boxes;
  MessageBoxes::SetAnswer(true);
  form.sbtStartClick();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, Summary(4, mailbox));
  EXPECT_EQ(form.beeps, 1);
  EXPECT_EQ(ReadFile(mailbox), test::ExpectedSampleMailbox(clean));
}

TEST_F(Win32MboxrdOfferTest, AFailedRewriteIsReportedAsAnyFailure) {
  BeepCountingForm form;
  form.Show();
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, mailbox);
  // While the question is up, a folder takes the mailbox's place: the rewrite cannot create it.
  bool replaced = false;
  InterceptedBoxes boxes([&](const MessageBoxes::Box& box) {
    if (!box.question || replaced) return;
    replaced = true;
    ::DeleteFileW(Wide(mailbox).c_str());
    ::CreateDirectoryW(Wide(mailbox).c_str(), nullptr);
  });
  MessageBoxes::SetAnswer(true);
  form.sbtStartClick();
  MessageBoxes::SetAnswer(false);
  ASSERT_EQ(boxes.boxes.size(), 3u);
  EXPECT_TRUE(boxes.boxes[1].question);
  EXPECT_TRUE(boxes.boxes[2].system);
  EXPECT_EQ(boxes.boxes[2].caption, layout::kApplicationTitle);
  EXPECT_EQ(boxes.boxes[2].text, "File access denied.");
  EXPECT_EQ(form.beeps, 1);  // no beep and no summary after a failure

  // The window stays usable: Start again, with the mailbox's place free, exports and asks again.
  ASSERT_TRUE(::RemoveDirectoryW(Wide(mailbox).c_str()));
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  EXPECT_EQ(test::TextOf(form.edMBXName), mailbox);
  form.sbtStartClick();
  ASSERT_EQ(boxes.boxes.size(), 5u);
  EXPECT_EQ(boxes.boxes[3].text, Summary(3, mailbox));
  EXPECT_TRUE(boxes.boxes[4].question);
  EXPECT_EQ(ReadFile(mailbox), DefaultFormMailbox(store));
}

class RealBoxTest : public Win32MboxrdOfferTest, public testing::WithParamInterface<bool> {};

TEST_P(RealBoxTest, TheQuestionAnswersWithEnterAndEsc) {
  const bool enter = GetParam();
  TForm1 form;
  ASSERT_TRUE(ShowAndActivate(form));
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, mailbox);
  // The boxes come one after another: each watch starts when the box before it is closed.
  bool summaryRan = false;
  bool questionRan = false;
  bool secondSummaryRan = false;
  RECT yes{}, no{}, box{}, text{};
  std::string yesText, noText;
  WhenShown(
      L"Information",
      [&](HWND) {
        WhenShown(
            L"Warning",
            [&](HWND shown) {
              ::GetClientRect(shown, &box);
              ::GetWindowRect(::GetDlgItem(shown, IDYES), &yes);
              ::GetWindowRect(::GetDlgItem(shown, IDNO), &no);
              ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&yes), 2);
              ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&no), 2);
              ::GetWindowRect(::GetDlgItem(shown, MessageBoxes::kTextId), &text);
              ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&text), 2);
              yesText = test::TextOf(::GetDlgItem(shown, IDYES));
              noText = test::TextOf(::GetDlgItem(shown, IDNO));
              if (enter) {
                WhenShown(
                    L"Information", [](HWND) { test::PressKey(VK_RETURN); }, &secondSummaryRan);
              }
              test::PressKey(enter ? VK_RETURN : VK_ESCAPE);
            },
            &questionRan);
        test::PressKey(VK_RETURN);
      },
      &summaryRan);
  form.sbtStartClick();
  EXPECT_TRUE(summaryRan);
  EXPECT_TRUE(questionRan);
  EXPECT_EQ(secondSummaryRan, enter);
  EXPECT_EQ(yesText, "&Yes");
  EXPECT_EQ(noText, "&No");
  EXPECT_LE(std::abs((yes.left + no.right) - box.right), 1) << "Yes and No are not centred";
  EXPECT_EQ(yes.top, no.top);
  // The text right of the icon, inside the box, above the buttons.
  EXPECT_GE(text.left, 44);
  EXPECT_LE(text.right, box.right) << "the text runs past the box's edge";
  EXPECT_LE(text.bottom, yes.top);
  EXPECT_EQ(ReadFile(mailbox),
            enter ? MboxrdFormMailbox(store, dir.Path() + "\\cli.mbx") : DefaultFormMailbox(store));
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
}

INSTANTIATE_TEST_SUITE_P(EnterAndEsc, RealBoxTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Enter" : "Esc");
                         });

}  // namespace
}  // namespace msg2mbx
