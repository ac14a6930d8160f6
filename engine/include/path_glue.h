#pragma once

#include <string>
#include <string_view>

#include "file_layer.h"

namespace msg2mbx {

// Drops every `c` that follows another `c`, the text's start counting as one: runs of `c` inside
// the text shrink to one, and a run at the very start disappears.
std::string CollapseDoubleChar(char c, std::string_view text);

// `folderText`, the separator and `name`, with doubled separators collapsed. Unlike a bare
// collapse it keeps the root a folder text starts with: one separator (on Windows, two for a
// network share). An empty folder text gives the bare name. With the separator '\\' a '/' in the
// folder text counts as one too. The gluing works on UTF-8 text, in which no byte of a character
// beyond ASCII can be taken for a separator.
std::string GluePath(std::string_view folderText, std::string_view name,
                     char separator = kSeparator);

}  // namespace msg2mbx
