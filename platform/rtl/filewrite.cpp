#include "rtl/filewrite.h"

#include "rtl/filecopy.h"
#include "rtl/filewritesystem.h"

#include <algorithm>

void (*WriteCheckpoint)(const char* step) = nullptr;

void ReachCheckpoint(const char* step)
{
    if (WriteCheckpoint)
        WriteCheckpoint(step);
}

namespace {

// Small enough that a crash test can stop between chunks of a real save, large enough that the
// system calls cost nothing next to the flush.
constexpr size_t ChunkSize = 64 * 1024;

TSysError WriteAllAt(const TFd& fd, const uint8_t* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const size_t chunk = std::min(ChunkSize, size - done);
        const TSysError put = PutAll(fd, data + done, chunk, static_cast<int64_t>(done));
        if (put.Failed())
            return put;
        done += chunk;
        ReachCheckpoint("write");
    }
    return {};
}

} // namespace

TSysError WriteChanges(const TFd& fd, const std::vector<TFilePatch>& changes)
{
    for (const TFilePatch& run : changes) {
        const TSysError put = PutAll(fd, run.Bytes.data(), run.Bytes.size(), run.At);
        if (put.Failed())
            return put;
    }
    ReachCheckpoint("write");
    return {};
}

TSysError WriteSource(const TFd& fd, const TFileSource& source)
{
    if (!source.From)
        return WriteAllAt(fd, source.Data, source.Size);
    if (!source.Changes)
        return CopyAllAt(*source.From, fd, source.Size, [] { ReachCheckpoint("write"); });
    // Into the empty temporary: the file's blocks shared where the file system can (a reflink
    // costs no copy at all), else copied inside the kernel; then the few bytes that change.
    const TSysError copied = CloneAllAt(*source.From, fd, source.Size);
    if (copied.Failed())
        return copied;
    ReachCheckpoint("write");
    return WriteChanges(fd, *source.Changes);
}

bool SourceMoved(const TFileSource& source, const TWriteOptions& options)
{
    return source.Changes && options.Expect && !SameStat(StampOf(*source.From, 0), *options.Expect);
}

TFileWriteResult RewriteInPlace(const TFd& file, const TFileSource& source,
                                const TWriteOptions& options, TFileStamp* written)
{
    if (options.Expect && !SameStat(StampOf(file, 0), *options.Expect))
        return {TFileWrite::Changed, ProgramError("write", FileChanging)};
    const TSysError moded = GiveRewrittenMode(file, options);
    if (moded.Failed())
        return {TFileWrite::CreateFailed, moded};
    ReachCheckpoint("open");
    // From the first byte on, a failure leaves neither the old file nor the new one. The file
    // with changes is already itself: only the runs go in.
    TSysError error =
        source.Changes ? WriteChanges(file, *source.Changes) : WriteSource(file, source);
    if (error.Failed())
        return {TFileWrite::Torn, error};
    error = TruncateFile(file, static_cast<int64_t>(source.Size));
    if (error.Failed())
        return {TFileWrite::Torn, error};
    ReachCheckpoint("truncate");
    error = FlushFile(file);
    if (error.Failed())
        return {TFileWrite::Torn, error};
    ReachCheckpoint("fsync");
    if (written)
        *written = StampOf(file, source.From ? 0 : DigestOf(source.Data, source.Size));
    return {TFileWrite::Ok, {}};
}

TFileWriteResult WriteWholeFile(const AnsiString& path, const uint8_t* data, size_t size,
                                TSymlinkPolicy links, uint32_t newFileMode)
{
    TWriteOptions options;
    options.Links = links;
    options.NewFileMode = newFileMode;
    return WriteFile(path, {data, size, nullptr}, options);
}

TFileWriteResult WriteFile(const AnsiString& path, const TFileSource& source,
                           const TWriteOptions& options, TFileStamp* written)
{
    AnsiString target = path;
    if (options.Links == TSymlinkPolicy::Follow) {
        const TSysError resolved = ResolveLinks(target);
        if (resolved.Failed())
            return {TFileWrite::CreateFailed, resolved};
    }
    return WriteResolved(target, source, options, written);
}

TFolderCheck MayCreateBeside(const AnsiString& path)
{
    TFolderCheck check;
    AnsiString target = path;
    check.Error = ResolveLinks(target);
    if (check.Error.Failed())
        return check;
    check.Folder = FolderOfTarget(target);
    check.Error = MayCreateIn(check.Folder, target);
    return check;
}
