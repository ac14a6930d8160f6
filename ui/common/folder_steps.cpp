/*
 * Splits a full path into the chain of folders above it for the chooser, and works out how far
 * each level is indented.
 */
#include "folder_steps.h"

#include "file_layer.h"

namespace msg2mbx {

std::vector<FolderStep> FolderSteps(const std::string& folder) {
  std::vector<FolderStep> steps;
  const std::size_t rootEnd = folder.find(kSeparator);
  // With no separator, the whole text is the only step.
  if (rootEnd == std::string::npos) {
    steps.push_back({folder, folder});
    return steps;
  }
  std::string path = folder.substr(0, rootEnd + 1);
  steps.push_back({path, path});
  for (std::size_t start = rootEnd + 1; start < folder.size();) {
    std::size_t end = folder.find(kSeparator, start);
    if (end == std::string::npos) end = folder.size();
    // Empty pieces from doubled or trailing separators add no step; e.g. with '/' as the
    // separator, "/home//me/" gives "/", then "home" at "/home", then "me" at "/home/me".
    if (end > start) {
      const std::string name = folder.substr(start, end - start);
      // The root path already ends in a separator, so none is added after it.
      if (path.back() != kSeparator) path += kSeparator;
      path += name;
      steps.push_back({name, path});
    }
    start = end + 1;
  }
  return steps;
}

int FolderIndent(int depth, int deepest, int listWidth) {
  const int room = listWidth / 3;
  if (deepest * kFolderIndentStep <= room) return depth * kFolderIndentStep;
  // E.g. a list 300 pixels wide has 100 pixels of room; with the deepest entry at 15, depth 6 is
  // indented 6*100/15 = 40 pixels instead of 60.
  return depth * room / deepest;
}

}  // namespace msg2mbx
