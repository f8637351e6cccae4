#include "savefile/history.h"

#include "rtl/fileutil.h"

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
#include <random>
#include <stdexcept>

namespace {

constexpr char IndexName[] = "index";
constexpr char TornName[] = "torn";
constexpr char TempPrefix[] = ".tmp-";
// Two hashes of different real paths may meet; the index tells them apart, the next name serves.
constexpr int MaxKeyProbes = 16;
// The caller holds the save's own lock, so this lock waits only on a writer that took none, and
// such a writer holds it for one copy of a save. The wait is short because it blocks the caller.
constexpr int LockWaitMilliseconds = 2000;
constexpr int LockPollMilliseconds = 20;
constexpr size_t CompareChunk = 64 * 1024;
// "20261220T094411.123456789Z-000042"
constexpr size_t TimeLength = 26;

// A failure on the way: where it happened and why, in the player's words.
struct THistoryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The reasons a player meets in Japanese; the system's own text for the rest.
AnsiString Reason(int err)
{
    const AnsiString text = SysErrorText(err);
    return text.empty() ? AnsiString(std::strerror(err)) : text;
}

[[noreturn]] void Fail(const AnsiString& where, const AnsiString& reason)
{
    throw THistoryError(where + ": " + reason);
}

[[noreturn]] void FailErrno(const AnsiString& where, int err = errno) { Fail(where, Reason(err)); }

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
void CheckPrivate(int fd, const AnsiString& where)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        FailErrno(where);
    if (!S_ISDIR(st.st_mode))
        Fail(where, "フォルダーではありません");
    if (st.st_uid != geteuid())
        Fail(where, "ほかのユーザーのフォルダーです");
    if ((st.st_mode & 077) != 0 && fchmod(fd, st.st_mode & 0700) != 0)
        FailErrno(where);
}

// Opens the history root, creating it and the folders above it (0700) when create is set.
// Symlinks on the way are followed: a player may keep the data folder on another disk.
TFd OpenRoot(const AnsiString& root, bool create)
{
    if (root.empty())
        Fail("$XDG_DATA_HOME", "ホームフォルダーがわかりません");
    if (create)
        for (size_t slash = root.find('/', 1);; slash = root.find('/', slash + 1)) {
            const AnsiString part = root.substr(0, slash);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                FailErrno(part);
            if (slash == AnsiString::npos)
                break;
        }
    TFd fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (!create && errno == ENOENT)
            return fd;
        FailErrno(root);
    }
    CheckPrivate(fd.Get(), root);
    return fd;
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

AnsiString RandomTempName()
{
    static std::mt19937_64 generator{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx", TempPrefix,
                  static_cast<unsigned long long>(generator()));
    return name;
}

// Creates a temporary file of the folder exclusively (O_EXCL refuses whatever stands at the name).
TFd CreateTemp(int dirFd, AnsiString& name, const AnsiString& where)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = RandomTempName();
        TFd fd(openat(dirFd, name.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (fd.Valid())
            return fd;
        if (errno != EEXIST)
            FailErrno(where);
    }
    Fail(where, "一時ファイルを作れません");
}

// Renames the finished temporary file to name only when nothing stands there yet. Where the file
// system has no such rename, a hard link does the same and the temporary name is then removed.
bool PlaceExclusively(int dirFd, const AnsiString& temp, const AnsiString& name)
{
    if (renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) != 0)
        return false;
    unlinkat(dirFd, temp.c_str(), 0);
    return true;
}

