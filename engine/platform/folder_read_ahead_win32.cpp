// The listing on Windows, one file at a time: a file held open there could be neither written nor
// removed by other programs until its turn, so nothing is opened ahead.

#include <utility>

#include "folder_read_ahead.h"

namespace msg2mbx {

struct FolderReadAhead::Impl {
  Impl(const std::string& pattern, const FileIdentity& exclude, MissingFolder missing)
      : search(pattern, exclude, missing) {}
  DirSearch search;
};

FolderReadAhead::FolderReadAhead(const std::string& pattern, const FileIdentity& exclude,
                                 MissingFolder missing, std::string, std::size_t, std::size_t)
    : m_impl(std::make_unique<Impl>(pattern, exclude, missing)) {}

FolderReadAhead::~FolderReadAhead() = default;

void FolderReadAhead::Exclude(const FileIdentity& file) { m_impl->search.Exclude(file); }

bool FolderReadAhead::Next(std::string& name) { return m_impl->search.Next(name); }

File FolderReadAhead::Open(const std::string& name, const std::string& path) {
  return m_impl->search.OpenListed(name, path);
}

}  // namespace msg2mbx
