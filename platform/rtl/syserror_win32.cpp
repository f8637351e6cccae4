/*
 * Builds and judges errors whose codes are GetLastError values, stamped with the Win32 domain by
 * SysError. The predicates check that stamp before the code. Messages come from a fixed table for
 * the common codes, and from the system through FormattedMessage for the rest.
 */
#include "rtl/syserror.h"

#include "rtl/win32file.h"

#include <cstring>

TSysError LastSysError(const char* step)
{
    // The DWORD is kept as an int and cast back to DWORD where the system's functions need it, so
    // its bits survive the round trip.
    return SysError(step, static_cast<int>(GetLastError()));
}

TSysError SysError(const char* step, int code) { return {step, code, TErrorDomain::Win32}; }

TSysError FileTooLarge(const char* step) { return SysError(step, ERROR_FILE_TOO_LARGE); }

TSysError OutOfMemory(const char* step) { return SysError(step, ERROR_NOT_ENOUGH_MEMORY); }

TSysError EndedEarly(const char* step) { return SysError(step, ERROR_HANDLE_EOF); }

bool NameTaken(const TSysError& error)
{
    // Windows has two codes for a taken name: CreateFileW with CREATE_NEW gives ERROR_FILE_EXISTS,
    // while a move gives ERROR_ALREADY_EXISTS.
    return error.Domain == TErrorDomain::Win32 &&
           (error.Code == ERROR_ALREADY_EXISTS || error.Code == ERROR_FILE_EXISTS);
}

bool NoFileThere(const TSysError& error)
{
    return error.Domain == TErrorDomain::Win32 && (IsMissing(static_cast<DWORD>(error.Code)) ||
                                                   error.Code == ERROR_DIRECTORY_NOT_SUPPORTED);
}

bool NothingThere(const TSysError& error)
{
    return error.Domain == TErrorDomain::Win32 && IsMissing(static_cast<DWORD>(error.Code));
}

TSysError NotAFileError(DWORD attributes)
{
    // A folder gets a system code, so that NoFileThere accepts it; a device or pipe becomes a
    // program refusal, which NoFileThere does not.
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? SysError("open", ERROR_DIRECTORY_NOT_SUPPORTED)
                                                 : ProgramError("open", NotRegularFile);
}

namespace {

// The system's own text, in the user's language.
AnsiString FormattedMessage(DWORD code)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
    // cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1 as they are, since no
    // arguments are passed for them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    size_t length = n;
    // System messages end in a line break, which would split the line they are shown in.
    while (length > 0 &&
           (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
        --length;
    // On failure n is 0 and text stays null, so it is not read and code 1234 gives "error 1234".
    AnsiString message = length > 0 ? Narrow(text, length) : "error " + IntToStr(code);
    // Freed only after Narrow has read it; LocalFree accepts null.
    LocalFree(text);
    return message;
}

} // namespace

AnsiString SystemErrorMessage(const TSysError& error)
{
    if (error.Domain == TErrorDomain::Posix)
        return std::strerror(error.Code);
    switch (error.Code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "そのようなファイルやフォルダーはありません";
    case ERROR_ACCESS_DENIED:
        return "アクセスが許可されていません";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "ほかのプログラムが使っています";
    case ERROR_DIRECTORY_NOT_SUPPORTED:
        return "フォルダーです";
    case ERROR_CANT_RESOLVE_FILENAME:
        return "シンボリックリンクが多すぎます";
    case ERROR_FILENAME_EXCED_RANGE:
        return "名前が長すぎます";
    case ERROR_WRITE_PROTECT:
        return "書き込みが禁止されています";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return "ディスクに空きがありません";
    case ERROR_FILE_TOO_LARGE:
        return "ファイルの大きさの制限を超えています";
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
        return "入出力エラーです";
    default:
        return FormattedMessage(static_cast<DWORD>(error.Code));
    }
}
