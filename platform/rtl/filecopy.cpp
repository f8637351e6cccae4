/*
 * Copies a file by handing WriteFile the open source and its size from stat, with no bytes in
 * memory; the by-name form only opens the source first.
 */
#include "rtl/filecopy.h"

#include "rtl/fileread.h"
#include "rtl/filestamp.h"
#include "rtl/filewrite.h"

TSysError CopyFileFrom(const TFd& file, const AnsiString& to)
{
    const TSysError notRegular = CheckRegularFile(file);
    if (notRegular.Failed())
        return notRegular;
    const TFileStamp stamp = StampOf(file, 0);
    // Taken straight after StampOf, before another system call can replace the error it left.
    if (!stamp.Exists)
        return LastSysError("stat");
    TWriteOptions options;
    options.Links = TSymlinkPolicy::Replace;
    options.MayRewrite = true;
    options.AttributesFrom = &file;
    const TFileWriteResult result =
        WriteFile(to, {nullptr, static_cast<size_t>(stamp.Size), &file}, options);
    return result == TFileWrite::Ok ? TSysError{} : result.Error;
}

TSysError CopyFile(const AnsiString& from, const AnsiString& to)
{
    const TOpenedFile opened = OpenRegularFile(from);
    return opened.File.Valid() ? CopyFileFrom(opened.File, to) : opened.Error;
}
