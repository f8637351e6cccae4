#include "rtl/filewrite.h"

#include "rtl/filewritesystem.h"
#include "rtl/tempfile.h"
#include "rtl/win32file.h"

#include <algorithm>
#include <chrono>

namespace {

TFileWriteResult Failure(TFileWrite status, TSysError error) { return {status, error}; }

enum class TReplace { Ok, WriteFailed, NotPossible, Changed };

// Windows keeps no owner and mode to carry over: ReplaceFileW gives the new file the old one's
// attributes and ACL itself, and a file new to its folder takes the folder's.
TResult<TReplace> Replace(const AnsiString& target, const TFileSource& source,
                          const TWriteOptions& options, TFileStamp* written,
                          std::chrono::steady_clock::time_point& renamed)
{
    SweepTemporaries(target);
    TTemporaryFile temp = TTemporaryFile::Create(target, 0600);
    if (!temp.Valid())
        return {TReplace::NotPossible, temp.Error};
    ReachCheckpoint("open");
    TSysError error = WriteSource(temp.File, source);
    if (!error.Failed() && SourceMoved(source, options))
        return {TReplace::Changed, ProgramError("write", FileChanging)};
    if (!error.Failed())
        error = FlushFile(temp.File);
    if (error.Failed())
        return {TReplace::WriteFailed, error};
    ReachCheckpoint("fsync");
    error = temp.PlaceAt(target, false);
    if (error.Failed())
        return {TReplace::NotPossible, error};
    renamed = std::chrono::steady_clock::now();
    ReachCheckpoint("rename");
    // The temporary's handle went with its replace: the stamp is of the name, at once, while
    // another writer of the save is still waiting for the save's lock.
    if (written)
        *written = StampOf(OwnHandle(OpenShared(target, 0, OPEN_EXISTING)),
                           source.From ? 0 : DigestOf(source.Data, source.Size));
    return {TReplace::Ok, {}};
}

} // namespace

