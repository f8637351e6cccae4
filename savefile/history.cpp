#include "savefile/history.h"

#include "rtl/filecopy.h"
#include "rtl/filenames.h"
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
#include <functional>
#include <thread>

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
// An index names one path; the notes are shorter.
constexpr int64_t MaxSmallFileSize = 4097;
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

// What stands at the name of one of a folder's small files (its index, its notes).
enum class TSmallFile {
    Read,    // the file, read whole
    Missing, // nothing
    Foreign, // nothing the history wrote: a link, a FIFO, a file too large for one
};

// Reads a small file of the folder into text. A failed open or read is a fault, never a foreign
// file: an index taken for another save's by a moment's read error would start the save's
// history anew in a folder beside its own, where no listing finds the versions kept there.
TFault ReadSmallFile(const TFolder& folder, const char* name, const AnsiString& where,
                     AnsiString& text, TSmallFile& found)
{
    const TOpenedFile opened = folder.OpenFile(name);
    found = TSmallFile::Foreign;
    if (!opened.File.Valid()) {
        const TSysError& error = opened.Error;
        if (NoFileThere(error) && !folder.HasEntry(name))
            found = TSmallFile::Missing;
        // What is there but refused as no file of ours (a link, a folder, a FIFO) is foreign.
        const bool foreign = error.Domain == TErrorDomain::Program || NoFileThere(error) ||
                             (folder.HasEntry(name) && !folder.HasFile(name));
        return foreign ? TFault{} : SystemFault(where, error);
    }
    const TFileStamp stamp = StampOf(opened.File, 0);
    if (!stamp.Exists)
        return LastFault(where, "stat");
    if (stamp.Size > MaxSmallFileSize)
        return {};
    text.assign(static_cast<size_t>(stamp.Size), '\0');
    const TSysError read =
        ReadAllAt(opened.File, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0);
    if (read.Failed())
        return SystemFault(where, read);
    found = TSmallFile::Read;
    return {};
}

// A small file of the folder as text, for the notes and listings that pass over any file they
// cannot read: false when there is none that can be read.
bool ReadSmallFile(const TFolder& folder, const char* name, AnsiString& text)
{
    TSmallFile found;
    return !ReadSmallFile(folder, name, AnsiString(), text, found).Failed &&
           found == TSmallFile::Read;
}

// Writes a small file of the folder through a temporary file; exclusive: named only when nothing
// stands at its name yet.
TFault WriteSmallFile(const AnsiString& where, const char* name, const AnsiString& text,
                      bool exclusive)
{
    const AnsiString path = PathIn(where, name);
    TTemporaryFile temp = TTemporaryFile::Create(path, 0600);
    if (!temp.Valid())
        return SystemFault(where, temp.Error);
    TSysError error =
        PutAll(temp.File, reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0);
    if (!error.Failed())
        error = FlushFile(temp.File);
    if (!error.Failed())
        error = temp.PlaceAt(path, exclusive);
    return error.Failed() ? SystemFault(where, error) : TFault{};
}

