// The test seam of the POSIX implementation of platform/files.h: the few
// system calls behind replaceFile, gathered in a table so that a test can
// make one of them fail and watch an interrupted save. The real calls are
// the default; only tests change the table. Only files_posix.cc and its
// tests include this header.
#pragma once

#include <sys/types.h>

namespace platform::posix {

struct FileOps {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};

// The calls in use.
const FileOps& fileOps();

// Replaces the calls in use (tests only); returns the previous table.
FileOps setFileOpsForTesting(const FileOps& ops);

}  // namespace platform::posix
