/*
 * Lists the earlier states of a save with a count of how their table values differ from the
 * current file, and prepares one of them to be written back. Listing loads only the part of each
 * file that the tables need, whereas a restore loads the chosen state whole and checks it. The
 * restore helpers then redirect that image to the save and supply the step that keeps the replaced
 * state, leaving the write itself to the caller.
 */
#include "savefile/versions.h"

#include "rtl/fileread.h"
#include "rtl/filestamp.h"
#include "rtl/folder.h"
#include "savefile/records.h"
#include "savefile/tables.h"
#include "savefile/zubbkup.h"

namespace {

const std::vector<const TTableDef*>& BothTables()
{
    static const std::vector<const TTableDef*> tables = {&CountryTable, &GeneralTable};
    return tables;
}

bool IsWhole(const TZubFileDump& image)
{
    for (const TTableDef* table : BothTables())
        if (!CheckLength(image, *table).Ok)
            return false;
    return true;
}

// then is the listing's one image of the states, read again for each.
int64_t DifferingFrom(const TZubFileDump* now, TZubFileDump& then, const AnsiString& path)
{
    // Without a current image the state's file is not even read.
    if (!now || !LoadSaveTables(then, path))
        return -1;
    return static_cast<int64_t>(ValueDifferences(then, *now, BothTables()).size());
}

} // namespace

bool LoadSaveTables(TZubFileDump& image, const AnsiString& path)
{
    image.FileName = path;
    // The read limit is at least either table's RequiredSize, so a long file cut off there still
    // passes IsWhole.
    return image.LoadHeadToCompare(TablesEnd()) && IsWhole(image);
}

TOutcome ListSaveStates(const AnsiString& path, bool withBackup, std::vector<TSaveState>& states)
{
    // Cleared before anything can fail, so a failed listing leaves no old entries.
    states.clear();
    std::vector<THistoryVersion> versions;
    const TOutcome listed = ListVersions(path, versions);
    if (!listed.Ok)
        return listed;
    TZubFileDump now(nullptr), then(nullptr);
    // A save that cannot be loaded still gets its states listed, each with Differing at -1.
    const TZubFileDump* loaded = LoadSaveTables(now, path) ? &now : nullptr;
    for (size_t i = 0; i < versions.size(); ++i) {
        const THistoryVersion& v = versions[i];
        // First follows the stored sequence, not the position in the list, so no entry is marked
        // when version 1 is absent.
        states.push_back({v.Path, false, i + 1, v.Sequence == 1, v.KeptAt, v.Size,
                          DifferingFrom(loaded, then, v.Path)});
    }
    if (!withBackup)
        return TOutcome::Success();
    TZubBackUpFile names(nullptr);
    const AnsiString backup = names.MakeBackUpName(path);
    if (backup.empty() || EntryKindAt(backup) != TEntryKind::File)
        return TOutcome::Success();
    const TOpenedFile opened = OpenRegularFile(backup, TSymlinkPolicy::Replace);
    // A backup that cannot be opened is left out without failing the listing.
    if (opened.File.Valid()) {
        const TFileStamp st = StampOf(opened.File, 0);
        states.push_back(
            {backup, true, 0, false, st.MtimeNs, st.Size, DifferingFrom(loaded, then, backup)});
    }
    return TOutcome::Success();
}

TOutcome LoadStateImage(const AnsiString& source, const AnsiString& what, TZubFileDump& image)
{
    const AnsiString notAFile = what + source + " は通常のファイルではありません";
    if (EntryKindAt(source) == TEntryKind::Other)
        return TOutcome::Failure(notAFile);
    image.FileName = source;
    if (!image.Load())
        return TOutcome::Failure(image.ErrMsg, image.Error);
    // The first table that does not fit decides the message: a file of 20000 bytes is long enough
    // for GeneralTable but is refused with CountryTable's text.
    for (const TTableDef* table : BothTables()) {
        const TOutcome whole = CheckLength(image, *table);
        if (!whole.Ok)
            return whole;
    }
    // A name swapped for a symlink between the look and the load.
    if (image.Stamp.Id != IdentityOfName(source))
        return TOutcome::Failure(notAFile);
    return TOutcome::Success();
}

// The texts and goOn are copied into the step, but kept is held by reference, so the caller's
// variable must outlive every call of the step. It is set only when the step runs.
std::function<THistoryKeep(const TFd&)> RestoreKeepStep(const AnsiString& save, bool goOn,
                                                        const AnsiString& stopText,
                                                        std::function<void(const AnsiString&)> tell,
                                                        bool& kept)
{
    return [save, goOn, stopText, tell = std::move(tell), &kept](const TFd& saved) {
        const TOutcome added = AddHistoryVersion(save, &saved);
        kept = added.Ok;
        if (kept)
            return THistoryKeep{};
        tell(added.Message);
        return goOn ? HistoryKeepOf(added) : THistoryKeep{THistoryKeep::Stop, stopText};
    };
}

void PrepareRestore(TZubFileDump& image, const AnsiString& save, TSaveSteps& steps)
{
    // LoadStateImage left the source's path here; without this change the write would go to the
    // state instead of the save. So this call comes after the load.
    image.FileName = save;
    steps.Guard = false;
    steps.BackUp = nullptr;
}
