#include "savefile/history.h"

#include "rtl/filecopy.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"
#include "rtl/sysfault.h"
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
// When the save was first found missing in its folder (UTC nanoseconds, a line).
constexpr char MissingName[] = "missing";
// The digest and size of the .BAK the latest write of the save made beside it (a line).
constexpr char BackupNoteName[] = "backup";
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
// A history that grows by one a write gets nowhere near this (a write a second for 30,000 years);
// a name past it is planted or broken, and the numbers after it would run out.
constexpr uint64_t MaxSequence = 999999999999ull;
constexpr int64_t NsPerDay = 86400LL * 1000000000;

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
    if ((st.st_mode & 077) != 0 &&
        (CallFails(TSysCall::Chmod) || fchmod(fd, st.st_mode & 0700) != 0))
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
            if ((CallFails(TSysCall::Mkdir) || mkdir(part.c_str(), 0700) != 0) && errno != EEXIST)
                return LastFault(part, "mkdir");
            if (slash == AnsiString::npos)
                break;
        }
    fd = TFd(CallFails(TSysCall::Open) ? -1
                                       : open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid())
        return !create && errno == ENOENT ? TFault{} : LastFault(root, "open");
    return CheckPrivate(fd.Get(), root);
}

// What stands at the name of one of a folder's small files (its index, its notes).
enum class TSmallFile {
    Read,    // the file, read whole
    Missing, // nothing
    Foreign, // nothing the history wrote: a symlink, a FIFO, a file too large for one
};