// Waits, bounded, for the folder's lock. locked stays false when the file system has no locks:
// the exclusive creation of each name still keeps two writers from overwriting each other.
TFault LockFolder(const TFolder& folder, bool& locked)
{
    for (int waited = 0;; waited += LockPollMilliseconds) {
        const TFolder::TLockResult lock = folder.TryLock();
        if (lock == TFolder::LockFailed)
            return SystemFault(folder.Path(), lock.Error);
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
        TSmallFile found;
        fault = ReadSmallFile(folder.Folder, IndexName, folder.Where, text, found);
        if (fault.Failed)
            return fault;
        if (found == TSmallFile::Missing && create)
            return WriteSmallFile(folder.Where, IndexName, index, true);
        if (found == TSmallFile::Read && text == index)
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

// Reads a version's name back; false for every other entry of the folder, a name that only looks
// like a version's included.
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
    // Past 2^64 strtoull gives its largest value, which the bound refuses like any other number
    // past it; a date the calendar has not, or digits padded otherwise, do not come back the same.
    sequence = std::strtoull(name.c_str() + 27, nullptr, 10);
    return sequence >= 1 && sequence <= MaxSequence && VersionName(keptAt, sequence) == name;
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
        v.Path = PathIn(where, name);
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

// Temporary files are written only under the folder's lock; what is left of them when the lock
// is ours was left by a writer that died.
void SweepFolder(const AnsiString& where)
{
    for (const char* name : {IndexName, VersionStem, MissingName, BackupNoteName})
        SweepTemporaries(PathIn(where, name));
}

// True when the kept version holds exactly the bytes of the open save. A version that cannot be
// read counts as different, so the save is kept anew.
bool SameBytes(const TFd& save, int64_t saveSize, const TFolder& folder,
               const THistoryVersion& version)
{
    if (version.Size != saveSize)
        return false;
    const TOpenedFile kept = folder.OpenFile(ExtractFileName(version.Path));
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
    TTemporaryFile temp = TTemporaryFile::Create(PathIn(where, VersionStem), 0600);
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
            temp.PlaceAt(PathIn(where, VersionName(NowNanoseconds(), sequence)), true);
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
        folder.Remove(ExtractFileName(versions[i].Path));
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
    return data.empty() ? AnsiString() : PathIn(PathIn(data, "qfedit"), "history");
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
    const uint64_t next = versions.empty() ? 1 : versions.back().Sequence + 1;
    if (next > MaxSequence)
        return Fault(folder.Where, "版の番号が尽きました");
    fault = WriteVersion(*saved, save.Size, folder.Folder, folder.Where, next);
    return fault.Failed ? fault : DropOldVersions(folder.Folder, folder.Where);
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
            fault = SystemFault(PathIn(folder.Where, TornName), error);
    }
    return Told(KeepHeading, fault);
}

TOutcome LookForTornMark(const AnsiString& path, bool& torn)
{
    torn = false;
    if (HistoryRoot().empty())
        return TOutcome::Success();
    TSaveFolder folder;
    TFault fault = FolderOfSave(path, false, folder);
    if (!fault.Failed && folder.Folder.Valid()) {
        TSysError why;
        torn = folder.Folder.HasEntry(TornName, &why);
        if (why.Failed())
            fault = SystemFault(PathIn(folder.Where, TornName), why);
    }
    // A history whose folders are not there (a file stands in their way) holds no mark either.
    if (fault.Failed && NoFileThere(fault.Error))
        return TOutcome::Success();
    return Told(ListHeading, fault);
}

void ClearTornMark(const AnsiString& path)
{
    TSaveFolder folder;
    if (!FolderOfSave(path, false, folder).Failed && folder.Folder.Valid() &&
        !folder.Folder.Remove(TornName).Failed())
        folder.Folder.Sync();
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
bool OpenTended(const TFolder& root, const AnsiString& key, bool lock, TTended& tended)
{
    tended = TTended();
    tended.Key = key;
    TSaveFolder& folder = tended.Folder;
    folder.Where = root.PathOf(key);
    AnsiString index;
    if (root.OpenChild(key, false, folder.Folder) != TFolder::Opened ||
        !ReadSmallFile(folder.Folder, IndexName, index) || index.size() < 3 ||
        index.find('\n') != index.size() - 1)
        return false;
    tended.Save = index.substr(0, index.size() - 1);
    if (!IsAbsolutePath(tended.Save))
        return false;
    if (lock) {
        const TFolder::TLockResult taken = folder.Folder.TryLock();
        folder.Locked = taken == TFolder::Locked;
        tended.Held = taken == TFolder::Busy;
    }
    return true;
}

// Every folder of the history, in the order of their keys; each gets it open (locked when lock
// is set and no one else holds it).
TFault ForEachTended(bool lock,
                     const std::function<void(const TFolder& root, TTended& tended)>& each)
{
    TFolder root;
    const TFault fault = OpenRoot(HistoryRoot(), false, root);
    if (fault.Failed || !root.Valid())
        return fault;
    std::vector<AnsiString> keys;
    const TSysError listed = root.ForEach([&](const AnsiString& name) {
        if (IsKeyName(name))
            keys.push_back(name);
    });
    if (listed.Failed())
        return SystemFault(root.Path(), listed);
    std::sort(keys.begin(), keys.end());
    for (const AnsiString& key : keys) {
        TTended tended;
        if (OpenTended(root, key, lock, tended))
            each(root, tended);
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
    TSysError why;
    if (EntryKindAt(save, &why) != TEntryKind::None)
        return TSaveSeen::Present;
    if (!NoFileThere(why))
        return TSaveSeen::Unknown;
    const AnsiString folder = ExtractFileDir(save);
    TFileIdentity id;
    if (FolderIdentity(folder, id))
        return TSaveSeen::Missing;
    return EntryKindAt(folder, &why) == TEntryKind::None && NoFileThere(why) ? TSaveSeen::Unplugged
                                                                             : TSaveSeen::Unknown;
}

// The time in the missing note, or 0 when there is none.
int64_t MissingSince(const TFolder& folder)
{
    AnsiString text;
    if (!ReadSmallFile(folder, MissingName, text) || !AllDigits(text, 0, text.size() - 1) ||
        text.size() < 2 || text.back() != '\n')
        return 0;
    return std::strtoll(text.c_str(), nullptr, 10);
}

void RemoveRegular(const TFolder& folder, const char* name)
{
    if (folder.HasFile(name))
        folder.Remove(name);
}

// Removes the history of a save gone for good: its versions, then its marks, the index last (a
// pass cut short keeps the folder known, and the next one finishes it), then the folder itself,
// which stays when anything not the history's own is left in it. The folder is closed after.
void RemoveFolder(const TFolder& root, TTended& tended,
                  const std::vector<THistoryVersion>& versions)
{
    const TFolder& folder = tended.Folder.Folder;
    for (const THistoryVersion& v : versions)
        folder.Remove(ExtractFileName(v.Path));
    SweepFolder(tended.Folder.Where);
    for (const char* name : {TornName, BackupNoteName, MissingName, IndexName})
        RemoveRegular(folder, name);
    folder.Sync();
    root.RemoveChild(tended.Key, tended.Folder.Folder);
}

int64_t BytesOf(const std::vector<THistoryVersion>& versions)
{
    int64_t bytes = 0;
    for (const THistoryVersion& v : versions)
        bytes += v.Size;
    return bytes;
}

// The 30-day rule for one locked folder: true when it removed the history.
bool TendMissing(const TFolder& root, TTended& tended, const std::vector<THistoryVersion>& versions,
                 const TPruneRules& rules, int64_t now)
{
    const TFolder& folder = tended.Folder.Folder;
    switch (LookForSave(tended.Save)) {
    case TSaveSeen::Missing:
        break;
    case TSaveSeen::Present:
    case TSaveSeen::Unplugged:
        // Found again, or nothing can be told while its folder is away: the count starts afresh.
        RemoveRegular(folder, MissingName);
        return false;
    case TSaveSeen::Unknown:
        return false;
    }
    const int64_t since = MissingSince(folder);
    if (since == 0) {
        WriteSmallFile(tended.Folder.Where, MissingName, IntToStr(now) + "\n", false);
        return false;
    }
    if (now - since < rules.MissingDays * NsPerDay)
        return false;
    RemoveFolder(root, tended, versions);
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
bool DropPlanned(const TFolder& root, const TCapped& planned, THistoryPruned& done)
{
    TTended tended;
    if (!OpenTended(root, planned.Key, true, tended) || !tended.Folder.Locked ||
        tended.Save != planned.Save)
        return false;
    std::vector<THistoryVersion> now;
    if (ReadVersions(tended.Folder.Folder, tended.Folder.Where, now).Failed || now.size() < 3)
        return false;
    done.Save = planned.Save;
    for (size_t i = 1; i <= planned.Dropped; ++i) {
        const THistoryVersion& v = planned.Versions[i];
        if (v.Path == now.front().Path || v.Path == now.back().Path ||
            tended.Folder.Folder.Remove(ExtractFileName(v.Path)).Failed())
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
    const TFault fault = ForEachTended(true, [&](const TFolder& root, TTended& tended) {
        if (!tended.Folder.Locked) {
            if (tended.Held)
                report.Held.push_back(tended.Save);
            return;
        }
        TCapped h{tended.Key, tended.Save, {}, 0, 0};
        if (ReadVersions(tended.Folder.Folder, tended.Folder.Where, h.Versions).Failed)
            return;
        h.Bytes = BytesOf(h.Versions);
        if (TendMissing(root, tended, h.Versions, rules, now)) {
            report.Pruned.push_back({tended.Save, h.Versions.size(), h.Bytes, true});
            return;
        }
        total += h.Bytes;
        histories.push_back(std::move(h));
    });
    if (fault.Failed)
        return Told(ListHeading, fault);
    PlanCap(histories, total, rules.CapBytes);

    TFolder root;
    if (!OpenRoot(HistoryRoot(), false, root).Failed && root.Valid())
        for (const TCapped& h : histories) {
            THistoryPruned done;
            if (h.Dropped > 0 && DropPlanned(root, h, done)) {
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
    const TFault fault = ForEachTended(false, [&](const TFolder&, TTended& tended) {
        THistorySave save;
        save.Save = tended.Save;
        std::vector<THistoryVersion> versions;
        if (ReadVersions(tended.Folder.Folder, tended.Folder.Where, versions).Failed)
            return;
        save.Versions = versions.size();
        save.Bytes = BytesOf(versions);
        const TSaveSeen seen = LookForSave(save.Save);
        save.Missing = seen == TSaveSeen::Missing || seen == TSaveSeen::Unplugged;
        save.MissingSince = save.Missing ? MissingSince(tended.Folder.Folder) : 0;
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
// Its root ("/", or a drive's "C:") stays whatever ".." follows. It is joined with the system's
// separator, as the real path a history is kept under is spelt ("C:\\Game\\User1.qf").
AnsiString AbsolutePath(const AnsiString& path)
{
    AnsiString whole = path;
    if (!IsAbsolutePath(path)) {
        const AnsiString current = CurrentFolder();
        if (current.empty())
            return AnsiString();
        whole = PathIn(current, path);
    }
    std::vector<AnsiString> parts;
    AnsiString root;
    for (size_t at = 0; at <= whole.size();) {
        const size_t slash = std::min(whole.find_first_of("/\\", at), whole.size());
        const AnsiString part = whole.substr(at, slash - at);
        if (at == 0 && !part.empty())
            root = part;
        else if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    AnsiString result = root;
    for (const AnsiString& part : parts)
        result += PathDelim + part;
    return result.empty() || result == root ? root + PathDelim : result;
}

TFault MoveVersions(const AnsiString& from, const AnsiString& to, size_t& count)
{
    if (EntryKindAt(from) != TEntryKind::None)
        return Fault(from, "まだあります（移せるのは、なくなったセーブデータの履歴です）");
    const AnsiString toReal = RealPath(to);
    if (toReal.empty())
        return LastFault(to, "open");
    if (!IsFileAt(toReal))
        return EntryKindAt(toReal) == TEntryKind::None ? LastFault(to, "open")
                                                       : Fault(to, "通常のファイルではありません");
    AnsiString fromReal = RealPath(from);
    if (fromReal.empty())
        fromReal = AbsolutePath(from);

    TFolder root;
    TFault fault = OpenRoot(HistoryRoot(), false, root);
    TSaveFolder source, target;
    if (!fault.Failed && root.Valid())
        fault = OpenSaveFolder(root, fromReal, false, source);
    if (fault.Failed)
        return fault;
    if (!source.Folder.Valid())
        return Fault(from, "履歴がありません");
    fault = LockFolder(source.Folder, source.Locked);
    if (!fault.Failed)
        fault = OpenSaveFolder(root, toReal, true, target);
    std::vector<THistoryVersion> moved, own;
    if (!fault.Failed)
        fault = ReadVersions(source.Folder, source.Where, moved);
    if (!fault.Failed)
        fault = ReadVersions(target.Folder, target.Where, own);
    if (fault.Failed)
        return fault;
    // The save's own versions become the newer ones, renumbered from the newest down so that no
    // name is met twice; the moved ones take the numbers below them, in their order.
    const uint64_t shift = moved.size();
    for (auto v = own.rbegin(); v != own.rend(); ++v) {
        const TSysError error = target.Folder.MoveTo(ExtractFileName(v->Path), target.Folder,
                                                     VersionName(v->KeptAt, v->Sequence + shift));
        if (error.Failed())
            return SystemFault(target.Where, error);
    }
    count = 0;
    for (const THistoryVersion& v : moved) {
        const TSysError error = source.Folder.MoveTo(ExtractFileName(v.Path), target.Folder,
                                                     VersionName(v.KeptAt, count + 1));
        if (error.Failed())
            return SystemFault(target.Where, error);
        ++count;
    }
    // The .BAK moved with the save: the note of its digest still tells it.
    source.Folder.MoveTo(BackupNoteName, target.Folder, BackupNoteName);
    target.Folder.Sync();
    TTended gone;
    gone.Key = ExtractFileName(source.Where);
    gone.Folder = std::move(source);
    RemoveFolder(root, gone, {});
    return DropOldVersions(target.Folder, target.Where);
}

AnsiString NoteText(const TFileStamp& backup)
{
    char text[64];
    std::snprintf(text, sizeof text, "%016llx %lld\n",
                  static_cast<unsigned long long>(backup.Digest),
                  static_cast<long long>(backup.Size));
    return text;
}

bool VersionHasDigest(const TFolder& folder, const THistoryVersion& version, uint64_t digest)
{
    const TOpenedFile opened = folder.OpenFile(ExtractFileName(version.Path));
    TByteBuffer bytes;
    TFileStamp stamp;
    return opened.File.Valid() &&
           ReadWholeFd(opened.File, bytes, SIZE_MAX, &stamp) == TFileRead::Ok &&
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
    if (!fault.Failed && folder.Folder.Valid()) {
        fault = LockFolder(folder.Folder, folder.Locked);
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
    if (folder.Folder.Valid()) {
        if (ReadSmallFile(folder.Folder, BackupNoteName, text) && text == note)
            return TOutcome::Success();
        std::vector<THistoryVersion> versions;
        ReadVersions(folder.Folder, folder.Where, versions);
        for (const THistoryVersion& v : versions)
            if (v.Size == backup.Size && VersionHasDigest(folder.Folder, v, backup.Digest))
                return TOutcome::Success();
    }
    // Whose it is, when another save's write noted it.
    AnsiString maker;
    ForEachTended(false, [&](const TFolder&, TTended& other) {
        if (maker.empty() && other.Folder.Where != folder.Where &&
            ReadSmallFile(other.Folder.Folder, BackupNoteName, text) && text == note)
            maker = other.Save;
    });
    if (!maker.empty())
        return TOutcome::Failure(backupOf + " は " + path + " のものではありません: " + maker +
                                 " を書き込んだときに作られたバックアップです");
    if (!folder.Folder.Valid())
        return TOutcome::Failure(heading + path + " には履歴がないので、確かめられません");
    return TOutcome::Failure(heading + path + " の履歴にも、" + path +
                             " を書き込んだときに作ったバックアップの記録にもない内容です");
}
