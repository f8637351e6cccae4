#include "savefile/saveroad.h"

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
    std::vector<uint8_t> bytes;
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
        ErrMsg = SaveChangedText(path);
        if (!steps.OverwriteChanged || !steps.OverwriteChanged())
            return TSaveResult::Declined;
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
    return TSaveResult::Written;
}
