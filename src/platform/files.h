// Files: read whole, write whole with permission 0600, test for existence.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace platform {

// The whole content of the file; the error is a reason for people.
util::Result<std::string> readFile(const std::string& path);

// Creates path with permission 0600 and writes data, failing when anything
// already exists there (one atomic step).
util::Status createNew(const std::string& path, std::string_view data);

// Replaces path with data so that a crash at any moment leaves either the
// old file or the new one whole: a temporary file 0600 in the same folder,
// written, flushed to disk, renamed over path.
util::Status replaceFile(const std::string& path, std::string_view data);

// Whether a file-status query on path succeeds.
bool exists(const std::string& path);

// Removes the file at path; true when it is gone (or was never there).
bool removeFile(const std::string& path);

}  // namespace platform
