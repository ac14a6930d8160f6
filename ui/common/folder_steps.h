#pragma once

#include <string>
#include <vector>

namespace msg2mbx {

// One step on the way from the root to a folder: the name the chooser's folder list shows for it
// and its full path.
struct FolderStep {
  std::string name;
  std::string path;
  bool operator==(const FolderStep& other) const {
    return name == other.name && path == other.path;
  }
};

// The folders from the root down to `folder` (a full path as CurrentDirectory gives it), the
// root first, named by its full path ("/", "C:\").
std::vector<FolderStep> FolderSteps(const std::string& folder);

}  // namespace msg2mbx
