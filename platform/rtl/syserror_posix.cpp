#include "rtl/syserror.h"

#include <cstring>

TSysError LastSysError(const char* step) { return SysError(step, errno); }

TSysError SysError(const char* step, int code) { return {step, code, TErrorDomain::Posix}; }

TSysError ProgramError(const char* step, TProgramError code)
{
    return {step, code, TErrorDomain::Program};
}

namespace {

AnsiString PosixReason(int error)
{
    switch (error) {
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
        return std::strerror(error);
    }
}

} // namespace

AnsiString SysErrorMessage(const TSysError& error)
{
    switch (error.Domain) {
    case TErrorDomain::None:
        return AnsiString();
    case TErrorDomain::Posix:
        return PosixReason(error.Code);
    case TErrorDomain::Program:
        switch (error.Code) {
        case NotRegularFile:
            return "通常のファイルではありません";
        case FileChanging:
            return "ほかのプログラムが書き換えています";
        case SameFileTwice:
            return "コピー先がコピー元と同じファイルです";
        default:
            return "ファイルの先頭しか読み込んでいません";
        }
    case TErrorDomain::Win32:
        break;
    }
    return "error " + IntToStr(error.Code);
}
