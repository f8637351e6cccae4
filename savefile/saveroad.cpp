#include "savefile/saveroad.h"

#include "savefile/history.h"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

const char NothingToWriteText[] = "変更する値はありません。ファイルは書き換えていません。";
const char SaveNoBackUpQuestion[] =
    "バックアップを作れませんでした。バックアップなしで書き込みますか？";
const char SaveVersionOnlyQuestion[] =
    "バックアップを作れませんでした。書き込む前のファイルは履歴に残してあります"
    "（「草原覇王記 一覧表」の「履歴」から戻せます）。"
    "履歴を頼りに、このファイルをその場で書き換えますか？";

AnsiString SaveBusyText(const AnsiString& path)
{
    return "ファイル " + path +
           " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。";
}

AnsiString SaveLockFailedText(const AnsiString& path)
{
    return "ﾌｧｲﾙ " + path + " を作成できません";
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

AnsiString SaveTornUnknownText(const AnsiString& path, const AnsiString& why)
{
    return "ファイル " + path +
           " は前の書き込みが途中で失敗していないかを確かめられないので、書き込んでいません（" +
           why + "）。";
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
    return text + "書き込む前の状態は " + where + "に残っています（" + how +
           "戻せます）。「草原覇王記 一覧表」の「履歴」からも戻せます。";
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

THistoryKeep HistoryKeepOf(const TOutcome& added)
{
    return added.Ok ? THistoryKeep{} : THistoryKeep{THistoryKeep::NotKept, added.Message};
}

TFileLock::TLockResult TSaveRoad::TakeLock(const AnsiString& path, const TSaveSteps& steps)
{
    FLockTaken = false;
    const TFileLock::TLockResult result = FLock.Lock(path, steps.LockTimeoutMs, steps.Pause);
    if (result == TFileLock::Busy)
        ErrMsg = SaveBusyText(path);
    if (result == TFileLock::Failed) {
        ErrMsg = SaveLockFailedText(path);
        Error = result.Error;
    }
    FLockTaken = result == TFileLock::Locked || result == TFileLock::Missing;
    FLocked = path;
    return result;
}

bool TSaveRoad::Lock(const AnsiString& path, const TSaveSteps& steps)
{
    TakeLock(path, steps);
    return FLockTaken;
}

namespace {

// One read of fd as it is once it holds still: the whole file, or its first headLength bytes
// (what a head image's digest covers).
TFileReadResult ReadAsImage(const TFd& fd, int32_t headLength, TFileStamp& stamp)
{
    TByteBuffer bytes;
    return headLength > 0 ? ReadFdHead(fd, bytes, static_cast<size_t>(headLength), &stamp)
                          : ReadWholeFd(fd, bytes, INT32_MAX, &stamp);
}

// The digest of fd as far as an image holds it, as it is once it holds still; 0 when it
// cannot be read (or is larger than any image).
uint64_t DigestNow(const TFd& fd, int32_t headLength)
{
    TFileStamp now;
    return ReadAsImage(fd, headLength, now) == TFileRead::Ok ? now.Digest : 0;
}

// The digest of fd once two reads a pause apart agree: a writer that took no lock may still be
// writing into the old file, which no name leads to any more; 0 when it never holds still.
uint64_t SettledDigest(const TFd& fd, int32_t headLength)
{
    for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
        TFileStamp first, second;
        if (ReadAsImage(fd, headLength, first) != TFileRead::Ok)
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(ReadRetryPauseMs));
        if (ReadAsImage(fd, headLength, second) != TFileRead::Ok)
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
    return a.Id == b.Id && a.Size == b.Size && a.MtimeNs == b.MtimeNs;
}

// A writer that takes no lock and opened the save before our rename writes on into the old
// file, which no name leads to any more, through the descriptor it holds. One that held still
// after its open (or between its writes) no longer than a reader's settle window has begun its
// write by the end of that window counted from the rename, since its open came before it: the
// look waits until then, and not at all when the folder's flush after the rename took longer.
void AwaitLateWrites(std::chrono::steady_clock::time_point renamed, const TSaveSteps& steps)
{
    const auto settled = renamed + std::chrono::milliseconds(ReadRetryPauseMs);
    if (steps.Settle)
        steps.Settle(settled);
    else
        std::this_thread::sleep_until(settled);
    ReachCheckpoint("settled");
}

} // namespace

TFileStamp TSaveRoad::Seen(const TZubFileDump& image, const TFd& fd)
{
    TFileStamp seen = StampOf(fd, 0);
    // Touched, copied back or renamed into place: only different bytes count as a change. A
    // head image compares its head, and the file's size: the rest of the file is written as
    // it is on disk then, so a change there meets no value of the image's.
    seen.Digest =
        SameStat(image.Stamp, seen) ? image.Stamp.Digest : DigestNow(fd, image.HeadLength());
    return seen;
}

bool TSaveRoad::CheckAfterWrite(const AnsiString& path, const TFd& fd, const TFileStamp& expected,
                                int32_t headLength, bool rewritten, const TSaveSteps& steps)
{
    // The old file, renamed away, is still what the guard saw unless someone wrote into it. A
    // file rewritten in place is read back: another write may have landed between ours, in the
    // same second as our own last one.
    if (!rewritten && SameContentStat(StampOf(fd, 0), expected))
        return false;
    // Behind a head image's digest the rest of the old file may have changed unseen, and what
    // changed there after the copy is in no file now: any write into it counts. A rewrite of
    // changes leaves the rest as the other program wrote it, so only the head is ours to check.
    if (SettledDigest(fd, headLength) == expected.Digest && (rewritten || headLength == 0))
        return false;
    const THistoryKeep keep =
        steps.KeepInHistory ? steps.KeepInHistory(fd) : THistoryKeep{THistoryKeep::NotKept, ""};
    Notice = keep.Status == THistoryKeep::Kept
                 ? SaveRacedText(path)
                 : SaveRacedLostText(path, keep.Message.empty() ? AnsiString("履歴がありません")
                                                                : keep.Message);
    return true;
}

TSaveRoad::TGoOn TSaveRoad::WithoutBackup(const AnsiString& path, const TSaveSteps& steps,
                                          bool versionKept, const AnsiString& historyError)
{
    const TFolderCheck folder = MayCreateBeside(path);
    const bool replaceable = !folder.Error.Failed();
    if (!replaceable && !versionKept) {
        ErrMsg = SaveUnsafeText(path, folder.Folder + ": " + SysErrorMessage(folder.Error) + "、" +
                                          historyError);
        Error = folder.Error;
        return TGoOn::Refused;
    }
    const AnsiString question = replaceable ? SaveNoBackUpQuestion : SaveVersionOnlyQuestion;
    ErrMsg = question;
    Error = steps.BackUp->Error;
    if (!steps.WriteWithoutBackup || !steps.WriteWithoutBackup(steps.BackUp->ErrMsg, question))
        return TGoOn::Declined;
    return replaceable ? TGoOn::Replace : TGoOn::Rewrite;
}

TSaveResult TSaveRoad::Torn(const AnsiString& path, const TSaveSteps& steps, bool backedUp,
                            bool versionKept)
{
    const TOutcome marked = MarkTorn(path);
    ErrMsg = SaveTornText(path, backedUp ? Trim(steps.BackUp->BackUpFileName) : AnsiString(),
                          versionKept);
    if (!marked.Ok)
        ErrMsg += "\n" + marked.Message;
    return TSaveResult::Torn;
}

TSaveResult TSaveRoad::Save(TZubFileDump& image, const TSaveSteps& steps)
{
    Notice.clear();
    Error = TSysError{};
    const AnsiString& path = image.FileName;
    if (!FLockTaken || FLocked != path) {
        switch (TakeLock(path, steps).Status) {
        case TFileLock::Busy:
            return TSaveResult::Busy;
        case TFileLock::Failed:
            return TSaveResult::Failed;
        case TFileLock::Locked:
        case TFileLock::Missing:
            break;
        }
    }
    const bool held = FLock.Held();
    const TFd& fd = FLock.File();

    // With the records, a write puts only their change set over the file as it is: none may be
    // no write at all, no version and no backup either.
    const bool byChanges = held && steps.Records;
    const bool skipUnchanged = byChanges && steps.UnchangedWritesNothing;
    if (skipUnchanged && steps.Records->Changes().empty()) {
        ErrMsg = NothingToWriteText;
        return TSaveResult::Unchanged;
    }

    // What the guard sees is what every later step is measured against: the version, the
    // backup and the write all stand on it, and a change after it is another program's.
    TFileStamp seen = held ? Seen(image, fd) : TFileStamp{};
    const bool changed = held ? !SameStat(seen, image.Stamp) && (seen.Size != image.Stamp.Size ||
                                                                 seen.Digest != image.Stamp.Digest)
                              : image.Stamp.Exists;
    if (steps.Guard && changed) {
        if (steps.Records && held) {
            const TSaveResult merged = Merge(image, fd, steps);
            if (merged != TSaveResult::Written)
                return merged;
            // The image now stands on the file as the merge read it.
            seen = Seen(image, fd);
        } else {
            ErrMsg = SaveChangedText(path);
            if (!steps.OverwriteChanged || !steps.OverwriteChanged())
                return TSaveResult::Declined;
        }
    }

    // After a merge the file may hold every value of ours already (or the player kept theirs).
    const std::vector<TFilePatch> changes =
        byChanges ? steps.Records->ChangedBytes() : std::vector<TFilePatch>{};
    if (skipUnchanged && changes.empty()) {
        ErrMsg = NothingToWriteText;
        return TSaveResult::Unchanged;
    }

    bool versionKept = false;
    AnsiString historyError = "履歴がありません";
    if (held && steps.KeepInHistory) {
        const THistoryKeep keep = steps.KeepInHistory(fd);
        if (keep.Status == THistoryKeep::Stop) {
            ErrMsg = keep.Message;
            return TSaveResult::Failed;
        }
        versionKept = keep.Status == THistoryKeep::Kept;
        historyError = keep.Message;
    }

    // A save whose last write was torn is damaged: its .BAK and the history already hold it as
    // it was, and a backup now would copy the damage over the good .BAK.
    bool torn = false;
    if (held) {
        const TOutcome looked = LookForTornMark(path, torn);
        if (!looked.Ok) {
            ErrMsg = SaveTornUnknownText(path, looked.Message);
            return TSaveResult::Refused;
        }
    }
    bool backedUp = false;
    AnsiString noteFailure;
    bool mayRewrite = torn || (held && !steps.BackUp && versionKept);
    if (held && steps.BackUp && !torn) {
        backedUp = steps.BackUp->BackUpFrom(fd);
        // What the .BAK holds, so that a restore can tell it from another save's .BAK of the
        // same name (User1.qf and User1.bak both back up to User1.BAK).
        if (backedUp) {
            // A head image's digest is not the whole file's, which the note must hold (the
            // version of this state may go before the .BAK does): the file is digested whole,
            // the one read of it past the head, in chunks (no copy of it in memory). A file
            // that moves meanwhile gets no note.
            TFileStamp state = seen;
            if (image.HeadLength() > 0)
                state.Digest = DigestWholeFd(fd, state) == TFileRead::Ok && SameStat(state, seen)
                                   ? state.Digest
                                   : 0;
            // A history that failed already was told of, with the same cause.
            const TOutcome noted = NoteBackup(path, state);
            if (!noted.Ok && historyError.empty())
                noteFailure = noted.Message;
        }
        switch (backedUp ? TGoOn::Replace : WithoutBackup(path, steps, versionKept, historyError)) {
        case TGoOn::Replace:
            break;
        case TGoOn::Rewrite:
            mayRewrite = true;
            break;
        case TGoOn::Refused:
            return TSaveResult::Refused;
        case TGoOn::Declined:
            return TSaveResult::Declined;
        }
    }

    // The write goes to the file this road locked, and rewrites it in place only behind the
    // backup just flushed to disk or the version kept. With the records it is that file, copied
    // in the kernel, with the change set over it: the file the guard saw (its stat checked
    // again after the copy) is the image where the image has bytes, so what lands is the image.
    TWriteOptions options;
    options.MayRewrite = backedUp || mayRewrite;
    options.Expect = held ? &seen : nullptr;
    const int32_t headLength = image.HeadLength();
    const TFileWriteResult write =
        byChanges ? image.WriteChanges(fd, changes, options) : image.Write(options);
    switch (write.Status) {
    case TFileWrite::Ok:
        break;
    case TFileWrite::CreateFailed:
    case TFileWrite::WriteFailed:
        ErrMsg = image.ErrMsg;
        Error = image.Error;
        return TSaveResult::Failed;
    case TFileWrite::Changed:
        CheckAfterWrite(path, fd, seen, headLength, false, steps);
        ErrMsg = SaveChangedBeforeRewriteText(path);
        return TSaveResult::Failed;
    case TFileWrite::Torn:
        Error = image.Error;
        return Torn(path, steps, backedUp, versionKept);
    }
    if (held) {
        const bool rewritten = image.Stamp.Id == seen.Id;
        if (!rewritten)
            AwaitLateWrites(write.Renamed, steps);
        if (CheckAfterWrite(path, fd, rewritten ? image.Stamp : seen, headLength, rewritten,
                            steps) &&
            rewritten) {
            // Both writes went into one file: it holds neither whole.
            return Torn(path, steps, backedUp, versionKept);
        }
    }
    if (torn)
        ClearTornMark(path);
    if (steps.Records)
        steps.Records->TakeCopy();
    if (!noteFailure.empty())
        Notice = Notice.empty() ? noteFailure : Notice + "\n" + noteFailure;
    return TSaveResult::Written;
}

TSaveResult TSaveRoad::Merge(TZubFileDump& image, const TFd& fd, const TSaveSteps& steps)
{
    TSaveRecords& records = *steps.Records;
    if (&records.Image() != &image)
        throw std::logic_error("the records of another image");
    // The file as it is now, read through the locked descriptor: the same inode the write
    // replaces, whatever the name points at meanwhile.
    TZubFileDump disk(nullptr);
    disk.FileName = image.FileName;
    if (!disk.LoadFrom(fd, image.HeadLength())) {
        ErrMsg = disk.ErrMsg;
        Error = disk.Error;
        return TSaveResult::Failed;
    }
    // Fields set into a file too short for them would grow it with zeros.
    for (const TTableDef* table : records.Tables()) {
        const TOutcome whole = CheckLength(disk, *table);
        if (!whole.Ok) {
            ErrMsg = whole.Message;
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
