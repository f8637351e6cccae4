#include "savefile/history.h"

#include "rtl/filecopy.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"
#include "rtl/tempfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr char IndexName[] = "index";
constexpr char TornName[] = "torn";
// The name whose temporaries (tempfile.h) become versions.
constexpr char VersionStem[] = "version";
// Two hashes of different real paths may meet; the index tells them apart, the next name serves.
constexpr int MaxKeyProbes = 16;
// The caller holds the save's own lock, so this lock waits only on a writer that took none, and
// such a writer holds it for one copy of a save. The wait is short because it blocks the caller.
constexpr int LockWaitMilliseconds = 2000;
constexpr int LockPollMilliseconds = 20;
constexpr size_t CompareChunk = 64 * 1024;
// "20261220T094411.123456789Z-000042"
constexpr size_t TimeLength = 26;

// A failure on the way: where it happened and why, in the program's own words or the system's.
struct TFault {
    bool Failed = false;
    AnsiString Where;
    AnsiString Reason;
    TSysError Error;

    AnsiString Text() const
    {
        return Where + ": " + (Error.Failed() ? SysErrorMessage(Error) : Reason);
    }
};

TFault Fault(const AnsiString& where, const AnsiString& reason)
{
    return {true, where, reason, {}};
}

TFault SystemFault(const AnsiString& where, const TSysError& error)
{
    return {true, where, "", error};
}

TFault LastFault(const AnsiString& where, const char* step)
{
    return SystemFault(where, LastSysError(step));
}

TOutcome Told(const char* heading, const TFault& fault)
{
    return fault.Failed ? TOutcome::Failure(heading + fault.Text(), fault.Error)
                        : TOutcome::Success();
}

constexpr char KeepHeading[] = "履歴を保存できませんでした: ";
constexpr char ListHeading[] = "履歴を読めません: ";

struct TDirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

uint64_t Fnv1a(const AnsiString& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

AnsiString KeyName(const AnsiString& realPath, int probe)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(realPath)));
    return probe == 0 ? AnsiString(name) : AnsiString(name) + "-" + IntToStr(probe);
}

// The save's real path; for a save that is gone, its folder's real path and its name, so that
// its history can still be found.
AnsiString RealPath(const AnsiString& path)
{
    if (char* real = realpath(path.c_str(), nullptr)) {
        const AnsiString result(real);
        std::free(real);
        return result;
    }
    if (errno != ENOENT)
        return AnsiString();
    const size_t slash = path.rfind('/');
    const AnsiString folder = slash == AnsiString::npos ? "."
                              : slash == 0              ? "/"
                                                        : path.substr(0, slash);
    const AnsiString name = slash == AnsiString::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return AnsiString();
    char* real = realpath(folder.c_str(), nullptr);
    if (!real)
        return AnsiString();
    AnsiString result(real);
    std::free(real);
    return (result == "/" ? result : result + "/") + name;
}

// A folder of the history must be this user's and closed to everyone else: a folder of another
// user, or one others may write, could be filled or emptied behind the player's back. Group and
// other bits are taken away; the owner's own bits are the owner's choice (a folder the player
// made read-only stays so, and the history then reports it).
TFault CheckPrivate(int fd, const AnsiString& where)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return LastFault(where, "stat");
    if (!S_ISDIR(st.st_mode))
        return Fault(where, "フォルダーではありません");
    if (st.st_uid != geteuid())
        return Fault(where, "ほかのユーザーのフォルダーです");
    if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0)
        return LastFault(where, "chmod");
    return {};
}

// Opens the history root into fd, creating it and the folders above it (0700) when create is
// set; without create, a root that is not there leaves fd not valid. Symlinks on the way are
// followed: a player may keep the data folder on another disk.
TFault OpenRoot(const AnsiString& root, bool create, TFd& fd)
{
    if (root.empty())
        return Fault("$XDG_DATA_HOME", "ホームフォルダーがわかりません");
    if (create)
        for (size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
            const AnsiString part = root.substr(0, slash);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return LastFault(part, "mkdir");
            if (slash == AnsiString::npos)
                break;
        }
    fd = TFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return !create && errno == ENOENT ? TFault{} : LastFault(root, "open");
    return CheckPrivate(fd.Get(), root);
}

