#include "savefile/saveroad.h"

#include "savefile/history.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

int SaveLockTimeoutMs = 10000;

const char SaveNoBackUpQuestion[] =
    "バックアップを作れませんでした。バックアップなしで書き込みますか？";
const char SaveVersionOnlyQuestion[] =
    "バックアップを作れませんでした。書き込む前のファイルは履歴に残してあります。"
    "履歴を頼りに、このファイルをその場で書き換えますか？";

AnsiString SaveBusyText(const AnsiString& path)
{
    return "ファイル " + path +
           " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。";
}

AnsiString SaveChangedText(const AnsiString& path)
{
    return "ファイル " + path +
           " は読み込んだ後に変更されています（ゲームなどほかのプログラムが書き込んだ可能性があります）。上書きしますか？";
}

AnsiString SaveMergeText(const AnsiString& path, size_t count)
{
    return "ファイル " + path + " は読み込んだ後にほかのプログラムが変更しました。変更した " +
           IntToStr(static_cast<int64_t>(count)) + " 個の値だけを今のファイルに書き込みますか？";
}

AnsiString SaveUnsafeText(const AnsiString& path, const AnsiString& reason)
{
    return "ファイル " + path +
           " は安全に書き込めません（バックアップも履歴も作れません: " + reason + "）。";
}

AnsiString SaveTornText(const AnsiString& path, const AnsiString& backup, bool inHistory)
{
    AnsiString where, how;
    if (!backup.empty()) {
        where = backup + (inHistory ? " と履歴" : "");
        how = "qfsave restore " + path + " --yes で " + backup + " から";
    }
    if (inHistory) {
        where = where.empty() ? AnsiString("履歴") : where;
        how += AnsiString(how.empty() ? "" : "、") + "qfsave restore " + path +
               " --from 1 --yes で履歴から";
    }
    const AnsiString text =
        "ファイル " + path + " の書き込みが途中で失敗し、ファイルが壊れています。";
    if (where.empty())
        return text + "書き込む前の状態はどこにも残っていません。";
    return text + "書き込む前の状態は " + where + "に残っています（" + how + "戻せます）。";
}

AnsiString SaveRacedText(const AnsiString& path)
{
    return "ファイル " + path +
           " の書き込み中にほかのプログラムもファイルを変更しました。その内容は履歴に残しました。";
}

AnsiString SaveRacedLostText(const AnsiString& path, const AnsiString& error)
{
    return "ファイル " + path +
           " の書き込み中にほかのプログラムもファイルを変更しました。その内容を履歴に残せませんでした: " +
           error;
}

AnsiString SaveChangedBeforeRewriteText(const AnsiString& path)
{
    return "ファイル " + path +
           " は書き込む直前にほかのプログラムが変更したので、書き込んでいません。もう一度書き込んでください。";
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

namespace {

// The digest of the whole file fd as it is once it holds still; 0 when it cannot be read (or is
// larger than any image).
uint64_t DigestNow(int fd)
{
    TByteBuffer bytes;
    TFileStamp now;
    return ReadWholeFd(fd, bytes, INT32_MAX, &now) == TFileReadResult::Ok ? now.Digest : 0;
}

// The digest of fd once two reads a pause apart agree: a writer that took no lock may still be
// writing into the old file, which no name leads to any more; 0 when it never holds still.
uint64_t SettledDigest(int fd)
{
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        TByteBuffer bytes;
        TFileStamp first, second;
        if (ReadWholeFd(fd, bytes, INT32_MAX, &first) != TFileReadResult::Ok)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(ReadRetryPauseMs));
        if (ReadWholeFd(fd, bytes, INT32_MAX, &second) != TFileReadResult::Ok)
            return 0;
        if (SameStat(first, second) && first.Digest == second.Digest)
            return first.Digest;
    }
    return 0;
}

// The same file with the same size and modification time: nothing was written into it. The
// change time is left out, as the rename over the file's name moves it.
bool SameContentStat(const TFileStamp& a, const TFileStamp& b)
{
    return a.Dev == b.Dev && a.Ino == b.Ino && a.Size == b.Size && a.MtimeNs == b.MtimeNs;
}

} // namespace

TFileStamp TSaveRoad::Seen(const TFileStamp& loaded, int fd)
{
    TFileStamp seen = StampOf(fd, 0);
    // Touched, copied back or renamed into place: only different bytes count as a change.
    seen.Digest = SameStat(loaded, seen) ? loaded.Digest : DigestNow(fd);
    return seen;
}

bool TSaveRoad::CheckAfterWrite(const AnsiString& path, int fd, const TFileStamp& expected,
                                bool rewritten, const TSaveSteps& steps)
{
    // The old file, renamed away, is still what the guard saw unless someone wrote into it. A
    // file rewritten in place is read back: another write may have landed between ours, in the
    // same second as our own last one.
    if (!rewritten && SameContentStat(StampOf(fd, 0), expected))
        return false;
    if (SettledDigest(fd) == expected.Digest)
        return false;
    AnsiString error;
    const bool kept = steps.KeepVersion && steps.KeepVersion(fd, error) && error.empty();
    Notice = kept ? SaveRacedText(path)
                  : SaveRacedLostText(path, error.empty() ? AnsiString("履歴がありません") : error);
    return true;
}

