#pragma once

#include <string>

namespace msg2mbx {

// The folder and the mailbox that the texts of the window's two boxes name, as Start hands them
// to the export: each text read as NameOfTypedText reads it (on Windows without the double quotes
// of a name copied "as path").
struct ExportNames {
  std::string folder;
  std::string mailbox;
};
ExportNames NamesOfBoxes(const std::string& folderText, const std::string& mailboxText);

}  // namespace msg2mbx
