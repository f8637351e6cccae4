/*
 * Builds and judges errors whose codes are errno values. The constructors all go through SysError,
 * which stamps the Posix domain; the predicates and the message table then trust a code only under
 * that stamp.
 */
#include "rtl/syserror.h"

#include <cstring>

TSysError LastSysError(const char* step) { return SysError(step, errno); }

TSysError SysError(const char* step, int code) { return {step, code, TErrorDomain::Posix}; }

TSysError FileTooLarge(const char* step) { return SysError(step, EFBIG); }

TSysError OutOfMemory(const char* step) { return SysError(step, ENOMEM); }

TSysError EndedEarly(const char* step) { return SysError(step, EIO); }

bool NameTaken(const TSysError& error)
{
    // The domain is compared first because the numbers overlap between domains: FileChanging is 2,
    // which is also ENOENT on Linux.
    return error.Domain == TErrorDomain::Posix && error.Code == EEXIST;
}

bool NoFileThere(const TSysError& error)
{
    return error.Domain == TErrorDomain::Posix &&
           (error.Code == ENOENT || error.Code == ENOTDIR || error.Code == EISDIR);
}

bool NothingThere(const TSysError& error)
{
    return error.Domain == TErrorDomain::Posix && (error.Code == ENOENT || error.Code == ENOTDIR);
}

AnsiString SystemErrorMessage(const TSysError& error)
{
    // A code of another domain would pick the wrong errno text, so only its number is shown, such
    // as "error 5".
    if (error.Domain != TErrorDomain::Posix)
        return "error " + IntToStr(error.Code);
    switch (error.Code) {
    case ENOENT:
        return "そのようなファイルやフォルダーはありません";
    case EACCES:
    case EPERM:
        return "アクセスが許可されていません";
    case EISDIR:
        return "フォルダーです";
    case ENOTDIR:
        return "パスの途中にフォルダーでないものがあります";
    case ELOOP:
        return "シンボリックリンクが多すぎます";
    case ENAMETOOLONG:
        return "名前が長すぎます";
    case EROFS:
        return "読み取り専用のファイルシステムです";
    case ENOSPC:
        return "ディスクに空きがありません";
    case EDQUOT:
        return "ディスクの割り当てを超えています";
    case EFBIG:
        return "ファイルの大きさの制限を超えています";
    case EIO:
        return "入出力エラーです";
    case EINTR:
        return "割り込みで中断されました";
    default:
        // strerror's buffer may be reused by a later call; the returned AnsiString holds its own
        // copy.
        return std::strerror(error.Code);
    }
}
