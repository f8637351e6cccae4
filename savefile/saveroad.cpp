#include "savefile/saveroad.h"

#include <stdexcept>
#include <vector>

int SaveLockTimeoutMs = 10000;

const char SaveNoBackUpQuestion[] = "バックアップを作れませんでした。バックアップなしで書き込みますか？";

AnsiString SaveBusyText(const AnsiString& path)
{
    return "ファイル " + path + " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。";
}

AnsiString SaveChangedText(const AnsiString& path)
{
    return "ファイル " + path
           + " は読み込んだ後に変更されています（ゲームなどほかのプログラムが書き込んだ可能性があります）。上書きしますか？";
}

AnsiString SaveMergeText(const AnsiString& path, size_t count)
{
    return "ファイル " + path + " は読み込んだ後にほかのプログラムが変更しました。変更した " +
           IntToStr(static_cast<int64_t>(count)) + " 個の値だけを今のファイルに書き込みますか？";
}

TFileLock::TResult TSaveRoad::TakeLock(const AnsiString& path, const TSaveSteps& steps)
{
    FLockTaken = false;
    const TFileLock::TResult result = FLock.Lock(path, SaveLockTimeoutMs, steps.Pause);
    if (result == TFileLock::Busy)
        ErrMsg = SaveBusyText(path);
    FLockTaken = result == TFileLock::Locked || result == TFileLock::Missing;
    FLocked = path;
    return result;
}

bool TSaveRoad::Lock(const AnsiString& path, const TSaveSteps& steps)
{
    if (TakeLock(path, steps) == TFileLock::Failed)
        ErrMsg = "ﾌｧｲﾙ " + path + " は開けません";
    return FLockTaken;
}

bool TSaveRoad::Changed(const TFileStamp& stamp, int fd)
{
    if (fd < 0)
        return stamp.Exists;
    const TFileStamp seen = StampOf(fd, 0);
    if (SameStat(stamp, seen))
        return false;
    if (seen.Size != stamp.Size)
        return true;
    // Touched, copied back or renamed into place: only different bytes count as a change.
    TByteBuffer bytes;
    TFileStamp now;
    if (ReadWholeFd(fd, bytes, static_cast<size_t>(stamp.Size), &now) != TFileReadResult::Ok)
        return true;
    return now.Digest != stamp.Digest;
}

TSaveResult TSaveRoad::Save(TZubFileDump& image, const TSaveSteps& steps)
{
    const AnsiString& path = image.FileName;
    if (!FLockTaken || FLocked != path) {
        switch (TakeLock(path, steps)) {
        case TFileLock::Busy:
            return TSaveResult::Busy;
        case TFileLock::Failed:
            ErrMsg = "ﾌｧｲﾙ " + path + " を作成できません";
            return TSaveResult::Failed;
        case TFileLock::Locked:
        case TFileLock::Missing:
            break;
        }
    }
    const int fd = FLock.Held() ? FLock.Fd() : -1;

    if (steps.Guard && Changed(image.Stamp, fd)) {
        if (steps.Records && fd >= 0) {
            const TSaveResult merged = Merge(image, fd, steps);
            if (merged != TSaveResult::Written)
                return merged;
        } else {
            ErrMsg = SaveChangedText(path);
            if (!steps.OverwriteChanged || !steps.OverwriteChanged())
                return TSaveResult::Declined;
        }
    }

    if (fd >= 0 && steps.KeepVersion) {
        AnsiString error;
        if (!steps.KeepVersion(fd, error)) {
            ErrMsg = error;
            return TSaveResult::Failed;
        }
    }

    // Nothing on disk is nothing to lose: a save that is gone needs no backup.
    bool backedUp = false;
    if (fd >= 0 && steps.BackUp) {
        backedUp = steps.BackUp->BackUpFrom(fd);
        if (!backedUp) {
            ErrMsg = SaveNoBackUpQuestion;
            if (!steps.WriteWithoutBackup || !steps.WriteWithoutBackup(steps.BackUp->ErrMsg))
                return TSaveResult::Declined;
        }
    }

    // The write goes to the file this road locked, and rewrites it in place only behind the
    // backup just flushed to disk.
    TWriteOptions options;
    options.MayRewrite = backedUp;
    const TFileStamp locked = fd >= 0 ? StampOf(fd, 0) : TFileStamp{};
    options.Expect = fd >= 0 ? &locked : nullptr;
    if (!image.Save(options)) {
        ErrMsg = image.ErrMsg;
        return TSaveResult::Failed;
    }
    if (steps.Records)
        steps.Records->TakeCopy();
    return TSaveResult::Written;
}

TSaveResult TSaveRoad::Merge(TZubFileDump& image, int fd, const TSaveSteps& steps)
{
    TSaveRecords& records = *steps.Records;
    if (&records.Image() != &image)
        throw std::logic_error("the records of another image");
    // The file as it is now, read through the locked descriptor: the same inode the write
    // replaces, whatever the name points at meanwhile.
    TZubFileDump disk(nullptr);
    disk.FileName = image.FileName;
    if (!disk.LoadFrom(fd)) {
        ErrMsg = disk.ErrMsg;
        return TSaveResult::Failed;
    }
    // Fields set into a file too short for them would grow it with zeros.
    for (const TTableDef* table : records.Tables()) {
        const AnsiString shortFile = CheckLength(disk, *table);
        if (!shortFile.empty()) {
            ErrMsg = shortFile;
            return TSaveResult::Failed;
        }
    }
    const std::vector<TFieldChange> plan = records.Plan(disk);
    ErrMsg = "ファイル " + image.FileName + " は読み込んだ後にほかのプログラムが変更しました。";
    const TMergeChoice choice = steps.MergeChanged ? steps.MergeChanged(plan) : TMergeChoice::Decline;
    if (choice == TMergeChoice::Decline)
        return TSaveResult::Declined;
    records.Rebase(disk, plan, choice);
    return TSaveResult::Written;
}
