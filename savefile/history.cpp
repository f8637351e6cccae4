#include "savefile/history.h"

#include "rtl/filecopy.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"
#include "rtl/folder.h"
#include "rtl/tempfile.h"
#include "rtl/userdirs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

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
// An index names one path.
constexpr int64_t MaxIndexSize = 4097;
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

// A folder of the history must be this user's and closed to everyone else: a folder of another
// user, or one others may write, could be filled or emptied behind the player's back.
TFault Opened(const TFolder::TOpenResult& opened, const AnsiString& where)
{
    switch (opened.Status) {
    case TFolder::NotFolder:
        return Fault(where, "フォルダーではありません");
    case TFolder::OtherUser:
        return Fault(where, "ほかのユーザーのフォルダーです");
    case TFolder::Failed:
        return SystemFault(where, opened.Error);
    default:
        return {};
    }
}

// Opens the history root, creating it and the folders above it (open to the user alone) when
// create is set; without create, a root that is not there leaves folder not valid. Links on the
// way are followed: a player may keep the data folder on another disk.
TFault OpenRoot(const AnsiString& root, bool create, TFolder& folder)
{
    if (root.empty())
        return Fault(UserDataFolderName(), "ホームフォルダーがわかりません");
    const TFolder::TOpenResult opened = TFolder::Open(root, create, folder);
    return Opened(opened, folder.Path());
}

// Reads a small regular file of the folder; false when there is none that can be read.
bool ReadSmallFile(const TFolder& folder, const char* name, AnsiString& text)
{
    const TOpenedFile opened = folder.OpenFile(name);
    const TFileStamp stamp = opened.File.Valid() ? StampOf(opened.File, 0) : TFileStamp{};
    if (!stamp.Exists || stamp.Size > MaxIndexSize)
        return false;
    text.assign(static_cast<size_t>(stamp.Size), '\0');
    return !ReadAllAt(opened.File, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0)
                .Failed();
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
    if (!error.Failed())
        error = FlushFile(temp.File);
    if (!error.Failed())
        error = temp.PlaceAt(index, true);
    return error.Failed() ? SystemFault(where, error) : TFault{};
}

// Waits, bounded, for the folder's lock. locked stays false when the file system has no locks:
// the exclusive creation of each name still keeps two writers from overwriting each other.
TFault LockFolder(const TFolder& folder, bool& locked)
{
    for (int waited = 0;; waited += LockPollMilliseconds) {
        const TFolder::TLock lock = folder.TryLock();
        if (lock != TFolder::Busy) {
            locked = lock == TFolder::Locked;
            return {};
        }
        if (waited >= LockWaitMilliseconds)
            return Fault(folder.Path(), "ほかのプログラムが使用中です");
        std::this_thread::sleep_for(std::chrono::milliseconds(LockPollMilliseconds));
    }
}

struct TSaveFolder {
    TFolder Folder;   // not valid when the save has no history yet
    AnsiString Where; // its path, for messages and the versions' paths
    bool Locked = false;
};

// Opens the folder of the save whose real path is realPath: the first of its key names whose
// index names that path. With create set, a missing folder or index is made, and the folder
// is locked before its index is read, so that the index and every temporary file are written
// under the lock.
TFault OpenSaveFolder(const TFolder& root, const AnsiString& realPath, bool create,
                      TSaveFolder& folder)
{
    const AnsiString index = realPath + "\n";
    for (int probe = 0; probe < MaxKeyProbes; ++probe) {
        const AnsiString key = KeyName(realPath, probe);
        folder = TSaveFolder();
        folder.Where = root.PathOf(key);
        const TFolder::TOpenResult opened = root.OpenChild(key, create, folder.Folder);
        if (opened == TFolder::Missing)
            return {};
        // The history makes no links and no files at these names: this one is not ours.
        if (opened == TFolder::NotOurs)
            continue;
        TFault fault = Opened(opened, folder.Where);
        if (!fault.Failed && create)
            fault = LockFolder(folder.Folder, folder.Locked);
        if (fault.Failed)
            return fault;
        AnsiString text;
        if (!ReadSmallFile(folder.Folder, IndexName, text)) {
            if (!create || folder.Folder.HasEntry(IndexName))
                continue;
            return WriteIndex(index, folder.Where);
        }
        if (text == index)
            return {};
    }
    folder = TSaveFolder();
    return create ? Fault(root.Path(), "保存先のフォルダーを決められません") : TFault{};
}

