/*
 * Turns an error into text by domain: none gives an empty string, a program refusal its own words,
 * and a system code goes on to SystemErrorMessage.
 */
#include "rtl/syserror.h"

TSysError ProgramError(const char* step, TProgramError code)
{
    return {step, code, TErrorDomain::Program};
}

AnsiString SysErrorMessage(const TSysError& error)
{
    switch (error.Domain) {
    case TErrorDomain::None:
        return AnsiString();
    case TErrorDomain::Program:
        switch (error.Code) {
        case NotRegularFile:
            return "通常のファイルではありません";
        case FileChanging:
            return "ほかのプログラムが書き換えています";
        case SameFileTwice:
            return "コピー先がコピー元と同じファイルです";
        // HeadOnlyImage lands here, as would a code not listed above, so a new refusal needs its
        // own case.
        default:
            return "ファイルの先頭しか読み込んでいません";
        }
    case TErrorDomain::Posix:
    case TErrorDomain::Win32:
        break;
    }
    return SystemErrorMessage(error);
}
