// Files on Windows: names in UTF-8 turned into wide calls, and the private
// files (key files) created with an access list that grants their owner
// alone, which is what 0600 promises elsewhere.
#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/windows_text.h"

namespace platform {
namespace {

// Files larger than this are not read (key files and cards are small).
constexpr std::uint64_t kMaxReadSize = std::uint64_t{64} << 20;

std::string reason(const char* op, const std::string& path, DWORD err) {
  return std::string(op) + " " + path + ": " + windows::errorText(err);
}

// Security attributes whose access list grants full access to the user the
// process runs as, and nothing to anyone else; protected, so that nothing
// is inherited from the folder.
class OwnerOnly {
 public:
  // nullptr when the current user cannot be found.
  static std::unique_ptr<OwnerOnly> make() {
    auto o = std::unique_ptr<OwnerOnly>(new OwnerOnly);
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    o->user_.resize(size);
    const BOOL got = GetTokenInformation(token, TokenUser, o->user_.data(), size, &size);
    CloseHandle(token);
    if (!got) return nullptr;
    PSID sid = reinterpret_cast<TOKEN_USER*>(o->user_.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    o->acl_.resize(aclSize);
    auto* acl = reinterpret_cast<PACL>(o->acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&o->sd_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&o->sd_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&o->sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return nullptr;
    }
    o->sa_.nLength = sizeof o->sa_;
    o->sa_.lpSecurityDescriptor = &o->sd_;
    o->sa_.bInheritHandle = FALSE;
    return o;
  }

  SECURITY_ATTRIBUTES* attributes() { return &sa_; }

 private:
  OwnerOnly() = default;
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
};

// Creates path, failing when anything is there, readable by its owner
// alone; INVALID_HANDLE_VALUE with the error in *err otherwise.
HANDLE createPrivate(const std::wstring& path, DWORD* err) {
  auto owner = OwnerOnly::make();
  if (!owner) {
    *err = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, owner->attributes(), CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) *err = GetLastError();
  return h;
}

// Writes all of data and flushes it to disk; the error, or 0.
DWORD writeAndFlush(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x10000000 ? 0x10000000 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr)) return GetLastError();
    if (n == 0) return ERROR_WRITE_FAULT;
    data.remove_prefix(n);
  }
  if (!FlushFileBuffers(h)) return GetLastError();
  return 0;
}

// Folder part of path with its separator ("" when there is none).
std::string folderOf(const std::string& path) {
  const std::size_t sep = path.find_last_of("\\/:");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace

util::Result<std::string> readFile(const std::string& path) {
  HANDLE h = CreateFileW(windows::widen(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return util::fail(reason("open", path, GetLastError()));
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      const DWORD err = GetLastError();
      CloseHandle(h);
      return util::fail(reason("read", path, err));
    }
    if (n == 0) break;
    if (content.size() + n > kMaxReadSize) {
      CloseHandle(h);
      return util::fail("read " + path + ": file too large");
    }
    content.append(buf, n);
  }
  CloseHandle(h);
  return content;
}

util::Status createNew(const std::string& path, std::string_view data) {
  const std::wstring wide = windows::widen(path);
  DWORD err = 0;
  HANDLE h = createPrivate(wide, &err);
  if (h == INVALID_HANDLE_VALUE) return util::fail(reason("open", path, err));
  err = writeAndFlush(h, data);
  CloseHandle(h);
  if (err != 0) {
    DeleteFileW(wide.c_str());  // ours, and not whole: leave nothing half-written
    return util::fail(reason("write", path, err));
  }
  return {};
}

util::Status replaceFile(const std::string& path, std::string_view data) {
  const std::string folder = folderOf(path);
  const std::string name = path.substr(folder.size());
  static std::atomic<unsigned> counter{0};
  std::wstring temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = windows::widen(folder + "." + name + ".tmp-" + std::to_string(GetCurrentProcessId()) +
                          "-" + std::to_string(nowNanos()) + "-" + std::to_string(counter++));
    h = createPrivate(temp, &err);
    if (h == INVALID_HANDLE_VALUE && err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return util::fail(reason("create temporary file for", path, err));
  err = writeAndFlush(h, data);
  CloseHandle(h);
  const char* op = "write";
  // The new file takes the old one's name in one step, and the rename
  // itself is on disk before the call returns.
  if (err == 0 && !MoveFileExW(temp.c_str(), windows::widen(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = GetLastError();
    op = "rename to";
  }
  if (err != 0) {
    DeleteFileW(temp.c_str());
    return util::fail(reason(op, path, err));
  }
  return {};
}

bool exists(const std::string& path) {
  return GetFileAttributesW(windows::widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool removeFile(const std::string& path) {
  return DeleteFileW(windows::widen(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