// The calendar of UTC days since 1970 and back, in plain arithmetic: no time zone, no system
// call, the same on every system.
int64_t DaysFromCivil(int64_t year, int month, int day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

AnsiString VersionName(int64_t keptAt, uint64_t sequence)
{
    const int64_t seconds = keptAt / 1000000000;
    const int64_t days = seconds / 86400, ofDay = seconds % 86400;
    int64_t year;
    int month, day;
    CivilFromDays(days, year, month, day);
    char name[64];
    std::snprintf(name, sizeof name, "%04lld%02d%02dT%02d%02d%02d.%09lldZ-%06llu",
                  static_cast<long long>(year), month, day, static_cast<int>(ofDay / 3600),
                  static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60),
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
    const int64_t days = DaysFromCivil(Digits(name, 0, 4), Digits(name, 4, 2), Digits(name, 6, 2));
    const int64_t seconds = days * 86400 + int64_t{Digits(name, 9, 2)} * 3600 +
                            Digits(name, 11, 2) * 60 + Digits(name, 13, 2);
    keptAt = seconds * 1000000000 + std::atoll(name.substr(16, 9).c_str());
    sequence = std::strtoull(name.c_str() + 27, nullptr, 10);
    return true;
}

// The folder's versions, oldest first. Only regular files count: whatever else stands at a
// version's name (a FIFO, a symlink) is never read, listed or removed.
TFault ReadVersions(const TFolder& folder, const AnsiString& where,
                    std::vector<THistoryVersion>& versions)
{
    versions.clear();
    const TSysError listed = folder.ForEach([&](const AnsiString& name) {
        THistoryVersion v;
        if (!ParseVersionName(name, v.KeptAt, v.Sequence) || !folder.HasFile(name, &v.Size))
            return;
        v.Path = where + "/" + name;
        versions.push_back(v);
    });
    if (listed.Failed())
        return SystemFault(where, listed);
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
bool SameBytes(const TFd& save, int64_t saveSize, const TFolder& folder,
               const THistoryVersion& version)
{
    if (version.Size != saveSize)
        return false;
    const TOpenedFile kept = folder.OpenFile(BaseName(version.Path));
    if (!kept.File.Valid() || StampOf(kept.File, 0).Size != saveSize)
        return false;
    std::vector<uint8_t> a(CompareChunk), b(CompareChunk);
    for (int64_t at = 0; at < saveSize; at += static_cast<int64_t>(CompareChunk)) {
        const size_t n = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(CompareChunk), saveSize - at));
        if (ReadAllAt(save, a.data(), n, at).Failed() ||
            ReadAllAt(kept.File, b.data(), n, at).Failed() ||
            std::memcmp(a.data(), b.data(), n) != 0)
            return false;
    }
    return true;
}

int64_t NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes the open save as the folder's next version: a temporary file with every byte on disk
// and the save's permission bits, renamed to the version's name only when nothing stands there.
// The copy shares the save's blocks where the file system can (a later rewrite of the save in
// place leaves it as it is); positions are explicit, so the caller's handle of the save keeps its
// offset.
TFault WriteVersion(const TFd& saved, int64_t saveSize, const TFolder& folder,
                    const AnsiString& where, uint64_t sequence)
{
    TTemporaryFile temp = TTemporaryFile::Create(where + "/" + VersionStem, 0600);
    if (!temp.Valid())
        return SystemFault(where, temp.Error);
    TSysError error = CloneAllAt(saved, temp.File, static_cast<size_t>(saveSize));
    const TFileStamp copied = StampOf(temp.File, 0);
    if (!error.Failed() && !copied.Exists)
        error = LastSysError("stat");
    if (!error.Failed() && copied.Size != saveSize)
        error = EndedEarly("copy");
    if (!error.Failed())
        error = GivePermissionsOf(saved, temp.File);
    if (!error.Failed())
        error = FlushFile(temp.File);
    if (error.Failed())
        return SystemFault(where, error);
    for (int attempt = 0;; ++attempt, ++sequence) {
        const TSysError placed =
            temp.PlaceAt(where + "/" + VersionName(NowNanoseconds(), sequence), true);
        if (!placed.Failed())
            break;
        if (!NameTaken(placed) || attempt == 100)
            return SystemFault(where, placed);
    }
    folder.Sync();
    return {};
}