// Writes the index naming the save, exclusively.
void WriteIndex(int dirFd, const AnsiString& text, const AnsiString& where)
{
    AnsiString temp;
    const TFd fd = CreateTemp(dirFd, temp, where);
    if (!PutAll(fd.Get(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0) ||
        fsync(fd.Get()) != 0 || !PlaceExclusively(dirFd, temp, IndexName)) {
        const int err = errno;
        unlinkat(dirFd, temp.c_str(), 0);
        FailErrno(where, err);
    }
}

// Waits, bounded, for the folder's lock. False when the file system has no locks: the
// exclusive creation of each name still keeps two writers from overwriting each other.
bool LockFolder(int fd, const AnsiString& where)
{
    for (int waited = 0;; waited += LockPollMilliseconds) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (waited >= LockWaitMilliseconds)
            Fail(where, "ほかのプログラムが使用中です");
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
TSaveFolder OpenSaveFolder(int rootFd, const AnsiString& root, const AnsiString& realPath,
                           bool create)
{
    const AnsiString index = realPath + "\n";
    for (int probe = 0; probe < MaxKeyProbes; ++probe) {
        const AnsiString key = KeyName(realPath, probe);
        TSaveFolder folder;
        folder.Where = root + "/" + key;
        if (create && mkdirat(rootFd, key.c_str(), 0700) != 0 && errno != EEXIST)
            FailErrno(folder.Where);
        folder.Fd =
            TFd(openat(rootFd, key.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.Fd.Valid()) {
            if (!create && errno == ENOENT)
                return folder;
            // The history makes no symlinks and no files at these names: this one is not ours.
            if (errno == ELOOP || errno == ENOTDIR)
                continue;
            FailErrno(folder.Where);
        }
        CheckPrivate(folder.Fd.Get(), folder.Where);
        if (create)
            folder.Locked = LockFolder(folder.Fd.Get(), folder.Where);
        AnsiString text;
        if (!ReadSmallFile(folder.Fd.Get(), IndexName, text)) {
            struct stat st;
            if (!create || fstatat(folder.Fd.Get(), IndexName, &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            WriteIndex(folder.Fd.Get(), index, folder.Where);
            return folder;
        }
        if (text == index)
            return folder;
    }
    if (create)
        Fail(root, "保存先のフォルダーを決められません");
    return TSaveFolder();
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
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            close(listFd);
        return false;
    }
    while (const dirent* e = readdir(dir))
        each(e->d_name);
    closedir(dir);
    return true;
}

bool IsRegularEntry(int dirFd, const char* name, struct stat& st)
{
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// The folder's versions, oldest first. Only regular files count: whatever else stands at a
// version's name (a FIFO, a symlink) is never read, listed or removed.
std::vector<THistoryVersion> ReadVersions(int dirFd, const AnsiString& where)
{
    std::vector<THistoryVersion> versions;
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
        FailErrno(where);
    std::sort(versions.begin(), versions.end(),
              [](const THistoryVersion& a, const THistoryVersion& b) {
                  return a.Sequence != b.Sequence ? a.Sequence < b.Sequence : a.Path < b.Path;
              });
    return versions;
}

AnsiString BaseName(const AnsiString& path) { return path.substr(path.rfind('/') + 1); }

// Temporary files are written only under the folder's lock, so whatever is left of them when
// the lock is ours was left by a writer that died.
void SweepTemporaries(int dirFd)
{
    ForEachEntry(dirFd, [dirFd](const char* name) {
        struct stat st;
        if (std::strncmp(name, TempPrefix, sizeof TempPrefix - 1) == 0 &&
            IsRegularEntry(dirFd, name, st))
            unlinkat(dirFd, name, 0);
    });
}

// True when the kept version holds exactly the bytes of the open save. A version that cannot be
// read counts as different, so the save is kept anew.
bool SameBytes(int saveFd, off_t saveSize, int dirFd, const THistoryVersion& version)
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
        if (!ReadAllAt(saveFd, a.data(), n, at) || !ReadAllAt(fd.Get(), b.data(), n, at) ||
            std::memcmp(a.data(), b.data(), n) != 0)
            return false;
    }
    return true;
}

// Copies the size bytes of from into the empty file to: a reflink shares the blocks until either
// file changes (a later rewrite of the save in place leaves the copy as it is); else the copy of
// the road's backups, in the kernel where it can. Positions are explicit, so the caller's
// descriptor of the save keeps its offset. Sets errno on failure.
bool CopyContent(int from, int to, off_t size)
{
    return ioctl(to, FICLONE, from) == 0 || CopyAllAt(from, to, static_cast<size_t>(size));
}

int64_t NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Writes the open save as the folder's next version: a temporary file with every byte on disk
// and the save's permission bits, renamed to the version's name only when nothing stands there.
void WriteVersion(int saveFd, const struct stat& save, int dirFd, const AnsiString& where,
                  uint64_t sequence)
{
    AnsiString temp;
    TFd fd = CreateTemp(dirFd, temp, where);
    const auto fail = [&](int err) {
        unlinkat(dirFd, temp.c_str(), 0);
        FailErrno(where, err);
    };
    if (!CopyContent(saveFd, fd.Get(), save.st_size))
        fail(errno);
    struct stat copied;
    if (fstat(fd.Get(), &copied) != 0)
        fail(errno);
    if (copied.st_size != save.st_size)
        fail(EIO);
    if (fchmod(fd.Get(), save.st_mode & 0777) != 0 || fsync(fd.Get()) != 0)
        fail(errno);
    for (int attempt = 0;; ++attempt, ++sequence) {
        if (PlaceExclusively(dirFd, temp, VersionName(NowNanoseconds(), sequence)))
            break;
        if (errno != EEXIST || attempt == 100)
            fail(errno);
    }
    fsync(dirFd);
}

// Drops every version but the first and the newest HistoryNewest, oldest first.
void DropOldVersions(int dirFd, const AnsiString& where)
{
    const std::vector<THistoryVersion> versions = ReadVersions(dirFd, where);
    if (versions.size() <= HistoryNewest + 1)
        return;
    for (size_t i = 1; i < versions.size() - HistoryNewest; ++i)
        unlinkat(dirFd, BaseName(versions[i].Path).c_str(), 0);
}

// Opens the save at path for reading; no descriptor when there is no regular file to keep (the
// write that follows fails on such a name with its own message).
TFd OpenSave(const AnsiString& path)
{
    // Looking first keeps a device or FIFO at the save's name from being opened at all.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return TFd();
        FailErrno(path);
    }
    if (!S_ISREG(st.st_mode))
        return TFd();
    TFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid())
        FailErrno(path);
    return fd;
}

// The folder of the save's history, when it has one (or, with create, after making it).
TSaveFolder FolderOfSave(const AnsiString& path, bool create)
{
    const AnsiString realPath = RealPath(path);
    if (realPath.empty())
        FailErrno(path);
    const AnsiString root = HistoryRoot();
    const TFd rootFd = OpenRoot(root, create);
    if (!rootFd.Valid())
        return TSaveFolder();
    return OpenSaveFolder(rootFd.Get(), root, realPath, create);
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

AnsiString KeepVersion(const AnsiString& path, int fd)
{
    try {
        TFd opened;
        if (fd < 0) {
            opened = OpenSave(path);
            if (!opened.Valid())
                return AnsiString();
            fd = opened.Get();
        }
        struct stat save;
        if (fstat(fd, &save) != 0)
            FailErrno(path);
        if (!S_ISREG(save.st_mode))
            return AnsiString();
        const AnsiString realPath = RealPath(path);
        if (realPath.empty())
            FailErrno(path);

        const AnsiString root = HistoryRoot();
        const TFd rootFd = OpenRoot(root, true);
        const TSaveFolder folder = OpenSaveFolder(rootFd.Get(), root, realPath, true);
        const int dirFd = folder.Fd.Get();
        if (folder.Locked)
            SweepTemporaries(dirFd);
        const std::vector<THistoryVersion> versions = ReadVersions(dirFd, folder.Where);
        if (!versions.empty() && SameBytes(fd, save.st_size, dirFd, versions.back()))
            return AnsiString();
        WriteVersion(fd, save, dirFd, folder.Where,
                     versions.empty() ? 1 : versions.back().Sequence + 1);
        DropOldVersions(dirFd, folder.Where);
        return AnsiString();
    } catch (const THistoryError& e) {
        return AnsiString("履歴を保存できませんでした: ") + e.what();
    }
}

AnsiString ListVersions(const AnsiString& path, std::vector<THistoryVersion>& versions)
{
    versions.clear();
    try {
        const TSaveFolder folder = FolderOfSave(path, false);
        if (!folder.Fd.Valid())
            return AnsiString();
        versions = ReadVersions(folder.Fd.Get(), folder.Where);
        std::reverse(versions.begin(), versions.end());
        return AnsiString();
    } catch (const THistoryError& e) {
        return AnsiString("履歴を読めません: ") + e.what();
    }
}

AnsiString MarkTorn(const AnsiString& path)
{
    try {
        const TSaveFolder folder = FolderOfSave(path, true);
        TFd fd(openat(folder.Fd.Get(), TornName,
                      O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
        if (!fd.Valid() || fsync(fd.Get()) != 0 || fsync(folder.Fd.Get()) != 0)
            FailErrno(folder.Where + "/" + TornName);
        return AnsiString();
    } catch (const THistoryError& e) {
        return AnsiString("履歴を保存できませんでした: ") + e.what();
    }
}

bool IsMarkedTorn(const AnsiString& path)
{
    try {
        const TSaveFolder folder = FolderOfSave(path, false);
        struct stat st;
        return folder.Fd.Valid() &&
               fstatat(folder.Fd.Get(), TornName, &st, AT_SYMLINK_NOFOLLOW) == 0;
    } catch (const THistoryError&) {
        return false;
    }
}

void ClearTornMark(const AnsiString& path)
{
    try {
        const TSaveFolder folder = FolderOfSave(path, false);
        if (folder.Fd.Valid() && unlinkat(folder.Fd.Get(), TornName, 0) == 0)
            fsync(folder.Fd.Get());
    } catch (const THistoryError&) {
    }
}
