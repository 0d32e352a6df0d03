// Whole-file reads and writes: creating without overwriting, and saves
// that a failure at any step cannot turn into a lost file.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/files_posix_testing.h"
#include "support/run.h"

namespace {

// Returns only the permission bits, and 0 when stat fails, so a missing file never matches an
// expected mode such as 0600.
unsigned modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Names are sorted so a listing compares equal to an expected vector whatever order the folder
// yields; the tests use it to show that no temporary file is left beside the target.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Binary mode lets bytes such as NUL pass unchanged; the temporary stream is flushed and closed at
// the end of the statement.
void writePlain(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

TEST(Files, ReadFile) {
  testsupport::TempDir dir;
  // The three-argument string keeps the embedded NUL, so the read must return all 3 bytes rather
  // than stop at "x".
  writePlain(dir.file("a"), std::string("x\0y", 3));
  auto text = platform::readFile(dir.file("a"));
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, std::string("x\0y", 3));
  auto missing = platform::readFile(dir.file("none"));
  ASSERT_FALSE(missing.ok());
  // The failure text is "open", the path, a colon, and the system's description of errno.
  EXPECT_EQ(missing.error(), "open " + dir.file("none") + ": No such file or directory");
  EXPECT_FALSE(platform::readFile(dir.path()).ok());  // a folder
}

TEST(Files, CreateNewRefusesAnythingThere) {
  testsupport::TempDir dir;
  std::string path = dir.file("k");
  ASSERT_TRUE(platform::createNew(path, "new").ok());
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(*platform::readFile(path), "new");

  // An existing file refuses creation even when it is empty, and its content stays as it was.
  writePlain(dir.file("empty"), "");
  EXPECT_FALSE(platform::createNew(dir.file("empty"), "new").ok());
  EXPECT_EQ(*platform::readFile(dir.file("empty")), "");
  EXPECT_FALSE(platform::createNew(path, "other").ok());
  EXPECT_EQ(*platform::readFile(path), "new");
  // A missing parent folder is a failure too.
  EXPECT_FALSE(platform::createNew(dir.file("no/such"), "x").ok());
  EXPECT_TRUE(platform::exists(path));
  EXPECT_FALSE(platform::exists(dir.file("nothing")));
}

TEST(Files, ReplaceFileWritesWhole0600) {
  testsupport::TempDir dir;
  std::string path = dir.file("k");
  writePlain(path, "old content");
  ::chmod(path.c_str(), 0644);
  // 300000 bytes, far more than one write of a few bytes, so the whole content must come back.
  std::string big(300000, 'z');
  ASSERT_TRUE(platform::replaceFile(path, big).ok());
  EXPECT_EQ(*platform::readFile(path), big);
  // The old file had mode 0644, so 0600 here shows the replacement does not inherit the old mode.
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"k"});
  ASSERT_TRUE(platform::replaceFile(dir.file("fresh"), "f").ok());  // no old file
  EXPECT_EQ(*platform::readFile(dir.file("fresh")), "f");
}

// Every call fails with EIO once its turn comes; write also takes short
// steps so that partial writes and EINTR are gone through first.
struct Faults {
  // Each fail flag is a switch read on every call; interrupts instead counts down, giving one
  // EINTR per write call until it reaches zero.
  static inline int failWrite = 0, failFsync = 0, failRename = 0, failClose = 0, interrupts = 0;
  static ssize_t write(int fd, const void* data, size_t size) {
    if (interrupts > 0) {
      --interrupts;
      errno = EINTR;
      return -1;
    }
    if (failWrite) {
      errno = ENOSPC;
      return -1;
    }
    // At most 7 bytes go out per call, so any longer save needs several writes and goes through
    // the short-write path.
    return ::write(fd, data, size < 7 ? size : 7);
  }
  static int fsync(int fd) {
    if (failFsync) return errno = EIO, -1;
    return ::fsync(fd);
  }
  static int close(int fd) {
    // The descriptor is really closed before the failure is reported, so the fault leaves no
    // descriptor open.
    int r = ::close(fd);
    if (failClose) return errno = EIO, -1;
    return r;
  }
  static int rename(const char* a, const char* b) {
    if (failRename) return errno = EXDEV, -1;
    return ::rename(a, b);
  }
};

TEST(Files, InterruptedSaveLeavesTheOldFileWhole) {
  struct {
    const char* name;
    int* flag;
    const char* error;
  } cases[] = {
      {"write", &Faults::failWrite, "write %s: No space left on device"},
      {"fsync", &Faults::failFsync, "sync %s: Input/output error"},
      {"close", &Faults::failClose, "close %s: Input/output error"},
      {"rename", &Faults::failRename, "rename to %s: Invalid cross-device link"},
  };
  // Starts from the real operations so that open and every operation not overridden still work.
  platform::posix::FileOps faulty = platform::posix::fileOps();
  faulty.write = Faults::write;
  faulty.fsync = Faults::fsync;
  faulty.close = Faults::close;
  faulty.rename = Faults::rename;
  // The previous operations are returned here and put back at the end of the test.
  platform::posix::FileOps real = platform::posix::setFileOpsForTesting(faulty);
  for (const auto& c : cases) {
    testsupport::TempDir dir;
    std::string path = dir.file("key.json");
    writePlain(path, "the old key");
    *c.flag = 1;
    // Only one flag is set per case, so each save fails at exactly one step.
    auto saved = platform::replaceFile(path, "the new key, somewhat longer");
    *c.flag = 0;
    ASSERT_FALSE(saved.ok()) << c.name;
    std::string want = c.error;
    want.replace(want.find("%s"), 2, path);
    EXPECT_EQ(saved.error(), want) << c.name;
    // Whatever step failed, the old content is still there and the folder holds nothing else.
    EXPECT_EQ(*platform::readFile(path), "the old key") << c.name;
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"key.json"}) << c.name;
  }
  {  // short writes and interruptions still give the whole file
    testsupport::TempDir dir;
    Faults::interrupts = 3;
    // 20 bytes: three EINTR returns first, then writes of 7, 7 and 6 bytes.
    ASSERT_TRUE(platform::replaceFile(dir.file("k"), "0123456789abcdefghij").ok());
    EXPECT_EQ(*platform::readFile(dir.file("k")), "0123456789abcdefghij");
  }
  platform::posix::setFileOpsForTesting(real);
}

}  // namespace
