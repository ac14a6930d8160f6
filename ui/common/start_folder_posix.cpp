// The chooser's drives on POSIX, which has none.

#include "file_layer.h"
#include "start_folder.h"

namespace msg2mbx {

void EnterDrive(const std::string& drive) { ChangeDirectory(drive); }

NamedDrive DriveNamedBy(const std::string& text) {
  NamedDrive named;
  named.kind = NamedDrive::Kind::kNoDrives;
  named.path = text;
  return named;
}

}  // namespace msg2mbx
