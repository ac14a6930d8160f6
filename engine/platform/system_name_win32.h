#pragma once

// How the Windows file layer names a file to the system's wide functions (Windows only).

#include <string>

#include "io_failure.h"

namespace msg2mbx {

enum class LastPart {
  kAsTyped,   // a name the user gave: the system reads it as it reads every name
  kAsListed,  // a name a listing gave, or a search pattern: the last part is taken unchanged
};

// The name for the wide functions: UTF-16, and a full path in the "\\?\" form, which the system
// takes as it stands ("\\?\UNC\server\share\..." for a network share); a name already in the
// "\\?\" or the device ("\\.\") form stays as it is. Raises the failure of `operation` for a
// name that is not UTF-8 or has no full form.
std::wstring SystemName(const std::string& name, LastPart lastPart, IoOperation operation);

}  // namespace msg2mbx
