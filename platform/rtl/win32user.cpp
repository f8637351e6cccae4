/*
 * Finds the user behind a process token, as text for this process or as a comparison with another
 * one. TokenUserOf returns the raw TOKEN_USER bytes and SidOf points into them. Callers test for
 * an empty buffer first, since SidOf dereferences it unchecked.
 */
#include "rtl/win32user.h"

#include <sddl.h>

#include <vector>

namespace {

// The TOKEN_USER of a process's token, empty when it cannot be read.
std::vector<unsigned char> TokenUserOf(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // This call is expected to fail; it only leaves the needed byte count in size, which stays 0
    // when nothing can be asked.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

// The SID lies inside tokenUser's bytes, so the pointer is good only while the vector lives.
PSID SidOf(std::vector<unsigned char>& tokenUser)
{
    return reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

} // namespace

std::wstring ThisUserSid()
{
    std::vector<unsigned char> user = TokenUserOf(GetCurrentProcess());
    wchar_t* text = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(SidOf(user), &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

DWORD ThisSession()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

bool ProcessOfThisUser(DWORD process)
{
    const HANDLE other = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!other)
        return false;
    std::vector<unsigned char> theirs = TokenUserOf(other);
    CloseHandle(other);
    std::vector<unsigned char> mine = TokenUserOf(GetCurrentProcess());
    return !theirs.empty() && !mine.empty() && EqualSid(SidOf(theirs), SidOf(mine));
}