bool TSaveRoad::WithoutBackup(const AnsiString& path, const TSaveSteps& steps, bool versionKept,
                              const AnsiString& historyError, bool& mayRewrite, TSaveResult& result)
{
    AnsiString folder;
    const bool replaceable = MayCreateBeside(path, folder);
    const int err = errno;
    if (!replaceable && !versionKept) {
        ErrMsg = SaveUnsafeText(path, folder + ": " + SysErrorText(err) + "、" + historyError);
        result = TSaveResult::Refused;
        return false;
    }
    const AnsiString question = replaceable ? SaveNoBackUpQuestion : SaveVersionOnlyQuestion;
    ErrMsg = question;
    if (!steps.WriteWithoutBackup || !steps.WriteWithoutBackup(steps.BackUp->ErrMsg, question)) {
        result = TSaveResult::Declined;
        return false;
    }
    mayRewrite = !replaceable;
    return true;
}

TSaveResult TSaveRoad::Torn(const AnsiString& path, const TSaveSteps& steps, bool backedUp,
                            bool versionKept)
{
    const AnsiString marked = MarkTorn(path);
    ErrMsg = SaveTornText(path, backedUp ? Trim(steps.BackUp->BackUpFileName) : AnsiString(),
                          versionKept);
    if (!marked.empty())
        ErrMsg += "\n" + marked;
    return TSaveResult::Torn;
}

TSaveResult TSaveRoad::Save(TZubFileDump& image, const TSaveSteps& steps)
{
    Notice.clear();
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

    // What the guard sees is what every later step is measured against: the version, the
    // backup and the write all stand on it, and a change after it is another program's.
    TFileStamp seen = fd >= 0 ? Seen(image.Stamp, fd) : TFileStamp{};
    const bool changed =
        fd >= 0 ? !SameStat(seen, image.Stamp) &&
                      (seen.Size != image.Stamp.Size || seen.Digest != image.Stamp.Digest)
                : image.Stamp.Exists;
    if (steps.Guard && changed) {
        if (steps.Records && fd >= 0) {
            const TSaveResult merged = Merge(image, fd, steps);
            if (merged != TSaveResult::Written)
                return merged;
            // The image now stands on the file as the merge read it.
            seen = Seen(image.Stamp, fd);
        } else {
            ErrMsg = SaveChangedText(path);
            if (!steps.OverwriteChanged || !steps.OverwriteChanged())
                return TSaveResult::Declined;
        }
    }

    bool versionKept = false;
    AnsiString historyError = "履歴がありません";
    if (fd >= 0 && steps.KeepVersion) {
        historyError.clear();
        if (!steps.KeepVersion(fd, historyError)) {
            ErrMsg = historyError;
            return TSaveResult::Failed;
        }
        versionKept = historyError.empty();
    }

    // A save whose last write was torn is damaged: its .BAK and the history already hold it as
    // it was, and a backup now would copy the damage over the good .BAK.
    const bool torn = fd >= 0 && IsMarkedTorn(path);
    bool backedUp = false;
    bool mayRewrite = torn || (fd >= 0 && !steps.BackUp && versionKept);
    if (fd >= 0 && steps.BackUp && !torn) {
        backedUp = steps.BackUp->BackUpFrom(fd);
        TSaveResult result;
        if (!backedUp && !WithoutBackup(path, steps, versionKept, historyError, mayRewrite, result))
            return result;
    }

    // The write goes to the file this road locked, and rewrites it in place only behind the
    // backup just flushed to disk or the version kept.
    TWriteOptions options;
    options.MayRewrite = backedUp || mayRewrite;
    options.Expect = fd >= 0 ? &seen : nullptr;
    switch (image.Write(options)) {
    case TFileWriteResult::Ok:
        break;
    case TFileWriteResult::CreateFailed:
    case TFileWriteResult::WriteFailed:
        ErrMsg = image.ErrMsg;
        return TSaveResult::Failed;
    case TFileWriteResult::Changed:
        CheckAfterWrite(path, fd, seen, false, steps);
        ErrMsg = SaveChangedBeforeRewriteText(path);
        return TSaveResult::Failed;
    case TFileWriteResult::Torn:
        return Torn(path, steps, backedUp, versionKept);
    }
    if (fd >= 0) {
        const bool rewritten = image.Stamp.Dev == seen.Dev && image.Stamp.Ino == seen.Ino;
        if (CheckAfterWrite(path, fd, rewritten ? image.Stamp : seen, rewritten, steps) &&
            rewritten) {
            // Both writes went into one file: it holds neither whole.
            return Torn(path, steps, backedUp, versionKept);
        }
    }
    if (torn)
        ClearTornMark(path);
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
    const TMergeChoice choice =
        steps.MergeChanged ? steps.MergeChanged(plan) : TMergeChoice::Decline;
    if (choice == TMergeChoice::Decline)
        return TSaveResult::Declined;
    records.Rebase(disk, plan, choice);
    return TSaveResult::Written;
}
