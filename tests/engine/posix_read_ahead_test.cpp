// The POSIX read-ahead's look at a name at its turn: a watch on the folder, where the file system
// tells every change, and a look at the name itself elsewhere; the room it makes for descriptors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "file_layer.h"
#include "test_support.h"

namespace msg2mbx {
namespace {

struct WatchCase {
  const char* name;
  bool watch;
  bool onTmpfs;  // in a folder on tmpfs rather than in the usual temporary one
  bool stopped;  // the watch stopped once the files were opened ahead
  friend void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }
};

class StillDenotesTest : public testing::TestWithParam<WatchCase> {};

constexpr long kTmpfs = 0x01021994;

TEST_P(StillDenotesTest, TellsANameRemovedOrReplacedSinceItsFileWasOpenedAhead) {
  std::string base;
  if (GetParam().onTmpfs) {
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != kTmpfs) GTEST_SKIP() << "no tmpfs";
    char pattern[] = "/dev/shm/msg2mbx-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base = pattern;
  }
  test::TempDir temp;
  const std::string dir = base.empty() ? temp.Path() : base;
  const std::vector<std::string> names = {"a.msg", "b.msg", "c.msg", "e.msg"};
  for (const std::string& name : names) test::WriteFile(dir + "/" + name, name);

  DirSearch search(dir + "/*.msg", {});
  if (GetParam().watch) search.WatchChanges();
  std::vector<FileIdentity> identities(names.size());
  std::vector<File> held;
  std::string name;
  while (search.Next(name)) {
    const std::size_t i = static_cast<std::size_t>(name[0] == 'e' ? 3 : name[0] - 'a');
    bool outOfHandles = false;
    held.push_back(search.OpenAhead(name, dir + "/" + name, 8192, identities[i], outOfHandles));
    ASSERT_TRUE(held.back().IsOpen()) << name;
  }
  if (GetParam().stopped) search.StopWatching();
  test::WriteFile(dir + "/new", "replacing");
  ASSERT_EQ(std::rename((dir + "/new").c_str(), (dir + "/b.msg").c_str()), 0);
  ASSERT_EQ(::unlink((dir + "/c.msg").c_str()), 0);
  test::WriteFile(dir + "/other.msg", "beside");

  EXPECT_TRUE(search.StillDenotes("a.msg", identities[0]));
  EXPECT_FALSE(search.StillDenotes("b.msg", identities[1]));
  EXPECT_FALSE(search.StillDenotes("c.msg", identities[2]));
  EXPECT_TRUE(search.StillDenotes("e.msg", identities[3]));

  // More changes than a watch keeps names of: every name is looked at from then on.
  for (int i = 0; i < 5000; ++i) test::WriteFile(dir + "/many" + std::to_string(i), "");
  test::WriteFile(dir + "/new", "replacing");
  ASSERT_EQ(std::rename((dir + "/new").c_str(), (dir + "/e.msg").c_str()), 0);
  EXPECT_TRUE(search.StillDenotes("a.msg", identities[0]));
  EXPECT_FALSE(search.StillDenotes("e.msg", identities[3]));

  if (!base.empty()) {
    for (int i = 0; i < 5000; ++i) ::unlink((dir + "/many" + std::to_string(i)).c_str());
    for (const char* left : {"a.msg", "b.msg", "e.msg", "other.msg"}) {
      ::unlink((dir + "/" + left).c_str());
    }
    ::rmdir(dir.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StillDenotesTest,
                         testing::Values(WatchCase{"LookingAtEachName", false, false, false},
                                         WatchCase{"Watched", true, false, false},
                                         WatchCase{"WatchedOnTmpfs", true, true, false},
                                         WatchCase{"WatchStopped", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The size of this process's table of descriptors, as Linux tells it; 0 where it does not.
std::size_t DescriptorTableSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("FDSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

int LowestFreeDescriptor() {
  const int fd = ::open("/", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  ::close(fd);
  return fd;
}

TEST(MakeRoomForHandlesTest, GrowsTheTableForThatManyMoreAndHoldsNoneOfThem) {
  const std::size_t before = DescriptorTableSize();
  if (before == 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowest = LowestFreeDescriptor();
  const std::size_t count = before + 100;
  if (lowest + count >= limit.rlim_cur) GTEST_SKIP() << "a descriptor limit of " << limit.rlim_cur;

  MakeRoomForHandles(count);
  EXPECT_GE(DescriptorTableSize(), lowest + count);
  EXPECT_EQ(LowestFreeDescriptor(), lowest);
  // Beyond the limit it makes no room and fails nothing.
  MakeRoomForHandles(static_cast<std::size_t>(limit.rlim_cur));
  EXPECT_EQ(LowestFreeDescriptor(), lowest);
}

}  // namespace
}  // namespace msg2mbx
