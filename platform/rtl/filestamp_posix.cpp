/*
 * Builds stamps and identities from stat data: StampOf asks the open descriptor, whatever its name
 * now stands for, while IdentityOfName asks the name.
 */
#include "rtl/filestamp.h"

#include "rtl/posixfile.h"

#include <sys/stat.h>

namespace {

TFileIdentity IdentityOf(const struct stat& st)
{
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

} // namespace

TFileStamp StampOf(const TFd& file, uint64_t digest)
{
    TFileStamp stamp;
    struct stat st;
    // The given digest is dropped too: a failed stamp is all defaults.
    if (fstat(FdOf(file), &st) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Id = IdentityOf(st);
    stamp.Size = st.st_size;
    stamp.MtimeNs = Nanoseconds(st.st_mtim);
    stamp.CtimeNs = Nanoseconds(st.st_ctim);
    stamp.Digest = digest;
    return stamp;
}

TFileIdentity IdentityOfName(const AnsiString& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? IdentityOf(st) : TFileIdentity{};
}
