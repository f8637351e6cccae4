/*
 * Builds stamps and identities from what Windows reports for a handle. StampOf queries the handle
 * it is given, while IdentityOfName opens the name briefly just to ask.
 */
#include "rtl/filestamp.h"

#include "rtl/win32file.h"

namespace {

TFileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info)
{
    // The high half is widened before the shift, which would be undefined on 32 bits: high 1 and
    // low 5 give 4294967301.
    return {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

} // namespace

// The change time (of the file's data or its metadata) is FILE_BASIC_INFO's, which the older
// call does not give.
TFileStamp StampOf(const TFd& file, uint64_t digest)
{
    TFileStamp stamp;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(HandleOf(file), &info) ||
        !GetFileInformationByHandleEx(HandleOf(file), FileBasicInfo, &basic, sizeof basic))
        return stamp;
    stamp.Exists = true;
    stamp.Id = IdentityOf(info);
    stamp.Size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    stamp.MtimeNs = UnixNanoseconds(basic.LastWriteTime.QuadPart);
    stamp.CtimeNs = UnixNanoseconds(basic.ChangeTime.QuadPart);
    stamp.Digest = digest;
    return stamp;
}

TFileIdentity IdentityOfName(const AnsiString& path)
{
    // Access 0 is enough to query the file; backup semantics let a folder be opened too, and the
    // reparse flag opens a link itself.
    const TFd file = OwnHandle(OpenShared(
        path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    BY_HANDLE_FILE_INFORMATION info;
    return file.Valid() && GetFileInformationByHandle(HandleOf(file), &info) ? IdentityOf(info)
                                                                             : TFileIdentity{};
}
