// Tests of the listing of one folder's entries by their bytes.

#include "folder_listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace msg2mbx {
namespace {

using test::MakeDirectory;
using test::TempDir;
using test::WriteFile;

// Holds only the two fields the tests check for each entry. Sorted pairs it with the entry's name.
struct Seen {
  FolderEntry::Kind kind;
  bool hidden;
};

// The entries, sorted by name.
std::vector<std::pair<std::string, Seen>> Sorted(const std::vector<FolderEntry>& entries) {
  std::vector<std::pair<std::string, Seen>> sorted;
  for (const FolderEntry& entry : entries)
    sorted.push_back({entry.name, {entry.kind, entry.hidden}});
  // Seen has no ordering, so the comparator looks at the name alone. Names within one folder are
  // distinct, so no ties arise and the order is fixed whatever order ListFolder returns.
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return sorted;
}

// A name as its bytes: on POSIX a Latin-1 one, bytes that are no UTF-8; on Windows, where names
// are UTF-16 and the program's texts UTF-8, the same letter in UTF-8.
#ifdef _WIN32
const std::string kE = "\xc3\xa9";
#else
const std::string kE = "\xe9";
#endif

// Names are compared as raw bytes, so "Folder" sorts first: 'F' (0x46) is below 'c' (0x63). The
// names built with kE must come back byte for byte, with no conversion.
TEST(FolderListingTest, ListsFoldersAndFilesByTheirBytes) {
  TempDir dir;
  MakeDirectory(dir / ("sub" + kE));
  MakeDirectory(dir / "Folder");
  WriteFile(dir / ("caf" + kE + ".msg"), "x");
  WriteFile(dir / "plain.txt", "x");
  const auto entries = Sorted(ListFolder(dir.Path()));
  // Four entries for four created names: the listing holds no "." or ".." entry.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].first, "Folder");
  EXPECT_EQ(entries[0].second.kind, FolderEntry::Kind::kFolder);
  EXPECT_EQ(entries[1].first, "caf" + kE + ".msg");
  EXPECT_EQ(entries[1].second.kind, FolderEntry::Kind::kFile);
  EXPECT_EQ(entries[2].first, "plain.txt");
  EXPECT_EQ(entries[3].first, "sub" + kE);
  EXPECT_EQ(entries[3].second.kind, FolderEntry::Kind::kFolder);
  // None of the four names begins with a dot or carries a hidden attribute, so none may be marked.
  for (const auto& entry : entries) EXPECT_FALSE(entry.second.hidden) << entry.first;
}

TEST(FolderListingTest, EmptyFolderHasNoEntries) {
  TempDir dir;
  // A fresh TempDir must list nothing at all, not even the self and parent entries.
  EXPECT_TRUE(ListFolder(dir.Path()).empty());
}

TEST(FolderListingTest, HiddenEntriesAreMarked) {
  TempDir dir;
#ifdef _WIN32
  WriteFile(dir / "secret.txt", "x");
  // On Windows, hiding is a file attribute, set here through the wide form of the path.
  ASSERT_TRUE(
      ::SetFileAttributesW(test::WindowsPath(dir / "secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  const std::string hidden = "secret.txt";
#else
  // On POSIX, a leading dot alone makes an entry hidden.
  WriteFile(dir / ".secret", "x");
  const std::string hidden = ".secret";
#endif
  const auto entries = Sorted(ListFolder(dir.Path()));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, hidden);
  EXPECT_TRUE(entries[0].second.hidden);
}

#ifndef _WIN32
// Each link takes the kind of what it resolves to. A dangling link and a fifo lead to neither a
// file nor a folder, so both are kOther.
TEST(FolderListingTest, LinksAreWhatTheyLeadTo) {
  TempDir dir;
  MakeDirectory(dir / "target");
  WriteFile(dir / "file", "x");
  ASSERT_EQ(::symlink("target", (dir / "to-folder").c_str()), 0);
  ASSERT_EQ(::symlink("file", (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", (dir / "broken").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const auto entries = Sorted(ListFolder(dir.Path()));
  ASSERT_EQ(entries.size(), 6u);
  const std::vector<std::pair<std::string, FolderEntry::Kind>> expected{
      {"broken", FolderEntry::Kind::kOther}, {"fifo", FolderEntry::Kind::kOther},
      {"file", FolderEntry::Kind::kFile},    {"target", FolderEntry::Kind::kFolder},
      {"to-file", FolderEntry::Kind::kFile}, {"to-folder", FolderEntry::Kind::kFolder}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].first, expected[i].first);
    EXPECT_EQ(entries[i].second.kind, expected[i].second) << expected[i].first;
  }
}
#endif

TEST(FolderListingTest, MissingFolderRaisesItsFailure) {
  TempDir dir;
  try {
    ListFolder(dir / "missing");
    // Reached only if ListFolder returned instead of throwing.
    FAIL() << "no failure";
  } catch (const IoFailure& failure) {
#ifdef _WIN32
    // The failure carries the system's own error code, so the expected value differs by platform.
    EXPECT_EQ(failure.Code(), ERROR_PATH_NOT_FOUND);
#else
    EXPECT_EQ(failure.Code(), ENOENT);
#endif
    // The path in the failure is the one passed in, unchanged.
    EXPECT_EQ(failure.Path(), dir / "missing");
  }
}

}  // namespace
}  // namespace msg2mbx
