/*
 * Reads both box texts through NameOfTypedText into the pair the export takes.
 */
#include "export_names.h"

#include "file_layer.h"

namespace msg2mbx {

ExportNames NamesOfBoxes(const std::string& folderText, const std::string& mailboxText) {
  return {NameOfTypedText(folderText), NameOfTypedText(mailboxText)};
}

}  // namespace msg2mbx
