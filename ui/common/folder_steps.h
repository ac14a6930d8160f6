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

// Pixels the chooser's folder list indents a folder at `depth` below the root by, in a list
// `listWidth` pixels wide whose deepest entry is at `deepest`: kFolderIndentStep a step, unless
// the deepest entry would then stand more than a third of the list in; deeper chains share that
// room out, so that the current folder's name stays in view.
inline constexpr int kFolderIndentStep = 10;
int FolderIndent(int depth, int deepest, int listWidth);

}  // namespace msg2mbx