// Reads a small regular file of the folder; false when there is none that can be read.
bool ReadSmallFile(int dirFd, const char* name, AnsiString& text)
{
    TFd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > PATH_MAX + 1)
        return false;
    text.assign(static_cast<size_t>(st.st_size), '\0');
    return pread(fd.Get(), text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

// Writes the index naming the save, exclusively: through a temporary file, named only when
// nothing stands at the index's name yet.
TFault WriteIndex(const AnsiString& text, const AnsiString& where)
{
    const AnsiString index = where + "/" + IndexName;
    TTemporaryFile temp = TTemporaryFile::Create(index, 0600);
    if (!temp.Valid())
        return SystemFault(where, temp.Error);
    TSysError error =
        PutAll(temp.File, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
    if (!error.Failed() && fsync(temp.File.Get()) != 0)
        error = LastSysError("fsync");
    if (!error.Failed())
        error = temp.PlaceAt(index, true);
    return error.Failed() ? SystemFault(where, error) : TFault{};
}

// Waits, bounded, for the folder's lock. locked stays false when the file system has no locks:
// the exclusive creation of each name still keeps two writers from overwriting each other.
TFault LockFolder(int fd, const AnsiString& where, bool& locked)
{
    for (int waited = 0;; waited += LockPollMilliseconds) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return {};
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return {};
        if (waited >= LockWaitMilliseconds)
            return Fault(where, "ほかのプログラムが使用中です");
        const timespec pause{0, LockPollMilliseconds * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

struct TSaveFolder {
    TFd Fd;           // not valid when the save has no history yet
    AnsiString Where; // its path, for messages and the versions' paths
    bool Locked = false;
};

// Opens the folder of the save whose real path is realPath: the first of its key names whose
// index names that path. With create set, a missing folder or index is made, and the folder
// is locked before its index is read, so that the index and every temporary file are written
// under the lock.
TFault OpenSaveFolder(int rootFd, const AnsiString& root, const AnsiString& realPath, bool create,
                      TSaveFolder& folder)
{
    const AnsiString index = realPath + "\n";
    for (int probe = 0; probe < MaxKeyProbes; ++probe) {
        const AnsiString key = KeyName(realPath, probe);
        folder = TSaveFolder();
        folder.Where = root + "/" + key;
        if (create && mkdirat(rootFd, key.c_str(), 0700) != 0 && errno != EEXIST)
            return LastFault(folder.Where, "mkdir");
        folder.Fd =
            TFd(openat(rootFd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.Fd.Valid()) {
            if (!create && errno == ENOENT)
                return {};
            // The history makes no symlinks and no files at these names: this one is not ours.
            if (errno == ELOOP || errno == ENOTDIR)
                continue;
            return LastFault(folder.Where, "open");
        }
        TFault fault = CheckPrivate(folder.Fd.Get(), folder.Where);
        if (!fault.Failed && create)
            fault = LockFolder(folder.Fd.Get(), folder.Where, folder.Locked);
        if (fault.Failed)
            return fault;
        AnsiString text;
        if (!ReadSmallFile(folder.Fd.Get(), IndexName, text)) {
            struct stat st;
            if (!create || fstatat(folder.Fd.Get(), IndexName, &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            return WriteIndex(index, folder.Where);
        }
        if (text == index)
            return {};
    }
    folder = TSaveFolder();
    return create ? Fault(root, "保存先のフォルダーを決められません") : TFault{};
}

AnsiString VersionName(int64_t keptAt, uint64_t sequence)
{
    const time_t seconds = static_cast<time_t>(keptAt / 1000000000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02dT%02d%02d%02d.%09lldZ-%06llu", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long long>(keptAt % 1000000000),
                  static_cast<unsigned long long>(sequence));
    return name;
}

bool AllDigits(const AnsiString& text, size_t from, size_t count)
{
    if (from + count > text.size())
        return false;
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                       text.begin() + static_cast<std::ptrdiff_t>(from + count),
                       [](char c) { return c >= '0' && c <= '9'; });
}

int Digits(const AnsiString& text, size_t from, size_t count)
{
    return std::atoi(text.substr(from, count).c_str());
}

// Reads a version's name back; false for every other entry of the folder.
bool ParseVersionName(const AnsiString& name, int64_t& keptAt, uint64_t& sequence)
{
    if (name.size() < TimeLength + 2 || name.size() > TimeLength + 21 || !AllDigits(name, 0, 8) ||
        name[8] != 'T' || !AllDigits(name, 9, 6) || name[15] != '.' || !AllDigits(name, 16, 9) ||
        name[25] != 'Z' || name[26] != '-' || !AllDigits(name, 27, name.size() - 27))
        return false;
    tm utc{};
    utc.tm_year = Digits(name, 0, 4) - 1900;
    utc.tm_mon = Digits(name, 4, 2) - 1;
    utc.tm_mday = Digits(name, 6, 2);
    utc.tm_hour = Digits(name, 9, 2);
    utc.tm_min = Digits(name, 11, 2);
    utc.tm_sec = Digits(name, 13, 2);
    keptAt =
        static_cast<int64_t>(timegm(&utc)) * 1000000000 + std::atoll(name.substr(16, 9).c_str());
    sequence = std::strtoull(name.c_str() + 27, nullptr, 10);
    return true;
}

// Calls each with the name of every entry of the folder; false when it cannot be listed.
bool ForEachEntry(int dirFd, const std::function<void(const char* name)>& each)
{
    TFd listFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd.Valid())
        return false;
    // The listing owns the descriptor from here on.
    const std::unique_ptr<DIR, TDirCloser> dir(fdopendir(listFd.Get()));
    if (!dir)
        return false;
    listFd.Release();
    while (const dirent* e = readdir(dir.get()))
        each(e->d_name);
    return true;
}

bool IsRegularEntry(int dirFd, const char* name, struct stat& st)
{
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The folder's versions, oldest first. Only regular files count: whatever else stands at a
// version's name (a FIFO, a symlink) is never read, listed or removed.
TFault ReadVersions(int dirFd, const AnsiString& where, std::vector<THistoryVersion>& versions)
{
    versions.clear();
    const bool listed = ForEachEntry(dirFd, [&](const char* name) {
        THistoryVersion v;
        struct stat st;
        if (!ParseVersionName(name, v.KeptAt, v.Sequence) || !IsRegularEntry(dirFd, name, st))
            return;
        v.Path = where + "/" + name;
        v.Size = st.st_size;
        versions.push_back(v);
    });
    if (!listed)
        return LastFault(where, "list");
    std::sort(versions.begin(), versions.end(),
              [](const THistoryVersion& a, const THistoryVersion& b) {
                  return a.Sequence != b.Sequence ? a.Sequence < b.Sequence : a.Path < b.Path;
              });
    return {};
}

AnsiString BaseName(const AnsiString& path) { return path.substr(path.rfind('/') + 1); }

// Temporary files are written only under the folder's lock; what is left of them when the lock
// is ours was left by a writer that died.
void SweepFolder(const AnsiString& where)
{
    SweepTemporaries(where + "/" + IndexName);
    SweepTemporaries(where + "/" + VersionStem);
}

// True when the kept version holds exactly the bytes of the open save. A version that cannot be
// read counts as different, so the save is kept anew.
bool SameBytes(const TFd& save, off_t saveSize, int dirFd, const THistoryVersion& version)
{
    if (version.Size != saveSize)
        return false;
    TFd fd(openat(dirFd, BaseName(version.Path).c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Valid() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != saveSize)
        return false;
    std::vector<uint8_t> a(CompareChunk), b(CompareChunk);
    for (off_t at = 0; at < saveSize; at += static_cast<off_t>(CompareChunk)) {
        const size_t n =
            static_cast<size_t>(std::min<off_t>(static_cast<off_t>(CompareChunk), saveSize - at));
        if (ReadAllAt(save, a.data(), n, at).Failed() || ReadAllAt(fd, b.data(), n, at).Failed() ||
            std::memcmp(a.data(), b.data(), n) != 0)
            return false;
    }
    return true;
}

// Copies the size bytes of from into the empty file to: a reflink shares the blocks until either
// file changes (a later rewrite of the save in place leaves the copy as it is); else the copy of
// the road's backups, in the kernel where it can. Positions are explicit, so the caller's
// descriptor of the save keeps its offset.
TSysError CopyContent(const TFd& from, const TFd& to, off_t size)
{
    if (ioctl(static_cast<int>(to.Get()), FICLONE, static_cast<int>(from.Get())) == 0)
        return {};
    return CopyAllAt(from, to, static_cast<size_t>(size));
}

int64_t NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Writes the open save as the folder's next version: a temporary file with every byte on disk
// and the save's permission bits, renamed to the version's name only when nothing stands there.
TFault WriteVersion(const TFd& saved, const struct stat& save, int dirFd, const AnsiString& where,
                    uint64_t sequence)
{
    TTemporaryFile temp = TTemporaryFile::Create(where + "/" + VersionStem, 0600);
    if (!temp.Valid())
        return SystemFault(where, temp.Error);
    const int fd = static_cast<int>(temp.File.Get());
    const TSysError copiedError = CopyContent(saved, temp.File, save.st_size);
    if (copiedError.Failed())
        return SystemFault(where, copiedError);
    struct stat copied;
    if (fstat(fd, &copied) != 0)
        return LastFault(where, "stat");
    if (copied.st_size != save.st_size)
        return SystemFault(where, SysError("copy", EIO));
    if (fchmod(fd, save.st_mode & 0777) != 0)
        return LastFault(where, "chmod");
    if (fsync(fd) != 0)
        return LastFault(where, "fsync");
    for (int attempt = 0;; ++attempt, ++sequence) {
        const TSysError placed =
            temp.PlaceAt(where + "/" + VersionName(NowNanoseconds(), sequence), true);
        if (!placed.Failed())
            break;
        if (placed.Code != EEXIST || attempt == 100)
            return SystemFault(where, placed);
    }
    fsync(dirFd);
    return {};
}

// Drops every version but the first and the newest HistoryNewest, oldest first.
TFault DropOldVersions(int dirFd, const AnsiString& where)
{
    std::vector<THistoryVersion> versions;
    const TFault fault = ReadVersions(dirFd, where, versions);
    if (fault.Failed || versions.size() <= HistoryNewest + 1)
        return fault;
    for (size_t i = 1; i < versions.size() - HistoryNewest; ++i)
        unlinkat(dirFd, BaseName(versions[i].Path).c_str(), 0);
    return {};
}

// Opens the save at path for reading into fd; none when there is no regular file to keep (the
// write that follows fails on such a name with its own message).
TFault OpenSave(const AnsiString& path, TFd& fd)
{
    TOpenedFile opened = OpenRegularFile(path);
    fd = std::move(opened.File);
    const TSysError& error = opened.Error;
    const bool nothing = error.Domain == TErrorDomain::Program || error.Code == EISDIR ||
                         error.Code == ENOENT || error.Code == ENOTDIR;
    return error.Failed() && !nothing ? SystemFault(path, error) : TFault{};
}

// The folder of the save's history, when it has one (or, with create, after making it).
TFault FolderOfSave(const AnsiString& path, bool create, TSaveFolder& folder)
{
    const AnsiString realPath = RealPath(path);
    if (realPath.empty())
        return LastFault(path, "open");
    const AnsiString root = HistoryRoot();
    TFd rootFd;
    const TFault fault = OpenRoot(root, create, rootFd);
    if (fault.Failed || !rootFd.Valid())
        return fault;
    return OpenSaveFolder(rootFd.Get(), root, realPath, create, folder);
}

} // namespace

AnsiString HistoryRoot()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return AnsiString(data) + "/qfedit/history";
    const char* home = std::getenv("HOME");
    AnsiString base = home && home[0] == '/' ? home : "";
    if (base.empty())
        if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            base = pw->pw_dir;
    return base.empty() ? AnsiString() : base + "/.local/share/qfedit/history";
}

namespace {

TFault AddVersion(const AnsiString& path, const TFd* saved)
{
    TFd opened;
    if (!saved) {
        const TFault fault = OpenSave(path, opened);
        if (fault.Failed || !opened.Valid())
            return fault;
        saved = &opened;
    }
    const int fd = static_cast<int>(saved->Get());
    struct stat save;
    if (fstat(fd, &save) != 0)
        return LastFault(path, "stat");
    if (!S_ISREG(save.st_mode))
        return {};
    const AnsiString realPath = RealPath(path);
    if (realPath.empty())
        return LastFault(path, "open");

    const AnsiString root = HistoryRoot();
    TFd rootFd;
    TFault fault = OpenRoot(root, true, rootFd);
    TSaveFolder folder;
    if (!fault.Failed)
        fault = OpenSaveFolder(rootFd.Get(), root, realPath, true, folder);
    if (fault.Failed)
        return fault;
    const int dirFd = folder.Fd.Get();
    if (folder.Locked)
        SweepFolder(folder.Where);
    std::vector<THistoryVersion> versions;
    fault = ReadVersions(dirFd, folder.Where, versions);
    if (fault.Failed ||
        (!versions.empty() && SameBytes(*saved, save.st_size, dirFd, versions.back())))
        return fault;
    fault = WriteVersion(*saved, save, dirFd, folder.Where,
                         versions.empty() ? 1 : versions.back().Sequence + 1);
    return fault.Failed ? fault : DropOldVersions(dirFd, folder.Where);
}

} // namespace

TOutcome AddHistoryVersion(const AnsiString& path, const TFd* saved)
{
    return Told(KeepHeading, AddVersion(path, saved));
}

TOutcome ListVersions(const AnsiString& path, std::vector<THistoryVersion>& versions)
{
    versions.clear();
    TSaveFolder folder;
    TFault fault = FolderOfSave(path, false, folder);
    if (!fault.Failed && folder.Fd.Valid()) {
        fault = ReadVersions(folder.Fd.Get(), folder.Where, versions);
        std::reverse(versions.begin(), versions.end());
    }
    if (fault.Failed)
        versions.clear();
    return Told(ListHeading, fault);
}

TOutcome MarkTorn(const AnsiString& path)
{
    TSaveFolder folder;
    TFault fault = FolderOfSave(path, true, folder);
    if (!fault.Failed) {
        TFd fd(openat(folder.Fd.Get(), TornName,
                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!fd.Valid() || fsync(fd.Get()) != 0 || fsync(folder.Fd.Get()) != 0)
            fault = LastFault(folder.Where + "/" + TornName, "write");
    }
    return Told(KeepHeading, fault);
}

bool IsMarkedTorn(const AnsiString& path)
{
    TSaveFolder folder;
    struct stat st;
    return !FolderOfSave(path, false, folder).Failed && folder.Fd.Valid() &&
           fstatat(folder.Fd.Get(), TornName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void ClearTornMark(const AnsiString& path)
{
    TSaveFolder folder;
    if (!FolderOfSave(path, false, folder).Failed && folder.Fd.Valid() &&
        unlinkat(folder.Fd.Get(), TornName, 0) == 0)
        fsync(folder.Fd.Get());
}
