// Tests of the Windows window, driven through its messages as a user would: its controls, its
// defaults, and exports started from it.

#include "Unit1.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "application.h"
#include "controls.h"
#include "export_msg_folder.h"
#include "file_layer.h"
#include "form1_places.h"
#include "form_layout.h"
#include "message_box.h"
#include "pictures.h"
#include "select_dir_dlg.h"
#include "test_support.h"
#include "web_link.h"
#include "win32_support.h"
#include "win32_ui_test_support.h"

namespace msg2mbx {
namespace {

namespace xpm {
#include "banner.xpm"
#include "envelope_globe.xpm"
#include "lightning_glyph.xpm"
#include "stacked_pages_glyph.xpm"
}  // namespace xpm

using test::BrowserStandIn;
using test::Click;
using test::CopySampleStore;
using test::CurrentDirectoryGuard;
using test::ExpectedPlace;
using test::ExpectedSampleMailbox;
using test::InterceptedBoxes;
using test::kForm1Places;
using test::ListingOrder;
using test::MakeDirectory;
using test::PlaceOf;
using test::PressKey;
using test::PumpUntil;
using test::ReadFile;
using test::ShowAndActivate;
using test::TempDir;
using test::TextOf;
using test::TipOf;
using test::TypeText;
using test::WhenShown;
using test::WriteFile;

// The status label's text before any export has run. The failure test expects it again after the
// invalid-filename error, so a start that is rejected before its first file leaves the status line
// untouched.
const std::string kTwelveSpaces(12, ' ');

// Builds the text of the information box. For example, Summary(4, "D:\\t\\out.mbx") gives "4 files
// converted to D:\\t\\out.mbx!". The mailbox is named exactly as the caller passes it, so a test
// that typed quotes must pass the name without them.
std::string Summary(int count, const std::string& mailbox) {
  return std::to_string(count) + " files converted to " + mailbox + "!";
}

// The class each control of Form1 has, by its name.
std::wstring ClassOf(const std::string& name) {
  // Bevel1 is checked before the general "Bevel" prefix because it also starts with that prefix;
  // swapping the two lines would give it the line class. Each rfind(prefix, 0) == 0 is a
  // starts-with test, since a backward search from position 0 can only match there.
  if (name == "Bevel1") return kBevelBoxClass;
  if (name.rfind("Bevel", 0) == 0) return kBevelLineClass;
  if (name.rfind("sbt", 0) == 0) return kSpeedButtonClass;
  if (name.rfind("Image", 0) == 0) return kPictureClass;
  if (name.rfind("ed", 0) == 0) return L"Edit";
  return L"Static";
}

// GetClassNameW truncates to 63 characters plus the terminator. If the call fails, the zero-filled
// buffer yields an empty name.
std::wstring WindowClass(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// The controls of the window, from the front to the back.
std::vector<HWND> FrontToBack(HWND window) {
  // GW_CHILD gives the topmost child and GW_HWNDNEXT walks down the z-order, so element 0 is the
  // frontmost control. Only direct children are listed, not their own children.
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

HWND Member(TForm1& form, const std::string& name) {
  // Pointers to the form's handle fields, in the same order as kForm1Places: entry i of that table
  // names members[i]. Adding or moving a control means changing both lists together, or names
  // resolve to the wrong handle.
  HWND* const members[] = {
      &form.Bevel1, &form.Label1, &form.Label2,    &form.Label3, &form.sbtStart, &form.Label4,
      &form.Label5, &form.Label6, &form.sbtSelDir, &form.Bevel2, &form.Image1,   &form.Label7,
      &form.Image2, &form.Label8, &form.Label9,    &form.Bevel3, &form.edMsgDir, &form.edMBXName};
  for (std::size_t i = 0; i < std::size(kForm1Places); ++i) {
    if (name == kForm1Places[i].name) return *members[i];
  }
  // An unknown name gives null, which ControlsAtTheirPlaces stops on with ASSERT_NE.
  return nullptr;
}

LOGFONTW FontOf(HWND control) {
  LOGFONTW font{};
  // If the handle cannot be read by GetObjectW, the zero-initialised LOGFONTW comes back with an
  // empty face name and zero height, so the font checks fail with a message instead of reading
  // garbage.
  const auto handle = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
  ::GetObjectW(handle, sizeof font, &font);
  return font;
}

// The colour the window gives a label's text when the label paints.
COLORREF TextColourOf(TForm1& form, HWND label) {
  // The form's WM_CTLCOLORSTATIC handling is invoked directly with a scratch memory DC, as if the
  // label were painting. Any text colour the form sets lands on this DC and is read back; the
  // brush the message returns is ignored.
  const HDC dc = ::CreateCompatibleDC(nullptr);
  ::SendMessageW(form.Handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(label));
  const COLORREF colour = ::GetTextColor(dc);
  ::DeleteDC(dc);
  return colour;
}

// An XPM's pixels as 0xRRGGBB, with every pixel of its bottom-left pixel's colour given as
// `background` when it is drawn transparent.
Pixels FromXpm(const char* const* xpm, bool transparent, COLORREF background) {
  // The header holds width, height, number of colours and characters per pixel. For example, "16
  // 16 4 1" means a 16 by 16 picture with four colour lines after the header.
  int width = 0, height = 0, colours = 0, perPixel = 0;
  std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel);
  // Each colour line begins with its perPixel-character code, and the six hex digits after its
  // last '#' become 0xRRGGBB. For example, ". c #C0C0C0" maps "." to 0xC0C0C0.
  std::vector<std::pair<std::string, std::uint32_t>> table;
  for (int i = 1; i <= colours; ++i) {
    const std::string entry = xpm[i];
    const std::size_t hash = entry.rfind('#');
    table.emplace_back(
        entry.substr(0, static_cast<std::size_t>(perPixel)),
        static_cast<std::uint32_t>(std::stoul(entry.substr(hash + 1, 6), nullptr, 16)));
  }
  Pixels pixels{width, height, {}};
  for (int y = 0; y < height; ++y) {
    // Pixel rows come after the header line and the colour lines, so row y is xpm[1 + colours +
    // y].
    const std::string row = xpm[1 + colours + y];
    for (int x = 0; x < width; ++x) {
      const std::string code =
          row.substr(static_cast<std::size_t>(x * perPixel), static_cast<std::size_t>(perPixel));
      // Codes are matched by a linear search of the table. A code with no entry adds no pixel,
      // which shows up later as a size or pixel mismatch.
      for (const auto& [name, rgb] : table) {
        if (name == code) pixels.rgb.push_back(rgb);
      }
    }
  }
  if (transparent) {
    // The transparent key is the bottom-left pixel: row height - 1, column 0, at index (height -
    // 1) * width. For a 16 by 16 picture that is index 240.
    const std::uint32_t key = pixels.rgb[static_cast<std::size_t>((height - 1) * width)];
    // A COLORREF keeps red in its low byte, so the channels are taken apart and repacked as
    // 0xRRGGBB to match the order the table uses.
    const std::uint32_t fill = (static_cast<std::uint32_t>(GetRValue(background)) << 16) |
                               (static_cast<std::uint32_t>(GetGValue(background)) << 8) |
                               GetBValue(background);
    for (std::uint32_t& pixel : pixels.rgb) {
      if (pixel == key) pixel = fill;
    }
  }
  return pixels;
}

class Win32Unit1Test : public testing::Test {
 protected:
  // Runs before every test; ExportFromTheWindowTest calls it first from its own SetUp.
  void SetUp() override { SetUpApplication(); }
};

TEST_F(Win32Unit1Test, ControlsAtTheirPlaces) {
  TForm1 form;
  for (const ExpectedPlace& expected : kForm1Places) {
    SCOPED_TRACE(expected.name);
    const HWND control = Member(form, expected.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(::GetParent(control), form.Handle());
    EXPECT_EQ(WindowClass(control), ClassOf(expected.name));
    const layout::Rect place = PlaceOf(control);
    // Labels marked growsToText may widen and grow taller to fit their font. Only their top-left
    // corner is exact and their size is a minimum, but they must still end left of the edit boxes.
    if (!expected.growsToText) {
      EXPECT_EQ(place,
                (layout::Rect{expected.left, expected.top, expected.width, expected.height}));
    } else {
      EXPECT_EQ(place.left, expected.left);
      EXPECT_EQ(place.top, expected.top);
      EXPECT_GE(place.width, expected.width);
      EXPECT_GE(place.height, expected.height);
      EXPECT_LT(place.Right(), PlaceOf(form.edMsgDir).left) << "runs into the edit boxes";
    }
  }
}

TEST_F(Win32Unit1Test, ControlsBackToFront) {
  TForm1 form;
  std::vector<HWND> expected;
  // kForm1Places lists the controls back to front, so the front-to-back walk is reversed before
  // comparing.
  for (const ExpectedPlace& place : kForm1Places) expected.push_back(Member(form, place.name));
  std::vector<HWND> backToFront = FrontToBack(form.Handle());
  std::reverse(backToFront.begin(), backToFront.end());
  EXPECT_EQ(backToFront, expected);
}

TEST_F(Win32Unit1Test, FixedTextsAndHints) {
  TForm1 form;
  EXPECT_EQ(TextOf(form.Label2), ".MSG files in:");
  EXPECT_EQ(TextOf(form.Label3), "export to (.mbx):");
  EXPECT_EQ(TextOf(form.sbtStart), "&Start !");
  EXPECT_EQ(TextOf(form.Label6), kTwelveSpaces);
  EXPECT_EQ(TextOf(form.Label8), "Calyxon Mail");
  EXPECT_EQ(TextOf(form.Label9), "FREE !");
  EXPECT_EQ(TextOf(form.sbtSelDir), "");
  const HWND window = form.Handle();
  EXPECT_EQ(TipOf(window, form.sbtStart), "start conversion...");
  EXPECT_EQ(TipOf(window, form.sbtSelDir), "select directory in which .MSG files are stored...");
  EXPECT_EQ(TipOf(window, form.Image2),
            "click here to download Calyxon Mail,\r\nthe FREE Open Source Mail Reader!");
  EXPECT_EQ(TipOf(window, form.edMsgDir), "enter directory in which .MSG files are stored...");
  EXPECT_EQ(TipOf(window, form.edMBXName),
            "enter the desired .MBX mailbox filename (will be rewritten!)");
  // Image1's tip only has to exist; its wording is not pinned here.
  EXPECT_FALSE(TipOf(window, form.Image1).empty());

  const std::string caption = TextOf(window);
  EXPECT_NE(caption.find("v0.1"), std::string::npos) << caption;
  EXPECT_NE(caption.find(".Msg to .MBX"), std::string::npos) << caption;
  // Label1's six lines and Label4's four, ending in the footnote mark.
  const std::string label1 = TextOf(form.Label1);
  // Counting only '\n' makes the line counts hold whether the breaks are CRLF or bare LF.
  EXPECT_EQ(std::count(label1.begin(), label1.end(), '\n'), 5);
  const std::string label4 = TextOf(form.Label4);
  EXPECT_EQ(std::count(label4.begin(), label4.end(), '\n'), 3);
  EXPECT_EQ(label4.substr(label4.size() - 2), "*)");
  // Label5 must begin with the footnote line; rfind at position 0 is a starts-with test.
  EXPECT_EQ(TextOf(form.Label5).rfind("*)  Free, Open Source.\r\n", 0), 0u);
  const std::string label7 = TextOf(form.Label7);
  // Label7 must end with the maker site's address as WebLinkAddressText formats it, so the label
  // and the link Image1 opens stay the same text.
  const std::string site = WebLinkAddressText(WebLink::kMakerSite);
  EXPECT_EQ(label7.substr(label7.size() - site.size()), site);
}

TEST_F(Win32Unit1Test, FontsAndColours) {
  TForm1 form;
  const struct {
    HWND control;
    const wchar_t* family;
    bool bold;
    bool italic;
  } cases[] = {
      {form.Label1, L"MS Sans Serif", false, false},
      {form.edMsgDir, L"MS Sans Serif", false, false},
      {form.sbtStart, L"MS Sans Serif", false, false},
      {form.Label5, L"Arial", false, true},
      {form.Label8, L"Tahoma", true, true},
      {form.Label9, L"Tahoma", false, true},
  };
  for (const auto& c : cases) {
    const LOGFONTW font = FontOf(c.control);
    EXPECT_EQ(std::wstring(font.lfFaceName), c.family) << TextOf(c.control);
    EXPECT_EQ(font.lfHeight, -11) << TextOf(c.control);  // 8 points at 96 pixels per inch
    // Bold means a weight of at least FW_BOLD, so a semibold weight of 600 counts as not bold.
    EXPECT_EQ(font.lfWeight >= FW_BOLD, c.bold) << TextOf(c.control);
    EXPECT_EQ(font.lfItalic != 0, c.italic) << TextOf(c.control);
  }
  EXPECT_EQ(TextColourOf(form, form.Label8), RGB(0x00, 0x00, 0x80));
  EXPECT_EQ(TextColourOf(form, form.Label9), RGB(0x00, 0x80, 0x00));
  // Label1 follows the system's button text colour rather than a fixed one, so it is compared
  // against GetSysColor and holds under any colour scheme.
  EXPECT_EQ(TextColourOf(form, form.Label1), ::GetSysColor(COLOR_BTNTEXT));
}

TEST_F(Win32Unit1Test, AFixedDialogFrameCentredOnTheScreen) {
  TForm1 form;
  form.Show();
  RECT client;
  ::GetClientRect(form.Handle(), &client);
  // The client size is checked, not the frame size, because frame thickness depends on the
  // system's settings.
  EXPECT_EQ(client.right, test::kForm1ClientWidth);
  EXPECT_EQ(client.bottom, test::kForm1ClientHeight);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(form.Handle(), GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(form.Handle(), GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  // None of these styles may be set, so the frame offers no resizing, minimising or maximising.
  EXPECT_FALSE(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(exStyle & WS_EX_DLGMODALFRAME);
  // No icon in the caption. The taskbar shows the application's window, which owns this one:
  // the application's title and icon.
  EXPECT_EQ(::SendMessageW(form.Handle(), WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_EQ(::SendMessageW(form.Handle(), WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(::GetClassLongPtrW(form.Handle(), GCLP_HICON), 0u);
  EXPECT_FALSE(exStyle & WS_EX_APPWINDOW);
  const HWND application = ::GetWindow(form.Handle(), GW_OWNER);
  ASSERT_EQ(application, ApplicationWindow());
  EXPECT_EQ(TextOf(application), layout::kApplicationTitle);
  EXPECT_NE(::SendMessageW(application, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(::SendMessageW(application, WM_GETICON, ICON_SMALL, 0), 0);
  // The application window is visible but has an empty rectangle: it holds the taskbar title and
  // icon while drawing nothing on screen.
  EXPECT_TRUE(::IsWindowVisible(application));
  RECT applicationFrame;
  ::GetWindowRect(application, &applicationFrame);
  EXPECT_TRUE(::IsRectEmpty(&applicationFrame));
  RECT frame;
  ::GetWindowRect(form.Handle(), &frame);
  RECT area;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  // The centres are compared as doubled sums to avoid dividing. For example, a frame from 100 to
  // 500 in a work area from 0 to 600 gives 600 against 600. The tolerance of 2 allows one pixel of
  // rounding.
  EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 2);
  EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 2);
}

TEST_F(Win32Unit1Test, PicturesAreTheDrawingsOfTheQtWindow) {
  TForm1 form;
  // Transparent pictures show the button face colour wherever their key colour was, so the
  // expected pixels use the same colour.
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const struct {
    HWND control;
    const char* const* xpm;
    bool transparent;
  } cases[] = {
      {form.sbtStart, xpm::lightning_glyph, true},
      {form.sbtSelDir, xpm::stacked_pages_glyph, true},
      {form.Image1, xpm::banner, false},
      {form.Image2, xpm::envelope_globe, true},
  };
  for (const auto& c : cases) {
    const Pixels shown = PixelsOf(ControlBitmap(c.control));
    const Pixels drawn = FromXpm(c.xpm, c.transparent, face);
    EXPECT_EQ(shown.width, drawn.width);
    EXPECT_EQ(shown.height, drawn.height);
    const auto differ =
        std::mismatch(shown.rgb.begin(), shown.rgb.end(), drawn.rgb.begin(), drawn.rgb.end());
    // The four-iterator mismatch stops at the shorter range, so a difference in size alone is left
    // to the width and height checks above. The failure message names the XPM header and the first
    // differing pixel.
    EXPECT_TRUE(differ.first == shown.rgb.end())
        << c.xpm[0] << ": pixel " << (differ.first - shown.rgb.begin()) << " is " << std::hex
        << *differ.first << ", drawn " << *differ.second;
  }
  // Both icon sizes must load. GetIconInfo returns two new bitmaps that the caller must delete, so
  // both are wrapped in BitmapHandle, including the unused mask.
  for (const int size : {16, 32}) {
    const IconHandle icon = LoadApplicationIcon(size);
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    const BitmapHandle mask(info.hbmMask), colour(info.hbmColor);
    EXPECT_EQ(PixelsOf(colour.get()).width, size);
  }
}

TEST_F(Win32Unit1Test, DefaultsFromTheCurrentDirectory) {
  TempDir dir;
  // Spaces, "&", letters outside every ANSI code page.
  const std::string folder = dir.Path() + "\\Mail & Briefe \u00e9t\u00e9 \u65e5\u672c";
  MakeDirectory(folder);
  {
    // The guard restores the previous directory at the end of the block, before the root case
    // changes it again.
    CurrentDirectoryGuard inFolder(folder);
    TForm1 form;
    EXPECT_EQ(TextOf(form.edMsgDir), CurrentDirectory());
    // The mailbox default is the current directory plus "\\Test.MBX", with no quoting even though
    // the folder name has spaces and '&'.
    EXPECT_EQ(TextOf(form.edMBXName), CurrentDirectory() + "\\Test.MBX");
  }
  const char* drive = std::getenv("MSG2MBX_TEST_DRIVE");
  // The root case needs a drive named by the environment. Without it the test is skipped, after
  // the folder case above has already been checked.
  if (drive == nullptr) GTEST_SKIP() << "no scratch drive (MSG2MBX_TEST_DRIVE) for the root";
  CurrentDirectoryGuard inRoot(std::string(drive) + "\\");
  TForm1 form;
  // At a drive root the current directory already ends in a backslash, so the default mailbox must
  // not add a second one: "X:\\Test.MBX", not "X:\\\\Test.MBX".
  EXPECT_EQ(TextOf(form.edMsgDir), std::string(drive) + "\\");
  EXPECT_EQ(TextOf(form.edMBXName), std::string(drive) + "\\Test.MBX");
}

TEST_F(Win32Unit1Test, FocusAndTabOrder) {
  InterceptedBoxes boxes;
  TForm1 form;
  ASSERT_TRUE(ShowAndActivate(form));
  // Waits up to two seconds for the focus to arrive and then returns where the focus actually is,
  // so a failure shows the wrong window rather than a timeout.
  const auto keyThenFocus = [&](WORD key, bool shift, HWND expected) {
    PressKey(key, shift);
    PumpUntil(
        form, [&] { return ::GetFocus() == expected; }, std::chrono::seconds(2));
    return ::GetFocus();
  };
  // After activation the focus is in edMsgDir, so the first Tab moves to edMBXName. With only two
  // tab stops, Tab and Shift+Tab each alternate between them.
  EXPECT_EQ(keyThenFocus(VK_TAB, false, form.edMBXName), form.edMBXName);
  EXPECT_EQ(keyThenFocus(VK_TAB, false, form.edMsgDir), form.edMsgDir);
  EXPECT_EQ(keyThenFocus(VK_TAB, true, form.edMBXName), form.edMBXName);
  EXPECT_EQ(keyThenFocus(VK_TAB, true, form.edMsgDir), form.edMsgDir);
  // Only the edit boxes are tab stops.
  for (HWND child : FrontToBack(form.Handle())) {
    const bool edit = child == form.edMsgDir || child == form.edMBXName;
    EXPECT_EQ((::GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) != 0, edit) << TextOf(child);
  }
  // Typing goes into edMsgDir; a plain S is typed, it does not start an export.
  ::SetWindowTextW(form.edMsgDir, L"");
  TypeText(L"xS");
  PumpUntil(form, [&] { return TextOf(form.edMsgDir) == "xS"; });
  EXPECT_EQ(TextOf(form.edMsgDir), "xS");
  // A predicate that is never true only lets messages run for 200 ms, giving any export wrongly
  // started by the typed S time to show a box.
  PumpUntil(
      form, [] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(boxes.boxes.empty());
  // Enter and Esc do nothing.
  PressKey(VK_RETURN);
  PressKey(VK_ESCAPE);
  PumpUntil(
      form, [] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(::IsWindowVisible(form.Handle()));
}

class ExportFromTheWindowTest : public Win32Unit1Test {
 protected:
  // Fields are initialised in declaration order, so dir exists before store and mailbox are built
  // from its path.
  TempDir dir;
  std::string store = dir.Path() + "\\store";
  std::string mailbox = dir.Path() + "\\out.mbx";
  void SetUp() override {
    Win32Unit1Test::SetUp();
    // A fresh copy of the sample store is made before each export test, after the application has
    // been set up.
    CopySampleStore(store);
  }
};

TEST_F(ExportFromTheWindowTest, StartExportsTheFolder) {
  TForm1 form;
  std::vector<std::string> statusAtBox;
  InterceptedBoxes boxes(
      [&](const MessageBoxes::Box&) { statusAtBox.push_back(TextOf(form.Label6)); });
  form.Show();
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, mailbox);
  Click(form.sbtStart);

  // The box is checked straight after Click, so the whole export, summary included, must finish
  // inside the click.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxes::Icon::kInformation);
  EXPECT_EQ(boxes.boxes[0].caption, "Information");
  EXPECT_EQ(boxes.boxes[0].text, Summary(4, mailbox));
  EXPECT_EQ(boxes.boxes[0].owner, form.Handle());
  EXPECT_FALSE(boxes.boxes[0].system);
  EXPECT_EQ(ReadFile(mailbox), ExpectedSampleMailbox(store));
  // The status line keeps the last file's name, and showed it when the summary came.
  const std::string last = "Exporting " + ListingOrder(store).back();
  EXPECT_EQ(TextOf(form.Label6), last);
  EXPECT_EQ(statusAtBox, std::vector<std::string>{last});
  EXPECT_EQ(TextOf(form.edMsgDir), store);
  EXPECT_EQ(TextOf(form.edMBXName), mailbox);
  // The speed button must be shown released again once the export has finished.
  EXPECT_FALSE(IsPressed(form.sbtStart));
}

// Explorer's "Copy as path" gives a name in double quotes, which no Windows name can hold: one
// pair around the whole text of either box is taken off, and the summary names it without them.
TEST_F(ExportFromTheWindowTest, NamesInDoubleQuotesAreTakenWithoutThem) {
  // The old mailbox content must be replaced, not appended to, since the result must equal the
  // sample mailbox exactly.
  test::WriteFile(mailbox, "an old export\r\n");
  TForm1 form;
  InterceptedBoxes boxes;
  form.Show();
  SetWindowTextOf(form.edMsgDir, "\"" + store + "\"");
  SetWindowTextOf(form.edMBXName, "\"" + mailbox + "\"");
  Click(form.sbtStart);

  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxes::Icon::kInformation);
  EXPECT_EQ(boxes.boxes[0].text, Summary(4, mailbox));
  EXPECT_EQ(ReadFile(mailbox), ExpectedSampleMailbox(store));
  EXPECT_EQ(TextOf(form.Label6), "Exporting " + ListingOrder(store).back());
  // The boxes keep what was typed.
  EXPECT_EQ(TextOf(form.edMsgDir), "\"" + store + "\"");
}

TEST_F(ExportFromTheWindowTest, AltSFromEitherEditBoxStartsAnExport) {
  InterceptedBoxes boxes;
  TForm1 form;
  ASSERT_TRUE(ShowAndActivate(form));
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, mailbox);
  for (HWND edit : {form.edMsgDir, form.edMBXName}) {
    SCOPED_TRACE(TextOf(edit));
    // Each round clears the recorded boxes and deletes the mailbox, so the second edit box's run
    // is judged on its own output.
    boxes.boxes.clear();
    ::DeleteFileW(Wide(mailbox).c_str());
    ::SetFocus(edit);
    PressKey('S', false, true);
    // The Alt+S keystroke goes through the input queue, so messages are pumped until a box appears
    // rather than checking at once.
    ASSERT_TRUE(PumpUntil(form, [&] { return !boxes.boxes.empty(); }));
    EXPECT_EQ(boxes.boxes[0].text, Summary(4, mailbox));
    EXPECT_EQ(ReadFile(mailbox), ExpectedSampleMailbox(store));
    EXPECT_EQ(::GetFocus(), edit);
    EXPECT_EQ(TextOf(edit), edit == form.edMsgDir ? store : mailbox);
  }
}

TEST_F(ExportFromTheWindowTest, AFailureLeavesTheWindowUsableForAnotherStart) {
  InterceptedBoxes boxes;
  TForm1 form;
  form.Show();
  // The folder "missing" is never created, so the mailbox cannot be opened.
  const std::string badMailbox = dir.Path() + "\\missing\\out.mbx";
  SetWindowTextOf(form.edMsgDir, store);
  SetWindowTextOf(form.edMBXName, badMailbox);
  Click(form.sbtStart);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  // The error report is the system's own box, unlike the form's information box.
  EXPECT_TRUE(boxes.boxes[0].system);
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxes::Icon::kCritical);
  EXPECT_EQ(boxes.boxes[0].caption, layout::kApplicationTitle);
  EXPECT_EQ(boxes.boxes[0].text, "Invalid filename.");
  EXPECT_EQ(boxes.boxes[0].owner, form.Handle());
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
  EXPECT_EQ(TextOf(form.edMBXName), badMailbox);
  EXPECT_EQ(TextOf(form.Label6), kTwelveSpaces);

  // A message file that another program writes: the run ends there, its name in the status.
  const std::string held = ListingOrder(store)[1];
  // The writer lets other openers only read, so the export's open of the second file in listing
  // order fails. The handle stays open across the click and is closed before the retry.
  const HANDLE writer = ::CreateFileW(Wide(store + "\\" + held).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  SetWindowTextOf(form.edMBXName, mailbox);
  boxes.boxes.clear();
  Click(form.sbtStart);
  ::CloseHandle(writer);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "I/O error 32.");
  EXPECT_EQ(TextOf(form.Label6), "Exporting " + held);

  // The window is as it was: a second Start succeeds.
  boxes.boxes.clear();
  // With nothing holding the file, a second Start rewrites the mailbox with all four messages.
  Click(form.sbtStart);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, Summary(4, mailbox));
  EXPECT_EQ(ReadFile(mailbox), ExpectedSampleMailbox(store));
}

TEST_F(ExportFromTheWindowTest, TheStatusLineShowsAnAmpersandAsItIs) {
  InterceptedBoxes boxes;
  TempDir other;
  // Without SS_NOPREFIX a static control would hide the '&' and underline the letter after it.
  WriteFile(other.Path() + "\\a&b.msg", "x\r\n");
  TForm1 form;
  SetWindowTextOf(form.edMsgDir, other.Path());
  SetWindowTextOf(form.edMBXName, mailbox);
  Click(form.sbtStart);
  EXPECT_EQ(TextOf(form.Label6), "Exporting a&b.msg");
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(form.Label6, GWL_STYLE));
  EXPECT_EQ(style & SS_NOPREFIX, static_cast<DWORD>(SS_NOPREFIX));
  // One line, cut at its edge: a status too long for it has its whole text as tooltip.
  EXPECT_EQ(style & SS_TYPEMASK, static_cast<DWORD>(SS_LEFTNOWORDWRAP));
  // A short status needs no tooltip.
  EXPECT_EQ(form.StatusTip(), "");
  // Waiting past the throttle interval makes the next status paint at once, so the tooltip is set
  // from it rather than kept back.
  std::this_thread::sleep_for(StatusThrottle::kInterval + std::chrono::milliseconds(10));
  form.ShowStatus("Exporting " + std::string(200, 'x') + ".msg");
  EXPECT_EQ(form.StatusTip(), "Exporting " + std::string(200, 'x') + ".msg");
}

TEST_F(Win32Unit1Test, TheStatusIsPaintedAtOnceThrottledAndBeforeEveryBox) {
  TForm1 form;
  std::vector<std::string> statusAtBox;
  InterceptedBoxes boxes(
      [&](const MessageBoxes::Box&) { statusAtBox.push_back(TextOf(form.Label6)); });
  form.Show();
  // The first status after a quiet spell is shown at once.
  form.ShowStatus("Exporting a.msg");
  EXPECT_EQ(TextOf(form.Label6), "Exporting a.msg");
  // Within the interval the next status is kept back, to be shown by the next paint.
  form.ShowStatus("Exporting b.msg");
  EXPECT_EQ(TextOf(form.Label6), "Exporting a.msg");
  // Raising a box first shows the status that was kept back, so the box appears over the latest
  // file name.
  form.ShowMessage(MessageKind::kError, "Write error");
  EXPECT_EQ(statusAtBox, std::vector<std::string>{"Exporting b.msg"});
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Error");
  EXPECT_EQ(boxes.boxes[0].icon, MessageBoxes::Icon::kCritical);
  // A long file shows a status kept back once the interval has passed.
  form.ShowStatus("Exporting c.msg");
  form.ShowStatus("Exporting d.msg");
  // Still within the interval, so d is kept back.
  EXPECT_NE(TextOf(form.Label6), "Exporting d.msg");
  std::this_thread::sleep_for(StatusThrottle::kInterval + std::chrono::milliseconds(10));
  // Once the interval has passed, StillExporting paints the status that was kept back.
  form.StillExporting();
  EXPECT_EQ(TextOf(form.Label6), "Exporting d.msg");
  // A paint for any other reason shows the latest status too.
  std::this_thread::sleep_for(StatusThrottle::kInterval + std::chrono::milliseconds(10));
  form.ShowStatus("Exporting e.msg");
  form.ShowStatus("Exporting f.msg");
  ::RedrawWindow(form.Label6, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(TextOf(form.Label6), "Exporting f.msg");
}

TEST_F(Win32Unit1Test, TheFolderButtonRunsTheChooser) {
  TempDir dir;
  const std::string store = dir.Path() + "\\store";
  MakeDirectory(store);
  const std::string here = CurrentDirectory();
  TForm1 form;
  form.Show();
  // Cancel runs first, then OK, each from the same starting text.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "OK" : "Cancel");
    SetWindowTextOf(form.edMsgDir, store);
    bool ran = false;
    std::string shown;
    // When a window with the chooser's caption appears, its path label is read and IDOK or
    // IDCANCEL is posted, so the chooser closes through its own message loop.
    WhenShown(
        Wide(layout::kChooserCaption),
        [&](HWND chooser) {
          shown = TextOf(::GetDlgItem(chooser, TSelectDirDlg::kPathLabelId));
          ::PostMessageW(chooser, WM_COMMAND, confirm ? IDOK : IDCANCEL, 0);
        },
        &ran);
    Click(form.sbtSelDir);
    EXPECT_TRUE(ran);
    // The path the chooser showed must equal the current directory read after it closed.
    EXPECT_EQ(shown, CurrentDirectory());
    // Cancel keeps the text; either way the current directory is the folder the chooser showed.
    EXPECT_EQ(TextOf(form.edMsgDir), confirm ? shown : store);
    EXPECT_EQ(CurrentDirectory(), shown);
  }
  // The chooser changes the current directory even on Cancel, so the test's starting directory is
  // restored by hand.
  ChangeDirectory(here);
}

TEST_F(Win32Unit1Test, ThePicturesOpenTheirPages) {
  BrowserStandIn browser;
  TForm1 form;
  Click(form.Image1);
  Click(form.Image2);
  // The addresses must be opened in click order: the maker site, then the reader download.
  EXPECT_EQ(browser.opened,
            (std::vector<std::string>{WebLinkAddressText(WebLink::kMakerSite),
                                      WebLinkAddressText(WebLink::kReaderDownload)}));
  // A press let go outside the picture is no click.
  ::SendMessageW(form.Image1, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
  ::SendMessageW(form.Image1, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 200));
  ::SendMessageW(form.Image1, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
  EXPECT_EQ(browser.opened.size(), 2u);
}

TEST_F(ExportFromTheWindowTest, RealBoxesCloseWithTheirKeys) {
  TForm1 form;
  ASSERT_TRUE(ShowAndActivate(form));
  SetWindowTextOf(form.edMsgDir, store);
  // A long name: the box wraps it at half the screen's width.
  const std::string longMailbox = dir.Path() + "\\" + std::string(150, 'm') + ".mbx";
  SetWindowTextOf(form.edMBXName, longMailbox);
  bool ran = false;
  RECT box{}, text{}, ok{};
  WhenShown(
      L"Information",
      [&](HWND shown) {
        ::GetClientRect(shown, &box);
        text = {};
        const HWND textControl = ::GetDlgItem(shown, MessageBoxes::kTextId);
        ::GetWindowRect(textControl, &text);
        ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&text), 2);
        ::GetWindowRect(::GetDlgItem(shown, IDOK), &ok);
        ::MapWindowPoints(nullptr, shown, reinterpret_cast<POINT*>(&ok), 2);
        PressKey(VK_RETURN);
      },
      &ran);
  Click(form.sbtStart);
  EXPECT_TRUE(ran);
  // The text must fit within half the screen's width and be taller than 20 pixels, which shows the
  // name was wrapped onto more than one line.
  EXPECT_LE(text.right - text.left, ::GetSystemMetrics(SM_CXSCREEN) / 2);
  EXPECT_GT(text.bottom - text.top, 20) << "the long name is on one line";
  // OK's doubled centre must match the client width to within one pixel, and the button must sit
  // below the text.
  EXPECT_LE(std::abs((ok.left + ok.right) - box.right), 1) << "OK is not centred";
  EXPECT_GT(ok.top, text.bottom - 1);
  EXPECT_EQ(ReadFile(longMailbox), ExpectedSampleMailbox(store));

  // The default error report: the system's box, closed by Esc.
  SetWindowTextOf(form.edMBXName, dir.Path() + "\\missing\\out.mbx");
  WhenShown(
      Wide(layout::kApplicationTitle), [&](HWND) { PressKey(VK_ESCAPE); }, &ran);
  Click(form.sbtStart);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(::IsWindowEnabled(form.Handle()));
}

}  // namespace
}  // namespace msg2mbx
