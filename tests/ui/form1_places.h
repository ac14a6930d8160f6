#pragma once

// Where Form1's controls belong, back to front: what the tests of both windows hold the windows
// to, written apart from the window's own table.

namespace msg2mbx::test {

struct ExpectedPlace {
  const char* name;
  int left;
  int top;
  int width;
  int height;
  bool growsToText;  // the box may grow to fit its text, from the same corner
};

inline constexpr ExpectedPlace kForm1Places[] = {
    {"Bevel1", 8, 8, 377, 321, false},      {"Label1", 16, 16, 359, 78, false},
    {"Label2", 16, 176, 62, 13, true},      {"Label3", 16, 200, 75, 13, true},
    {"sbtStart", 280, 224, 81, 22, false},  {"Label4", 16, 104, 361, 52, false},
    {"Label5", 136, 291, 128, 26, false},   {"Label6", 16, 228, 257, 13, false},
    {"sbtSelDir", 337, 172, 23, 21, false}, {"Bevel2", 16, 256, 360, 3, false},
    {"Image1", 272, 288, 88, 32, false},    {"Label7", 16, 262, 360, 13, false},
    {"Image2", 16, 288, 32, 32, false},     {"Label8", 56, 290, 81, 13, false},
    {"Label9", 56, 304, 49, 13, false},     {"Bevel3", 16, 280, 360, 3, false},
    {"edMsgDir", 104, 172, 233, 21, false}, {"edMBXName", 104, 196, 257, 21, false},
};

inline constexpr int kForm1ClientWidth = 393;
inline constexpr int kForm1ClientHeight = 337;

}  // namespace msg2mbx::test
