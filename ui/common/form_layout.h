#pragma once

// What the window Form1 and the folder chooser are made of, the same for every toolkit: their
// controls with names, places, texts, hints, fonts, colours and tab order, and their fixed texts.
// Each window builds its controls from these tables; nothing here knows a toolkit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace msg2mbx::layout {

// A control's place in its window's client area, in pixels at 96 pixels per inch.
struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }   // the first column past it
  int Bottom() const { return top + height; }  // the first row below it
  bool operator==(const Rect& other) const {
    return left == other.left && top == other.top && width == other.width && height == other.height;
  }
};

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Colour& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

// A font by family and style. `fallback` stands in where the family is not installed (Linux has
// none of the Windows fonts); on Windows the system's font mapper picks the stand-in itself.
struct Font {
  std::string_view family;
  std::string_view fallback;
  int points = 8;
  bool bold = false;
  bool italic = false;
};

// The font of both windows unless a control says otherwise: "MS Sans Serif" at 8 points, with
// Liberation Sans, which has the widths the layout was made for, in its place.
inline constexpr Font kDialogFont{"MS Sans Serif", "Liberation Sans"};

enum class ControlKind {
  kBevelBox,     // a lowered box
  kBevelLine,    // a lowered line along the top
  kLabel,        // text; "&" marks an access key
  kStatusLine,   // the status line: one line shown as it is ("&" too), cut at its right edge
  kSpeedButton,  // a button with a glyph that never takes the focus
  kPicture,      // a picture with a hand cursor, clicked as a link
  kEdit,         // a one-line edit box
};

enum class Alignment { kLeft, kCentre, kRight };

// The pictures of both windows (resources/*.xpm).
enum class Picture {
  kNone,
  kAppIcon16,
  kAppIcon32,
  kLightningGlyph,
  kStackedPagesGlyph,
  kBanner,
  kEnvelopeGlobe,
};

struct Control {
  std::string_view name;
  ControlKind kind = ControlKind::kLabel;
  Rect rect;
  std::string text;  // lines end in "\n"
  std::string hint;  // the tooltip; lines end in "\n"
  Font font = kDialogFont;
  std::optional<Colour> colour;  // the text's colour, when not the system's
  Alignment alignment = Alignment::kLeft;
  bool growsToText = false;  // grows from its corner where the font at hand needs more room
  int tabOrder = -1;         // -1: no tab stop
  Picture picture = Picture::kNone;
  bool transparent = false;  // the picture leaves out the colour of its bottom-left pixel
  bool glyphRight = false;   // a speed button's glyph stands right of its caption
  std::string accessibleName;
  std::string accessibleDescription;
};

// Form1's controls, back to front.
const std::vector<Control>& Form1Controls();
// The control of Form1 by that name; there must be one.
const Control& Form1Control(std::string_view name);

// Form1's client area.
inline constexpr int kForm1Width = 393;
inline constexpr int kForm1Height = 337;

// The mailbox's name in the folder, at start.
inline constexpr char kDefaultMailboxName[] = "Test.MBX";

// The application's title: the caption of the default error report, and the taskbar's.
inline constexpr char kApplicationTitle[] = ".Msg to .MBX Converter";
// The version the window shows, "0.1".
std::string ApplicationVersion();
// Form1's caption.
std::string Form1Caption();

// The captions of the export's message boxes.
inline constexpr char kErrorCaption[] = "Error";
inline constexpr char kInformationCaption[] = "Information";

// The folder chooser "Select Directory": its client area and controls, in their tab order, the
// labels before what they name. Names are those the windows and their tests know them by.
inline constexpr char kChooserCaption[] = "Select Directory";
inline constexpr int kChooserWidth = 424;
inline constexpr int kChooserHeight = 255;
struct ChooserControl {
  std::string_view name;
  Rect rect;
  std::string_view text;
};
inline constexpr ChooserControl kChooserControls[] = {
    {"nameLabel", {8, 6, 200, 13}, "Directory &Name:"},
    {"pathLabel", {8, 22, 408, 16}, ""},
    {"directoriesLabel", {8, 46, 200, 13}, "&Directories:"},
    {"directoryList", {8, 62, 200, 146}, ""},
    {"filesLabel", {216, 46, 200, 13}, "&Files: (*.*)"},
    {"fileList", {216, 62, 200, 98}, ""},
    {"drivesLabel", {216, 170, 200, 13}, "D&rives:"},
    {"driveList", {216, 186, 200, 22}, ""},
    {"networkButton", {8, 222, 90, 25}, "Ne&twork..."},
    {"okButton", {250, 222, 80, 25}, "OK"},
    {"cancelButton", {336, 222, 80, 25}, "Cancel"},
};
// The chooser's control by that name; there must be one.
const ChooserControl& ChooserControlNamed(std::string_view name);

}  // namespace msg2mbx::layout
