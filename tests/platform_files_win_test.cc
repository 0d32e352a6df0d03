// The Windows implementation of the platform's files and environment:
// wide names, the owner-only access list of private files, replacing.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/files.h"

namespace {

// Each call makes a new folder named from the process id and the current time, so tests share no
// files. The name goes to UTF-8 with two calls, the first giving the size including the
// terminating NUL, which pop_back then removes, and a backslash is added so file names can be
// appended.
std::string tempFolder() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  std::wstring w = buf;
  w += L"mirkel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
       std::to_wstring(platform::nowNanos());
  CreateDirectoryW(w.c_str(), nullptr);
  std::string out(static_cast<std::size_t>(
                      WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                      nullptr);
  out.pop_back();
  return out + "\\";
}

// The same two-call conversion from UTF-8; the -1 length counts the terminator, which pop_back
// drops.
std::wstring wide(const std::string& s) {
  std::wstring w(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0)),
                 L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
  w.pop_back();
  return w;
}

TEST(FilesWin, WideNamesCreateReadReplace) {
  // A name outside ASCII, so every call must pass the path through the wide API intact.
  const std::string path = tempFolder() + "李的密钥.json";
  ASSERT_FALSE(platform::exists(path));
  ASSERT_TRUE(platform::createNew(path, "one").ok());
  EXPECT_TRUE(platform::exists(path));
  EXPECT_FALSE(platform::createNew(path, "two").ok());  // never over an existing file
  EXPECT_EQ(*platform::readFile(path), "one");
  ASSERT_TRUE(platform::replaceFile(path, "three").ok());
  EXPECT_EQ(*platform::readFile(path), "three");
  EXPECT_FALSE(platform::readFile(path + ".none").ok());
}

TEST(FilesWin, PrivateFilesGrantTheOwnerAlone) {
  const std::string path = tempFolder() + "key.json";
  ASSERT_TRUE(platform::createNew(path, "{}").ok());
  // Replacing after creating checks that the file written by replaceFile also gets the owner-only
  // list.
  ASSERT_TRUE(platform::replaceFile(path, "{ }").ok());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(wide(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null list would grant everyone access, so a real list must be present.
  ASSERT_NE(dacl, nullptr);

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char buf[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, buf, sizeof buf, &size));
  CloseHandle(token);
  // The SID lives inside buf, so it is valid only while buf is.
  PSID user = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
  // The user has an entry, and nobody but the user and the system has any.
  // (Wine keeps no real access list: it reads the file's mode bits back as
  // the user and SYSTEM, which is also all that Windows itself would add.)
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0,
                                       &system));
  bool userHasOne = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Only allow entries grant access; entries of other types are skipped.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID is stored inline in the entry, starting at SidStart.
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    if (EqualSid(sid, user)) {
      userHasOne = true;
    } else {
      EXPECT_TRUE(EqualSid(sid, system)) << "entry " << i << " grants someone else";
    }
  }
  EXPECT_TRUE(userHasOne);
  // FreeSid pairs with AllocateAndInitializeSid, and dacl points into sd, so freeing sd releases
  // both.
  FreeSid(system);
  LocalFree(sd);
}

// A variable set in mixed case is found under any case, and once deleted it reads as "".
TEST(EnvWin, NamesWithoutRegardToCase) {
  SetEnvironmentVariableW(L"Mirkel_Test_Var", L"值");
  EXPECT_EQ(platform::env("MIRKEL_TEST_VAR"), "值");
  EXPECT_EQ(platform::env("mirkel_test_var"), "值");
  SetEnvironmentVariableW(L"Mirkel_Test_Var", nullptr);
  EXPECT_EQ(platform::env("MIRKEL_TEST_VAR"), "");
}

TEST(ClockWin, HundredNanosecondSteps) {
  const std::int64_t a = platform::nowNanos();
  std::int64_t b = a;
  // Spins up to a million reads until the clock moves.
  for (int i = 0; i < 1000000 && b == a; ++i) b = platform::nowNanos();
  EXPECT_GT(b, a);
  // Readings are whole multiples of 100 ns, the clock's step.
  EXPECT_EQ(b % 100, 0);
  EXPECT_GT(a, std::int64_t{1700000000} * 1000000000);  // after 2023
}

}  // namespace
