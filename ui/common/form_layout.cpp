/*
 * Builds Form1's control table once and answers lookups by name in it and in the chooser's table.
 * MakeForm1Controls appends each control through a local helper that sets name, kind and rect and
 * hands back a reference for the other fields. Form1Controls keeps the result in a function-local
 * static, so every caller shares one vector built on first use. Both lookups walk their table in
 * order and abort on a name it lacks, and the caption wraps the version macro in fixed text.
 */
#include "form_layout.h"

#include <cstdlib>

#include "web_link_addresses.h"

namespace msg2mbx::layout {
namespace {

constexpr Colour kNavy{0x00, 0x00, 0x80};
constexpr Colour kGreen{0x00, 0x80, 0x00};

// The order of appending is the back-to-front order the header promises, so Bevel1, which frames
// the rest, comes first.
std::vector<Control> MakeForm1Controls() {
  std::vector<Control> controls;
  // The reference returned is good only until the next add, since emplace_back may reallocate;
  // each control is therefore finished before the next add starts.
  const auto add = [&controls](std::string_view name, ControlKind kind, Rect rect) -> Control& {
    Control& control = controls.emplace_back();
    control.name = name;
    control.kind = kind;
    control.rect = rect;
    return control;
  };

  // Right 8+377=385 and bottom 8+321=329 leave the same 8-pixel margin inside the 393 by 337
  // client area as at its left and top.
  add("Bevel1", ControlKind::kBevelBox, {8, 8, 377, 321});
  add("Label1", ControlKind::kLabel, {16, 16, 359, 78}).text =
      "This is the first version of msg2mbx, a tool that exports\n"
      "the messages of the Calyxon Mail reader to an .MBX mailbox.\n"
      "Calyxon Mail keeps each message in a .msg file of its own,\n"
      "at least 32 KB per message, instead of using the standard\n"
      "UNIX mailbox format that other mail programs can read.\n"
      "msg2mbx was written to close that gap.";
  // Growing labels start at 16, so Label3 ends at 91, which leaves 13 pixels before the edit boxes
  // at 104 for a wider font to take.
  Control& label2 = add("Label2", ControlKind::kLabel, {16, 176, 62, 13});
  label2.text = ".MSG files in:";
  label2.growsToText = true;
  Control& label3 = add("Label3", ControlKind::kLabel, {16, 200, 75, 13});
  label3.text = "export to (.mbx):";
  label3.growsToText = true;
  // Its right edge, 280+81=361, lines up with the mailbox edit box's, 104+257.
  Control& start = add("sbtStart", ControlKind::kSpeedButton, {280, 224, 81, 22});
  start.text = "&Start !";
  start.hint = "start conversion...";
  start.picture = Picture::kLightningGlyph;
  start.transparent = true;
  add("Label4", ControlKind::kLabel, {16, 104, 361, 52}).text =
      "Not much to see here: msg2mbx can be run from any folder.\n"
      "Enter the folder of the .MSG files and a name for the .MBX\n"
      "mailbox, then click Start. It should also work with mail\n"
      "files of other programs, but without any warranty. *)";
  Control& label5 = add("Label5", ControlKind::kLabel, {136, 291, 128, 26});
  label5.text = "*)  Free, Open Source.\nby the msg2mbx authors";
  label5.font = Font{"Arial", "Liberation Sans", 8, false, true};
  label5.alignment = Alignment::kRight;
  // It ends at 16+257=273, 7 pixels short of the Start button at 280.
  Control& status = add("Label6", ControlKind::kStatusLine, {16, 228, 257, 13});
  status.text = std::string(12, ' ');
  status.accessibleDescription = "status of the export";
  // It starts where the folder edit box ends (104+233=337), so the two span to 360.
  Control& selDir = add("sbtSelDir", ControlKind::kSpeedButton, {337, 172, 23, 21});
  selDir.hint = "select directory in which .MSG files are stored...";
  selDir.picture = Picture::kStackedPagesGlyph;
  selDir.transparent = true;
  selDir.glyphRight = true;
  selDir.accessibleName = "select directory";
  add("Bevel2", ControlKind::kBevelLine, {16, 256, 360, 3});
  Control& image1 = add("Image1", ControlKind::kPicture, {272, 288, 88, 32});
  image1.hint = "Click here to visit the msg2mbx web site";
  image1.picture = Picture::kBanner;
  image1.accessibleName = "msg2mbx web site";
  Control& label7 = add("Label7", ControlKind::kLabel, {16, 262, 360, 13});
  // The address is joined in once, when the table is built on first use.
  label7.text = std::string("If you use this code, please link to ") + kMakerSiteUrl;
  label7.alignment = Alignment::kCentre;
  Control& image2 = add("Image2", ControlKind::kPicture, {16, 288, 32, 32});
  image2.hint = "click here to download Calyxon Mail,\nthe FREE Open Source Mail Reader!";
  image2.picture = Picture::kEnvelopeGlobe;
  image2.transparent = true;
  image2.accessibleName = "download Calyxon Mail";
  Control& label8 = add("Label8", ControlKind::kLabel, {56, 290, 81, 13});
  label8.text = "Calyxon Mail";
  label8.font = Font{"Tahoma", {}, 8, true, true};
  label8.colour = kNavy;
  Control& label9 = add("Label9", ControlKind::kLabel, {56, 304, 49, 13});
  label9.text = "FREE !";
  label9.font = Font{"Tahoma", {}, 8, false, true};
  label9.colour = kGreen;
  add("Bevel3", ControlKind::kBevelLine, {16, 280, 360, 3});
  // Only the two edit boxes get tab stops; every other control keeps -1.
  Control& folder = add("edMsgDir", ControlKind::kEdit, {104, 172, 233, 21});
  folder.hint = "enter directory in which .MSG files are stored...";
  folder.tabOrder = 0;
  folder.accessibleName = "folder of the .MSG files";
  Control& mailbox = add("edMBXName", ControlKind::kEdit, {104, 196, 257, 21});
  mailbox.text = kDefaultMailboxName;
  mailbox.hint = "enter the desired .MBX mailbox filename (will be rewritten!)";
  mailbox.tabOrder = 1;
  mailbox.accessibleName = "mailbox to export to (.mbx)";
  return controls;
}

}  // namespace

// A function-local static is built once, on the first call, and lives to the end of the program,
// so references into it stay valid.
const std::vector<Control>& Form1Controls() {
  static const std::vector<Control> controls = MakeForm1Controls();
  return controls;
}

// Linear search; an unknown name stops the program rather than handing back a reference to
// nothing.
const Control& Form1Control(std::string_view name) {
  for (const Control& control : Form1Controls()) {
    if (control.name == name) return control;
  }
  std::abort();  // a name the table does not hold is a fault of the caller's code
}

// MSG2MBX_VERSION must expand to something std::string can be built from.
std::string ApplicationVersion() { return MSG2MBX_VERSION; }

// With version "0.1" this gives "msg2mbx v0.1 - .Msg to .MBX conversion utility".
std::string Form1Caption() {
  return "msg2mbx v" + ApplicationVersion() + " - .Msg to .MBX conversion utility";
}

// Same linear search as Form1Control, over the constexpr chooser array.
const ChooserControl& ChooserControlNamed(std::string_view name) {
  for (const ChooserControl& control : kChooserControls) {
    if (control.name == name) return control;
  }
  std::abort();  // a name the table does not hold is a fault of the caller's code
}

}  // namespace msg2mbx::layout