// Reads a small file of the folder into text. A failed open or read is a fault, never a foreign
// file: an index taken for another save's by a moment's read error would start the save's
// history anew in a folder beside its own, where no listing finds the versions kept there.
TFault ReadSmallFile(int dirFd, const char* name, const AnsiString& where, AnsiString& text,
                     TSmallFile& found)
{
    TFd fd(CallFails(TSysCall::Open)
               ? -1
               : openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    found = TSmallFile::Foreign;
    if (!fd.Valid()) {
        if (errno == ENOENT)
            found = TSmallFile::Missing;
        return errno == ENOENT || errno == ELOOP ? TFault{} : LastFault(where, "open");
    }
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
        return LastFault(where, "stat");
    if (!S_ISREG(st.st_mode) || st.st_size > PATH_MAX + 1)
        return {};
    text.assign(static_cast<size_t>(st.st_size), '\0');
    const TSysError read = ReadAllAt(fd, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0);
    if (read.Failed())
        return SystemFault(where, read);
    found = TSmallFile::Read;
    return {};
}

// A small file of the folder as text, for the notes and listings that pass over any file they
// cannot read: false when there is none that can be read.
bool ReadSmallFile(int dirFd, const char* name, AnsiString& text)
{
    TSmallFile found;
    return !ReadSmallFile(dirFd, name, AnsiString(), text, found).Failed &&
           found == TSmallFile::Read;
}

// Writes a small file of the folder through a temporary file; exclusive: named only when nothing
// stands at its name yet.
TFault WriteSmallFile(const AnsiString& where, const char* name, const AnsiString& text,
                      bool exclusive)
{
    const AnsiString path = where + "/" + name;
    TTemporaryFile temp = TTemporaryFile::Create(path, 0600);
    if (!temp.Valid())
        return SystemFault(where, temp.Error);
    TSysError error =
        PutAll(temp.File, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
    if (!error.Failed() && (CallFails(TSysCall::Fsync) || fsync(temp.File.Get()) != 0))
        error = LastSysError("fsync");
    if (!error.Failed())
        error = temp.PlaceAt(path, exclusive);
    return error.Failed() ? SystemFault(where, error) : TFault{};
}

// Waits, bounded, for the folder's lock. locked stays false when the file system has no locks:
// the exclusive creation of each name still keeps two writers from overwriting each other.
TFault LockFolder(int fd, const AnsiString& where, bool& locked)
{
    for (int waited = 0;; waited += LockPollMilliseconds) {
        if (!CallFails(TSysCall::Lock) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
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
        if (create && (CallFails(TSysCall::Mkdir) || mkdirat(rootFd, key.c_str(), 0700) != 0) &&
            errno != EEXIST)
            return LastFault(folder.Where, "mkdir");
        folder.Fd =
            TFd(CallFails(TSysCall::Open)
                    ? -1
                    : openat(rootFd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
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
        TSmallFile found;
        fault = ReadSmallFile(folder.Fd.Get(), IndexName, folder.Where, text, found);
        if (fault.Failed)
            return fault;
        if (found == TSmallFile::Missing && create)
            return WriteSmallFile(folder.Where, IndexName, index, true);
        if (found == TSmallFile::Read && text == index)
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

// Reads a version's name back; false for every other entry of the folder, a name that only looks
// like a version's included.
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
    // Past 2^64 strtoull gives its largest value, which the bound refuses like any other number
    // past it; a date the calendar has not, or digits padded otherwise, do not come back the same.
    sequence = std::strtoull(name.c_str() + 27, nullptr, 10);
    return sequence >= 1 && sequence <= MaxSequence && VersionName(keptAt, sequence) == name;
}

// Calls each with the name of every entry of the folder; false when it cannot be listed.
bool ForEachEntry(int dirFd, const std::function<void(const char* name)>& each)
{
    TFd listFd(CallFails(TSysCall::Open) ? -1
                                         : openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
    for (const char* name : {IndexName, VersionStem, MissingName, BackupNoteName})
        SweepTemporaries(where + "/" + name);
}

// True when the kept version holds exactly the bytes of the open save. A version that cannot be
// read counts as different, so the save is kept anew.
bool SameBytes(const TFd& save, off_t saveSize, int dirFd, const THistoryVersion& version)
{
    if (version.Size != saveSize)
        return false;
    TFd fd(CallFails(TSysCall::Open)
               ? -1
               : openat(dirFd, BaseName(version.Path).c_str(),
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
    if (CallFails(TSysCall::Chmod) || fchmod(fd, save.st_mode & 0777) != 0)
        return LastFault(where, "chmod");
    if (CallFails(TSysCall::Fsync) || fsync(fd) != 0)
        return LastFault(where, "fsync");
    for (int attempt = 0;; ++attempt, ++sequence) {
        const TSysError placed =
            temp.PlaceAt(where + "/" + VersionName(NowNanoseconds(), sequence), true);
        if (!placed.Failed())
            break;
        if (placed.Code != EEXIST || attempt == 100)
            return SystemFault(where, placed);
    }
    if (!CallFails(TSysCall::SyncFolder))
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
    const uint64_t next = versions.empty() ? 1 : versions.back().Sequence + 1;
    if (next > MaxSequence)
        return Fault(folder.Where, "版の番号が尽きました");
    fault = WriteVersion(*saved, save, dirFd, folder.Where, next);
    return fault.Failed ? fault : DropOldVersions(dirFd, folder.Where);
}

} // namespace

TOutcome AddHistoryVersion(const AnsiString& path, const TFd* saved)
{
    const TOutcome added = Told(KeepHeading, AddVersion(path, saved));
    // Housekeeping is no part of the keep: what it cannot do now the next write does.
    TPruneReport pruned;
    PruneHistory(pruned);
    return added;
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
        TFd fd(CallFails(TSysCall::Create)
                   ? -1
                   : openat(folder.Fd.Get(), TornName,
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!fd.Valid() || CallFails(TSysCall::Fsync) || fsync(fd.Get()) != 0 ||
            CallFails(TSysCall::SyncFolder) || fsync(folder.Fd.Get()) != 0)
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
        unlinkat(folder.Fd.Get(), TornName, 0) == 0 && !CallFails(TSysCall::SyncFolder))
        fsync(folder.Fd.Get());
}

namespace {

// The folders the history names by a key: 16 hex digits, then "-N" for a later probe.
bool IsKeyName(const AnsiString& name)
{
    if (name.size() < 16 || !std::all_of(name.begin(), name.begin() + 16, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return false;
    return name.size() == 16 ||
           (name.size() > 17 && name[16] == '-' && AllDigits(name, 17, name.size() - 17));
}

// One folder of the history, as housekeeping sees it.
struct TTended {
    AnsiString Key;
    AnsiString Save; // the path its index names
    TSaveFolder Folder;
    bool Held = false; // another writer holds its lock
};

// Opens the history's folder key and, with lock, takes its lock without waiting; false for what
// is no folder of the history (no index that names a path).
bool OpenTended(int rootFd, const AnsiString& root, const AnsiString& key, bool lock,
                TTended& tended)
{
    tended = TTended();
    tended.Key = key;
    TSaveFolder& folder = tended.Folder;
    folder.Where = root + "/" + key;
    folder.Fd = TFd(openat(rootFd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    AnsiString index;
    if (!folder.Fd.Valid() || CheckPrivate(folder.Fd.Get(), folder.Where).Failed ||
        !ReadSmallFile(folder.Fd.Get(), IndexName, index) || index.size() < 3 || index[0] != '/' ||
        index.find('\n') != index.size() - 1)
        return false;
    tended.Save = index.substr(0, index.size() - 1);
    if (lock) {
        if (flock(folder.Fd.Get(), LOCK_EX | LOCK_NB) == 0)
            folder.Locked = true;
        else
            tended.Held = errno == EWOULDBLOCK;
    }
    return true;
}

// Every folder of the history, in the order of their keys; each gets it open (locked when lock
// is set and no one else holds it).
TFault ForEachTended(bool lock, const std::function<void(int rootFd, TTended& tended)>& each)
{
    const AnsiString root = HistoryRoot();
    TFd rootFd;
    const TFault fault = OpenRoot(root, false, rootFd);
    if (fault.Failed || !rootFd.Valid())
        return fault;
    std::vector<AnsiString> keys;
    if (!ForEachEntry(rootFd.Get(), [&](const char* name) {
            if (IsKeyName(name))
                keys.push_back(name);
        }))
        return LastFault(root, "list");
    std::sort(keys.begin(), keys.end());
    for (const AnsiString& key : keys) {
        TTended tended;
        if (OpenTended(rootFd.Get(), root, key, lock, tended))
            each(rootFd.Get(), tended);
    }
    return {};
}

enum class TSaveSeen {
    Present,
    Missing,   // nothing at its name, in a folder that is there
    Unplugged, // its folder is gone as well: nothing can be told
    Unknown,   // the system would not say
};

TSaveSeen LookForSave(const AnsiString& save)
{
    struct stat st;
    if (lstat(save.c_str(), &st) == 0)
        return TSaveSeen::Present;
    if (errno != ENOENT)
        return TSaveSeen::Unknown;
    const size_t slash = save.rfind('/');
    const AnsiString folder = slash == 0 ? AnsiString("/") : save.substr(0, slash);
    if (stat(folder.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? TSaveSeen::Missing : TSaveSeen::Unknown;
    return errno == ENOENT || errno == ENOTDIR ? TSaveSeen::Unplugged : TSaveSeen::Unknown;
}

// The time in the missing note, or 0 when there is none.
int64_t MissingSince(int dirFd)
{
    AnsiString text;
    if (!ReadSmallFile(dirFd, MissingName, text) || !AllDigits(text, 0, text.size() - 1) ||
        text.size() < 2 || text.back() != '\n')
        return 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

void RemoveRegular(int dirFd, const char* name)
{
    struct stat st;
    if (IsRegularEntry(dirFd, name, st))
        unlinkat(dirFd, name, 0);
}

// Removes the history of a save gone for good: its versions, then its marks, the index last (a
// pass cut short keeps the folder known, and the next one finishes it), then the folder itself,
// which stays when anything not the history's own is left in it.
void RemoveFolder(int rootFd, const TTended& tended, const std::vector<THistoryVersion>& versions)
{
    const int fd = tended.Folder.Fd.Get();
    for (const THistoryVersion& v : versions)
        unlinkat(fd, BaseName(v.Path).c_str(), 0);
    SweepFolder(tended.Folder.Where);
    for (const char* name : {TornName, BackupNoteName, MissingName, IndexName})
        RemoveRegular(fd, name);
    fsync(fd);
    unlinkat(rootFd, tended.Key.c_str(), AT_REMOVEDIR);
}

int64_t BytesOf(const std::vector<THistoryVersion>& versions)
{
    int64_t bytes = 0;
    for (const THistoryVersion& v : versions)
        bytes += v.Size;
    return bytes;
}

// The 30-day rule for one locked folder: true when it removed the history.
bool TendMissing(int rootFd, const TTended& tended, const std::vector<THistoryVersion>& versions,
                 const TPruneRules& rules, int64_t now)
{
    const int fd = tended.Folder.Fd.Get();
    switch (LookForSave(tended.Save)) {
    case TSaveSeen::Missing:
        break;
    case TSaveSeen::Present:
    case TSaveSeen::Unplugged:
        // Found again, or nothing can be told while its folder is away: the count starts afresh.
        RemoveRegular(fd, MissingName);
        return false;
    case TSaveSeen::Unknown:
        return false;
    }
    const int64_t since = MissingSince(fd);
    if (since == 0) {
        WriteSmallFile(tended.Folder.Where, MissingName, IntToStr(now) + "\n", false);
        return false;
    }
    if (now - since < rules.MissingDays * NsPerDay)
        return false;
    RemoveFolder(rootFd, tended, versions);
    return true;
}

// A history's place in the cap: its versions, oldest first, and how many of them the pass drops.
struct TCapped {
    AnsiString Key, Save;
    std::vector<THistoryVersion> Versions;
    int64_t Bytes = 0;
    size_t Dropped = 0; // Versions[1 .. Dropped] go
};

// Chooses what goes to bring total within cap: each time the largest history's oldest version
// that is neither its first nor its newest.
void PlanCap(std::vector<TCapped>& histories, int64_t total, int64_t cap)
{
    while (total > cap) {
        TCapped* largest = nullptr;
        for (TCapped& h : histories)
            if (h.Dropped + 2 < h.Versions.size() && (!largest || h.Bytes > largest->Bytes))
                largest = &h;
        if (!largest)
            return;
        const int64_t size = largest->Versions[++largest->Dropped].Size;
        largest->Bytes -= size;
        total -= size;
    }
}

// Drops the planned versions of one history, under its lock taken anew; what a writer changed
// since the plan is looked at again, so that the first and the newest still stay.
bool DropPlanned(int rootFd, const AnsiString& root, const TCapped& planned, THistoryPruned& done)
{
    TTended tended;
    if (!OpenTended(rootFd, root, planned.Key, true, tended) || !tended.Folder.Locked ||
        tended.Save != planned.Save)
        return false;
    std::vector<THistoryVersion> now;
    if (ReadVersions(tended.Folder.Fd.Get(), tended.Folder.Where, now).Failed || now.size() < 3)
        return false;
    done.Save = planned.Save;
    for (size_t i = 1; i <= planned.Dropped; ++i) {
        const THistoryVersion& v = planned.Versions[i];
        if (v.Path == now.front().Path || v.Path == now.back().Path ||
            unlinkat(tended.Folder.Fd.Get(), BaseName(v.Path).c_str(), 0) != 0)
            continue;
        ++done.Versions;
        done.Bytes += v.Size;
    }
    return done.Versions > 0;
}

} // namespace

TOutcome PruneHistory(TPruneReport& report, const TPruneRules& rules)
{
    report = TPruneReport();
    const int64_t now = rules.Now ? rules.Now : NowNanoseconds();
    std::vector<TCapped> histories;
    int64_t total = 0;
    const TFault fault = ForEachTended(true, [&](int rootFd, TTended& tended) {
        if (!tended.Folder.Locked) {
            if (tended.Held)
                report.Held.push_back(tended.Save);
            return;
        }
        TCapped h{tended.Key, tended.Save, {}, 0, 0};
        if (ReadVersions(tended.Folder.Fd.Get(), tended.Folder.Where, h.Versions).Failed)
            return;
        h.Bytes = BytesOf(h.Versions);
        if (TendMissing(rootFd, tended, h.Versions, rules, now)) {
            report.Pruned.push_back({tended.Save, h.Versions.size(), h.Bytes, true});
            return;
        }
        total += h.Bytes;
        histories.push_back(std::move(h));
    });
    if (fault.Failed)
        return Told(ListHeading, fault);
    PlanCap(histories, total, rules.CapBytes);

    const AnsiString root = HistoryRoot();
    TFd rootFd;
    if (!OpenRoot(root, false, rootFd).Failed && rootFd.Valid())
        for (const TCapped& h : histories) {
            THistoryPruned done;
            if (h.Dropped > 0 && DropPlanned(rootFd.Get(), root, h, done)) {
                total -= done.Bytes;
                report.Pruned.push_back(done);
            }
        }
    report.Bytes = total;
    return TOutcome::Success();
}

TOutcome ListHistories(std::vector<THistorySave>& saves)
{
    saves.clear();
    const TFault fault = ForEachTended(false, [&](int, TTended& tended) {
        THistorySave save;
        save.Save = tended.Save;
        std::vector<THistoryVersion> versions;
        if (ReadVersions(tended.Folder.Fd.Get(), tended.Folder.Where, versions).Failed)
            return;
        save.Versions = versions.size();
        save.Bytes = BytesOf(versions);
        const TSaveSeen seen = LookForSave(save.Save);
        save.Missing = seen == TSaveSeen::Missing || seen == TSaveSeen::Unplugged;
        save.MissingSince = save.Missing ? MissingSince(tended.Folder.Fd.Get()) : 0;
        saves.push_back(save);
    });
    std::sort(saves.begin(), saves.end(),
              [](const THistorySave& a, const THistorySave& b) { return a.Save < b.Save; });
    if (fault.Failed)
        saves.clear();
    return Told(ListHeading, fault);
}

namespace {

// A path made absolute and rid of "." and ".." as written, for a save whose folder is gone too.
AnsiString AbsolutePath(const AnsiString& path)
{
    AnsiString whole = path;
    if (path.empty() || path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd)
            return AnsiString();
        whole = AnsiString(cwd) + "/" + path;
        std::free(cwd);
    }
    std::vector<AnsiString> parts;
    for (size_t at = 0; at <= whole.size();) {
        const size_t slash = std::min(whole.find('/', at), whole.size());
        const AnsiString part = whole.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    AnsiString result;
    for (const AnsiString& part : parts)
        result += "/" + part;
    return result.empty() ? AnsiString("/") : result;
}

TFault MoveVersions(const AnsiString& from, const AnsiString& to, size_t& count)
{
    struct stat st;
    if (lstat(from.c_str(), &st) == 0)
        return Fault(from, "まだあります（移せるのは、なくなったセーブデータの履歴です）");
    const AnsiString toReal = RealPath(to);
    if (toReal.empty() || stat(toReal.c_str(), &st) != 0)
        return LastFault(to, "open");
    if (!S_ISREG(st.st_mode))
        return Fault(to, "通常のファイルではありません");
    AnsiString fromReal = RealPath(from);
    if (fromReal.empty())
        fromReal = AbsolutePath(from);

    const AnsiString root = HistoryRoot();
    TFd rootFd;
    TFault fault = OpenRoot(root, false, rootFd);
    TSaveFolder source, target;
    if (!fault.Failed && rootFd.Valid())
        fault = OpenSaveFolder(rootFd.Get(), root, fromReal, false, source);
    if (fault.Failed)
        return fault;
    if (!source.Fd.Valid())
        return Fault(from, "履歴がありません");
    fault = LockFolder(source.Fd.Get(), source.Where, source.Locked);
    if (!fault.Failed)
        fault = OpenSaveFolder(rootFd.Get(), root, toReal, true, target);
    std::vector<THistoryVersion> moved, own;
    if (!fault.Failed)
        fault = ReadVersions(source.Fd.Get(), source.Where, moved);
    if (!fault.Failed)
        fault = ReadVersions(target.Fd.Get(), target.Where, own);
    if (fault.Failed)
        return fault;
    const int sourceFd = source.Fd.Get(), targetFd = target.Fd.Get();
    // The save's own versions become the newer ones, renumbered from the newest down so that no
    // name is met twice; the moved ones take the numbers below them, in their order.
    const uint64_t shift = moved.size();
    for (auto v = own.rbegin(); v != own.rend(); ++v)
        if (renameat2(targetFd, BaseName(v->Path).c_str(), targetFd,
                      VersionName(v->KeptAt, v->Sequence + shift).c_str(), RENAME_NOREPLACE) != 0)
            return LastFault(target.Where, "rename");
    count = 0;
    for (const THistoryVersion& v : moved) {
        if (renameat2(sourceFd, BaseName(v.Path).c_str(), targetFd,
                      VersionName(v.KeptAt, count + 1).c_str(), RENAME_NOREPLACE) != 0)
            return LastFault(target.Where, "rename");
        ++count;
    }
    // The .BAK moved with the save: the note of its digest still tells it.
    renameat2(sourceFd, BackupNoteName, targetFd, BackupNoteName, RENAME_NOREPLACE);
    fsync(targetFd);
    TTended gone;
    gone.Key = BaseName(source.Where);
    gone.Folder = std::move(source);
    RemoveFolder(rootFd.Get(), gone, {});
    return DropOldVersions(targetFd, target.Where);
}

AnsiString NoteText(const TFileStamp& backup)
{
    char text[64];
    std::snprintf(text, sizeof text, "%016llx %lld\n",
                  static_cast<unsigned long long>(backup.Digest),
                  static_cast<long long>(backup.Size));
    return text;
}

bool VersionHasDigest(int dirFd, const THistoryVersion& version, uint64_t digest)
{
    TFd fd(openat(dirFd, BaseName(version.Path).c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    TByteBuffer bytes;
    TFileStamp stamp;
    return fd.Valid() && ReadWholeFd(fd, bytes, SIZE_MAX, &stamp) == TFileRead::Ok &&
           stamp.Digest == digest;
}

} // namespace

TOutcome MoveHistory(const AnsiString& from, const AnsiString& to, size_t& count)
{
    count = 0;
    return Told("履歴を移せませんでした: ", MoveVersions(from, to, count));
}

TOutcome NoteBackup(const AnsiString& path, const TFileStamp& backup)
{
    TSaveFolder folder;
    if (backup.Digest == 0)
        return {};
    TFault fault = FolderOfSave(path, false, folder);
    if (!fault.Failed && folder.Fd.Valid()) {
        fault = LockFolder(folder.Fd.Get(), folder.Where, folder.Locked);
        if (!fault.Failed)
            fault = WriteSmallFile(folder.Where, BackupNoteName, NoteText(backup), false);
    }
    return Told("バックアップの記録を履歴に残せませんでした: ", fault);
}

TOutcome CheckBackupOfSave(const AnsiString& path, const AnsiString& backupName,
                           const TFileStamp& backup)
{
    const AnsiString backupOf = "バックアップ " + backupName;
    const AnsiString heading = backupOf + " が " + path + " のものとはわかりません: ";
    TSaveFolder folder;
    const TFault fault = FolderOfSave(path, false, folder);
    if (fault.Failed)
        return TOutcome::Failure(heading + "履歴を読めません（" + fault.Text() + "）", fault.Error);
    const AnsiString note = NoteText(backup);
    AnsiString text;
    if (folder.Fd.Valid()) {
        if (ReadSmallFile(folder.Fd.Get(), BackupNoteName, text) && text == note)
            return TOutcome::Success();
        std::vector<THistoryVersion> versions;
        ReadVersions(folder.Fd.Get(), folder.Where, versions);
        for (const THistoryVersion& v : versions)
            if (v.Size == backup.Size && VersionHasDigest(folder.Fd.Get(), v, backup.Digest))
                return TOutcome::Success();
    }
    // Whose it is, when another save's write noted it.
    AnsiString maker;
    ForEachTended(false, [&](int, TTended& other) {
        if (maker.empty() && other.Folder.Where != folder.Where &&
            ReadSmallFile(other.Folder.Fd.Get(), BackupNoteName, text) && text == note)
            maker = other.Save;
    });
    if (!maker.empty())
        return TOutcome::Failure(backupOf + " は " + path + " のものではありません: " + maker +
                                 " を書き込んだときに作られたバックアップです");
    if (!folder.Fd.Valid())
        return TOutcome::Failure(heading + path + " には履歴がないので、確かめられません");
    return TOutcome::Failure(heading + path + " の履歴にも、" + path +
                             " を書き込んだときに作ったバックアップの記録にもない内容です");
}