// Drops every version but the first and the newest HistoryNewest, oldest first.
TFault DropOldVersions(const TFolder& folder, const AnsiString& where)
{
    std::vector<THistoryVersion> versions;
    const TFault fault = ReadVersions(folder, where, versions);
    if (fault.Failed || versions.size() <= HistoryNewest + 1)
        return fault;
    for (size_t i = 1; i < versions.size() - HistoryNewest; ++i)
        folder.Remove(BaseName(versions[i].Path));
    return {};
}

// Opens the save at path for reading into fd; none when there is no regular file to keep (the
// write that follows fails on such a name with its own message).
TFault OpenSave(const AnsiString& path, TFd& fd)
{
    TOpenedFile opened = OpenRegularFile(path);
    fd = std::move(opened.File);
    const TSysError& error = opened.Error;
    const bool nothing = error.Domain == TErrorDomain::Program || NoFileThere(error);
    return error.Failed() && !nothing ? SystemFault(path, error) : TFault{};
}

// The folder of the save's history, when it has one (or, with create, after making it).
TFault FolderOfSave(const AnsiString& path, bool create, TSaveFolder& folder)
{
    const AnsiString realPath = RealPath(path);
    if (realPath.empty())
        return LastFault(path, "open");
    TFolder root;
    const TFault fault = OpenRoot(HistoryRoot(), create, root);
    if (fault.Failed || !root.Valid())
        return fault;
    return OpenSaveFolder(root, realPath, create, folder);
}

} // namespace

AnsiString HistoryRoot()
{
    const AnsiString data = UserDataFolder();
    return data.empty() ? AnsiString() : data + "/qfedit/history";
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
    const TSysError notRegular = CheckRegularFile(*saved);
    if (notRegular.Failed())
        return notRegular.Domain == TErrorDomain::Program ? TFault{}
                                                          : SystemFault(path, notRegular);
    const TFileStamp save = StampOf(*saved, 0);
    if (!save.Exists)
        return LastFault(path, "stat");
    const AnsiString realPath = RealPath(path);
    if (realPath.empty())
        return LastFault(path, "open");

    TFolder root;
    TFault fault = OpenRoot(HistoryRoot(), true, root);
    TSaveFolder folder;
    if (!fault.Failed)
        fault = OpenSaveFolder(root, realPath, true, folder);
    if (fault.Failed)
        return fault;
    if (folder.Locked)
        SweepFolder(folder.Where);
    std::vector<THistoryVersion> versions;
    fault = ReadVersions(folder.Folder, folder.Where, versions);
    if (fault.Failed ||
        (!versions.empty() && SameBytes(*saved, save.Size, folder.Folder, versions.back())))
        return fault;
    fault = WriteVersion(*saved, save.Size, folder.Folder, folder.Where,
                         versions.empty() ? 1 : versions.back().Sequence + 1);
    return fault.Failed ? fault : DropOldVersions(folder.Folder, folder.Where);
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
    if (!fault.Failed && folder.Folder.Valid()) {
        fault = ReadVersions(folder.Folder, folder.Where, versions);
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
        const TSysError error = folder.Folder.Touch(TornName);
        if (error.Failed())
            fault = SystemFault(folder.Where + "/" + TornName, error);
    }
    return Told(KeepHeading, fault);
}

bool IsMarkedTorn(const AnsiString& path)
{
    TSaveFolder folder;
    return !FolderOfSave(path, false, folder).Failed && folder.Folder.Valid() &&
           folder.Folder.HasEntry(TornName);
}

void ClearTornMark(const AnsiString& path)
{
    TSaveFolder folder;
    if (!FolderOfSave(path, false, folder).Failed && folder.Folder.Valid() &&
        !folder.Folder.Remove(TornName).Failed())
        folder.Folder.Sync();
}
