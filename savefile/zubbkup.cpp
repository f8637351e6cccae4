/*
 * Copies a save file to its backup, writes the backup back over the save, or deletes it. Both ways
 * of backing up end in CopySave: one opens the save by name and hands on any open error, the other
 * passes a descriptor its caller already holds. CopySave fills in a blank backup name and leaves
 * it in the field, where a later Restore or Delete finds it.
 */
#include "savefile/zubbkup.h"

#include "rtl/codec.h"
#include "rtl/filecopy.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"

namespace {

struct TNameParts {
    AnsiString Drive, Dir, File, Ext;
    bool Wildcard = false;
};

// Drive ("C:"), folder up to its last separator, file name and extension. Only a lead byte
// followed by a real trail byte makes a double-byte character, so '/', '.', ':', '*' and '?',
// which are never trail bytes, keep their meaning in UTF-8 names as well.
TNameParts SplitName(const AnsiString& name)
{
    TNameParts parts;
    size_t start = 0;
    if (name.size() >= 2 && name[1] == ':') {
        parts.Drive = name.substr(0, 2);
        start = 2;
    }
    size_t finalStart = start;
    for (size_t i = start; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        // Steps over the trail byte so that it is not tested as a separator: in the pair 83 5C the
        // second byte equals a backslash, and cutting there would split a character.
        if (IsCP932LeadByte(b) && i + 1 < name.size() &&
            IsCP932TrailByte(static_cast<unsigned char>(name[i + 1])))
            ++i;
        else if (b == '\\' || b == '/')
            finalStart = i + 1;
    }
    parts.Dir = name.substr(start, finalStart - start);
    const AnsiString last = name.substr(finalStart);
    // Keeps a final "." or ".." whole as part of the folder; otherwise ".." would be cut at its
    // last dot into file "." and extension ".".
    if (last == "." || last == "..") {
        parts.Dir += last;
        return parts;
    }
    parts.Wildcard = last.find_first_of("*?") != AnsiString::npos;
    // "a.b.qf" gives file "a.b" and extension ".qf"; without a dot, npos makes the file the whole
    // component.
    const size_t dot = last.rfind('.');
    parts.File = last.substr(0, dot);
    if (dot != AnsiString::npos)
        parts.Ext = last.substr(dot);
    return parts;
}

} // namespace

TZubBackUpFile::TZubBackUpFile(TComponent* AOwner) : TComponent(AOwner) {}

TZubBackUpFile::~TZubBackUpFile() = default;

AnsiString TZubBackUpFile::MakeBackUpName(const AnsiString& name)
{
    const TNameParts parts = SplitName(name);
    if (parts.Wildcard) {
        ErrMsg = "ファイル名にワイルドカードが含まれています。";
        return AnsiString();
    }
    AnsiString joined = parts.Drive + parts.Dir + parts.File;
    if (joined.empty())
        joined = "~ZUBBKUP";
    return joined + ".BAK";
}

bool TZubBackUpFile::BackUp()
{
    const TOpenedFile save = OpenRegularFile(Trim(OrgFileName));
    return CopySave(save.File, save.Error);
}

bool TZubBackUpFile::BackUpFrom(const TFd& save) { return CopySave(save, {}); }

bool TZubBackUpFile::CopySave(const TFd& save, const TSysError& openError)
{
    const AnsiString org = Trim(OrgFileName);
    // Tested before save is looked at, so a blank name is reported as such and not as a failed
    // open.
    if (org.empty()) {
        ErrMsg = "バックアップ対象のファイル名が指定されていません。";
        return false;
    }
    if (Trim(BackUpFileName).empty())
        BackUpFileName = MakeBackUpName(org);
    const AnsiString backup = Trim(BackUpFileName);
    // Still blank only when MakeBackUpName refused a wildcard, so ErrMsg already holds the reason.
    if (backup.empty())
        return false;
    const TSysError copied = save.Valid() ? CopyFileFrom(save, backup) : openError;
    // Validity is tested too because BackUpFrom passes an empty error, which alone would let an
    // unopened save count as copied.
    if (!save.Valid() || copied.Failed()) {
        Error = copied;
        ErrMsg = "バックアップ処理でエラーが発生しました。";
        return false;
    }
    return true;
}

bool TZubBackUpFile::Restore()
{
    const AnsiString org = Trim(OrgFileName);
    if (org.empty()) {
        ErrMsg = "復元先のファイル名が指定されていません。";
        return false;
    }
    const AnsiString backup = Trim(BackUpFileName);
    if (backup.empty()) {
        ErrMsg = "復元もとのファイル名が指定されていません。";
        return false;
    }
    const TOpenedFile source = OpenRegularFile(backup, TSymlinkPolicy::Replace);
    const TFileStamp stamp = StampOf(source.File, 0);
    TSysError error = source.Error;
    if (source.File.Valid()) {
        // No bytes are held in memory: the data pointer is null, and the open backup supplies the
        // stamped number of bytes.
        const TFileWriteResult written = WriteFile(
            org, {nullptr, static_cast<size_t>(stamp.Size), &source.File}, TWriteOptions{});
        error = written == TFileWrite::Ok ? TSysError{} : written.Error;
    }
    if (error.Failed()) {
        Error = error;
        ErrMsg = "復元処理でエラーが発生しました。";
        return false;
    }
    return true;
}

bool TZubBackUpFile::Delete()
{
    const AnsiString backup = Trim(BackUpFileName);
    if (backup.empty()) {
        ErrMsg = "削除するファイル名が指定されていません。";
        return false;
    }
    DeleteFile(backup);
    return true;
}