// The final path of a link's target, as the system resolves it.
TSysError ResolveLinks(AnsiString& path)
{
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    const TFd file = OwnHandle(OpenShared(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
    if (!file.Valid())
        return LastSysError("open");
    std::wstring final(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(HandleOf(file), final.data(),
                                                  static_cast<DWORD>(final.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return LastSysError("open");
        if (n < final.size()) {
            path = Narrow(final.data(), n);
            return {};
        }
        final.resize(n);
    }
}

TFileWriteResult WriteResolved(const AnsiString& target, const TFileSource& source,
                               const TWriteOptions& options, TFileStamp* written)
{
    const AnsiString name = target.substr(FolderPrefix(target).size());
    if (name.empty() || name == "." || name == "..")
        return Failure(TFileWrite::CreateFailed, SysError("open", ERROR_DIRECTORY_NOT_SUPPORTED));

    // A file this process may not write (read-only, or denied by its ACL) is refused, as writing
    // into it in place would be, although a replace could go round it. A link at the name
    // (when links are replaced) is no old file.
    TFd old;
    BY_HANDLE_FILE_INFORMATION oldInfo{};
    const DWORD attributes = AttributesOf(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!IsMissing(GetLastError()))
            return Failure(TFileWrite::CreateFailed, LastSysError("open"));
    } else if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return Failure(TFileWrite::CreateFailed, NotAFileError(attributes));
        old = OwnHandle(OpenShared(target, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT));
        if (!old.Valid())
            return Failure(TFileWrite::CreateFailed, LastSysError("open"));
        const TSysError notRegular = CheckRegularFile(old);
        if (notRegular.Failed())
            return Failure(TFileWrite::CreateFailed, notRegular);
        if (!GetFileInformationByHandle(HandleOf(old), &oldInfo))
            return Failure(TFileWrite::CreateFailed, LastSysError("stat"));
    }
    const bool hasOld = old.Valid();
    const TFileIdentity oldId = hasOld ? StampOf(old, 0).Id : TFileIdentity{};
    // A copy must not land on its own source; a file with changes must be the target.
    if (hasOld && source.From &&
        (StampOf(*source.From, 0).Id == oldId) != (source.Changes != nullptr))
        return Failure(TFileWrite::CreateFailed,
                       ProgramError("open", source.Changes ? FileChanging : SameFileTwice));
    if (options.Expect && (!hasOld || oldId != options.Expect->Id))
        return Failure(TFileWrite::CreateFailed, ProgramError("open", FileChanging));
    const bool mayRewrite = options.MayRewrite && hasOld;

    // A replace would cut the other hard links off the new content. ReplaceFileW takes the old
    // file only when no handle of it is open for writing: this one is opened again for a rewrite.
    TSysError notReplaced = SysError("open", ERROR_TOO_MANY_LINKS);
    if (!(mayRewrite && oldInfo.nNumberOfLinks > 1)) {
        old.Close();
        std::chrono::steady_clock::time_point renamed;
        const TResult<TReplace> replaced = Replace(target, source, options, written, renamed);
        switch (replaced.Status) {
        case TReplace::Ok:
            return {TFileWrite::Ok, {}, renamed};
        case TReplace::WriteFailed:
            return Failure(TFileWrite::WriteFailed, replaced.Error);
        case TReplace::Changed:
            return Failure(TFileWrite::Changed, replaced.Error);
        case TReplace::NotPossible:
            notReplaced = replaced.Error;
            break;
        }
    }
    if (!mayRewrite)
        return Failure(TFileWrite::CreateFailed, notReplaced);
    if (!old.Valid()) {
        old = OwnHandle(OpenShared(target, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT));
        if (!old.Valid())
            return Failure(TFileWrite::CreateFailed, LastSysError("open"));
        if (StampOf(old, 0).Id != oldId)
            return Failure(TFileWrite::Changed, ProgramError("write", FileChanging));
    }
    return RewriteInPlace(old, source, options, written);
}

// A write at an offset moves the handle's position too; nothing in rtl writes at the position.
TSysError PutAll(const TFd& file, const uint8_t* data, size_t size, int64_t at)
{
    size_t done = 0;
    while (done < size) {
        const DWORD want = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 30));
        OVERLAPPED where = OverlappedAt(static_cast<uint64_t>(at) + done);
        DWORD n = 0;
        if (!::WriteFile(HandleOf(file), data + done, want, &n, &where))
            return LastSysError("write");
        if (n == 0)
            return SysError("write", ERROR_DISK_FULL);
        done += n;
    }
    return {};
}

AnsiString FolderOfTarget(const AnsiString& target)
{
    const AnsiString prefix = FolderPrefix(target);
    if (prefix.empty())
        return ".";
    return prefix.size() > 1 && (prefix.back() == '/' || prefix.back() == '\\')
               ? prefix.substr(0, prefix.size() - 1)
               : prefix;
}

// Windows has no check of a folder's rights short of trying: a temporary is made there, and goes.
TSysError MayCreateIn(const AnsiString&, const AnsiString& target)
{
    return TTemporaryFile::Create(target, 0600).Error;
}

TSysError FlushFile(const TFd& file)
{
    return FlushFileBuffers(HandleOf(file)) ? TSysError{} : LastSysError("fsync");
}

TSysError TruncateFile(const TFd& file, int64_t size)
{
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(HandleOf(file), FileEndOfFileInfo, &end, sizeof end)
               ? TSysError{}
               : LastSysError("truncate");
}

// A file rewritten in place keeps its own ACL.
TSysError GiveRewrittenMode(const TFd&, const TWriteOptions&) { return {}; }

TSysError GivePermissionsOf(const TFd&, const TFd&) { return {}; }

TSysError DeleteFile(const AnsiString& path)
{
    return DeleteFileW(Wide(path).c_str()) ? TSysError{} : LastSysError("remove");
}
