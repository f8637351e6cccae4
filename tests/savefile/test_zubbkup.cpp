/*
 * Exercises TZubBackUpFile mostly on real files in temporary folders: naming a backup, copying a
 * save to it, copying it back and deleting it. A caller sets OrgFileName and, if wanted,
 * BackUpFileName, then calls BackUp, BackUpFrom, Restore or Delete; the result is a bool, with the
 * reason for a failure in ErrMsg. When BackUpFileName is empty, BackUp makes a name by the rules
 * MakeBackUpName is tested for and leaves it in that field. Several failure tests compare folder
 * entries and file bytes as well as the text, so that a leftover partial file or a damaged older
 * backup shows.
 */
#include "savefile/zubbkup.h"

#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;
using testfiles::ReadBytes;
using testfiles::TTempDir;
using testfiles::WriteBytes;

namespace {

// ErrMsg is compared with these texts in full, and the child process's output with the second one,
// so a message reworded in the class has to be reworded here too.
const std::string WildcardText = "ファイル名にワイルドカードが含まれています。";
const std::string BackUpFailedText = "バックアップ処理でエラーが発生しました。";

struct BackUpName {
    std::string name;
    // The empty string does double duty: it is the expected return value and it selects
    // WildcardText as the expected ErrMsg.
    std::string backup; // "" when the name is refused for a wildcard
};

} // namespace

TEST(TZubBackUpFile, MakeBackUpNameReplacesTheExtensionByTheSplittingRules)
{
    // あ in UTF-8 ends in 82, a CP932 lead byte: the '/' or '.' after it is no trail byte.
    const std::string utf8Char = "\xE3\x81\x82";
    // The folder ends in byte 82, so appending ".qf" puts the '.' right behind a lead byte. CP932
    // trail bytes start at 40, while '.' is 2E and '/' is 2F, so both must still split the name.
    const std::string utf8Folder = "/home/user/" + utf8Char;
    // The bytes 95 5C are one CP932 character whose second byte equals '\\'. In
    // "C:\\Ga?\x95\x5CUser1.qf" that byte is no separator, so the '?' belongs to the file name and
    // the name is refused, whereas in "C:\\Ga?me\\User1.qf" it sits in the folder and is allowed.
    // The names "." and ".." have no extension to replace: ".." plus ".BAK" gives "...BAK". The
    // "~ZUBBKUP" name stands in when neither a folder nor a base name is left, as for ".qf";
    // "saves/" becomes "saves/.BAK".
    const BackUpName cases[] = {
        {"C:\\Game\\User1.qf", "C:\\Game\\User1.BAK"},
        {"User1", "User1.BAK"},
        {"User1.qf.old", "User1.qf.BAK"},
        {"C:\\My.Data\\User1", "C:\\My.Data\\User1.BAK"},
        {"C:User1.qf", "C:User1.BAK"},
        {"A:B:User1.qf", "A:B:User1.BAK"},
        {".qf", "~ZUBBKUP.BAK"},
        {"", "~ZUBBKUP.BAK"},
        {"C:\\Game\\User1.\x95\x5C", "C:\\Game\\User1.BAK"},
        {"C:\\Game\\\x95\x5C.qf", "C:\\Game\\\x95\x5C.BAK"},
        {"C:\\Ga?me\\User1.qf", "C:\\Ga?me\\User1.BAK"},
        {"C:\\Game\\User?.qf", ""},
        {"/home/user/*.qf", ""},
        {"C:\\Ga?\x95\x5CUser1.qf", ""},
        {"/home/user/saves/User1.qf", "/home/user/saves/User1.BAK"},
        {"saves\\old/User1.qf", "saves\\old/User1.BAK"},
        {utf8Folder + ".qf", utf8Folder + ".BAK"},
        {"/saves/v1.2" + utf8Char + "/User1", "/saves/v1.2" + utf8Char + "/User1.BAK"},
        {"/saves/a*" + utf8Char + "/User1.qf", "/saves/a*" + utf8Char + "/User1.BAK"},
        {"C:\\Game\\..", "C:\\Game\\...BAK"},
        {"..", "...BAK"},
        {"saves/.", "saves/..BAK"},
        {"saves/", "saves/.BAK"},
        {std::string(300, 'd') + "/" + std::string(270, 'f') + ".qf",
         std::string(300, 'd') + "/" + std::string(270, 'f') + ".BAK"},
    };
    for (const BackUpName& c : cases) {
        // A new object for each name keeps a refusal's ErrMsg from showing up in the next case,
        // where "" is expected.
        TZubBackUpFile backup(nullptr);
        EXPECT_EQ(backup.MakeBackUpName(c.name), c.backup) << c.name;
        EXPECT_EQ(backup.ErrMsg, c.backup.empty() ? WildcardText : "") << c.name;
    }
}

TEST(TZubBackUpFile, BackUpCopiesToTheMadeUpNameAndReplacesAnOlderBackup)
{
    TTempDir dir;
    ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "User1.qf"));
    WriteBytes(dir / "User1.BAK", {1, 2, 3});
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = dir / "User1.qf";
    ASSERT_TRUE(backup.BackUp()) << backup.ErrMsg;
    EXPECT_EQ(backup.BackUpFileName, dir / "User1.BAK");
    EXPECT_EQ(ReadBytes(dir / "User1.BAK"), savefixture::MakeSave());

    // The second run starts with BackUpFileName already filled in by the first. The save is now
    // two bytes, so a backup written over the longer one without cutting it would keep the old
    // tail and fail the comparison.
    WriteBytes(dir / "User1.qf", {4, 5});
    ASSERT_TRUE(backup.BackUp());
    EXPECT_EQ(backup.BackUpFileName, dir / "User1.BAK");
    EXPECT_EQ(ReadBytes(dir / "User1.BAK"), (std::vector<uint8_t>{4, 5}));
    // The exact listing also rules out a temporary file left beside the two.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"User1.BAK", "User1.qf"}));
    EXPECT_EQ(backup.ErrMsg, "");
}

TEST(TZubBackUpFile, BackUpUsesGivenNamesTrimmedAndAddsNothingToThem)
{
    TTempDir dir;
    WriteBytes(dir / "User1.qf", {1, 2});
    TZubBackUpFile backup(nullptr);
    // The '/' binds tighter than '+', so the blanks end up around the whole path, not inside it.
    backup.OrgFileName = " \t" + dir / "User1.qf" + "\r\n";
    backup.BackUpFileName = "  " + dir / "copy.sav" + " ";
    ASSERT_TRUE(backup.BackUp()) << backup.ErrMsg;
    // Trimming applies to the name used for the copy; the field keeps the caller's text, blanks
    // included.
    EXPECT_EQ(backup.BackUpFileName, "  " + dir / "copy.sav" + " ");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"User1.qf", "copy.sav"}));
    EXPECT_EQ(ReadBytes(dir / "copy.sav"), (std::vector<uint8_t>{1, 2}));
}

TEST(TZubBackUpFile, BackUpFailuresCopyNothing)
{
    TTempDir dir;
    // This file really exists under its wildcard name, so the refusal below comes from the name
    // and not from a missing source.
    WriteBytes(dir / "User?.qf", {1});
    struct Failure {
        std::string org;
        std::string backUpBefore;
        std::string text;
        std::string backUpAfter;
    };
    // A blank source name is refused before BackUpFileName is touched, and a wildcard leaves it
    // empty. For the missing file a name has been made before the copy fails, and it stays in the
    // field. The last case names a folder as the source, which cannot be copied as a file.
    const Failure cases[] = {
        {" \t ", "kept", "バックアップ対象のファイル名が指定されていません。", "kept"},
        {dir / "User?.qf", "", WildcardText, ""},
        {dir / "missing.qf", "", BackUpFailedText, dir / "missing.BAK"},
        {dir.Path(), dir / "folder.BAK", BackUpFailedText, dir / "folder.BAK"},
    };
    for (const Failure& c : cases) {
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = c.org;
        backup.BackUpFileName = c.backUpBefore;
        EXPECT_FALSE(backup.BackUp()) << c.org;
        EXPECT_EQ(backup.ErrMsg, c.text) << c.org;
        EXPECT_EQ(backup.BackUpFileName, c.backUpAfter) << c.org;
    }
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User?.qf"});
}

TEST(TZubBackUpFile, BackUpReplacesASymlinkAtTheBackupNameInsteadOfWritingThroughIt)
{
    TTempDir dir;
    ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "User1.qf"));
    WriteBytes(dir / "precious.dat", {7, 7, 7});
    // The relative target is resolved from the link's own folder, so User1.BAK leads to the
    // precious.dat beside it.
    fs::create_symlink("precious.dat", dir / "User1.BAK");
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = dir / "User1.qf";
    ASSERT_TRUE(backup.BackUp()) << backup.ErrMsg;
    EXPECT_FALSE(fs::is_symlink(dir / "User1.BAK"));
    EXPECT_EQ(ReadBytes(dir / "User1.BAK"), savefixture::MakeSave());
    EXPECT_EQ(ReadBytes(dir / "precious.dat"), (std::vector<uint8_t>{7, 7, 7}));
}

// BackUpFrom copies the open file a write is about to replace, whatever the names say, and never
// lands on that file itself.
TEST(TZubBackUpFile, BackUpFromCopiesTheOpenSaveAndNeverOntoItself)
{
    // Each case gives the name the open file has on disk and the name the object is told, plus
    // whether the backup's name already leads to that same file.
    struct Case {
        const char* what;
        const char* save; // the save's name in the folder
        const char* org;  // OrgFileName, in the folder
        bool linkBackUp;  // User1.BAK is made another name of the save
        bool done;
    };
    // For "User1.BAK" the made-up backup name is the save's own name. The hard link is the harder
    // case: the two names differ but share one file, so comparing names would not reveal it.
    const Case cases[] = {
        {"a plain save (control)", "User1.qf", "User1.qf", false, true},
        {"a name with a trailing blank beside the name without", "User1.qf ", "User1.qf ", false,
         true},
        {"a save named as its own backup", "User1.BAK", "User1.BAK", false, false},
        {"a backup name that is a hard link to the save", "User1.qf", "User1.qf", true, false},
    };
    const std::vector<uint8_t> other(100, 0x11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTempDir dir;
        const std::string save = dir / c.save;
        ASSERT_TRUE(savefixture::WriteFixtureSave(save));
        // A decoy with other bytes takes the plain name. If the copy went by the trimmed name
        // "User1.qf" instead of the descriptor, the backup would hold these 100 bytes and not the
        // save.
        if (std::string(c.save) != "User1.qf")
            WriteBytes(dir / "User1.qf", other);
        if (c.linkBackUp)
            fs::create_hard_link(save, dir / "User1.BAK");
        // Taken after the decoy and the link are in place, so that a refused backup can be checked
        // to have neither added nor removed a name.
        const auto before = dir.Entries();
        const TFd fd(open(save.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd.Valid());
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = dir / c.org;
        const bool done = backup.BackUpFrom(fd);
        EXPECT_EQ(done, c.done) << backup.ErrMsg;
        EXPECT_EQ(ReadBytes(save), savefixture::MakeSave()) << "the save itself was written";
        if (c.done) {
            EXPECT_EQ(ReadBytes(dir / "User1.BAK"), savefixture::MakeSave());
        } else {
            EXPECT_EQ(backup.ErrMsg, BackUpFailedText);
            EXPECT_EQ(dir.Entries(), before);
        }
    }
}

// A backup holds what the save holds, so it must be no more open than the save: a new backup
// takes the save's bits, not those of the backup it replaces.
TEST(TZubBackUpFile, ANewBackUpTakesTheSavesPermissionBits)
{
    for (const mode_t saveMode : {0600u, 0640u, 0644u}) {
        TTempDir dir;
        ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "User1.qf"));
        chmod((dir / "User1.qf").c_str(), saveMode);
        WriteBytes(dir / "User1.BAK", {1});
        // The old backup starts wider than any of the save's modes, so bits carried over from it
        // would show. chmod is not subject to the umask, which makes both starting modes exact.
        chmod((dir / "User1.BAK").c_str(), 0666);
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = dir / "User1.qf";
        ASSERT_TRUE(backup.BackUp()) << backup.ErrMsg;
        EXPECT_EQ(testfiles::ModeOf(dir / "User1.BAK"), saveMode);
    }
}

// A copy that fails part-way must not have torn the previous backup. The read-only folder runs as
// an unprivileged user (root writes anywhere); the full disk is a file size limit on the child.
TEST(TZubBackUpFile, AFailedBackUpLeavesThePreviousBackupWhole)
{
    struct Case {
        const char* what;
        unsigned folderMode;
        // When null, the child runs as the unprivileged user; when set, it is passed as the
        // child's last argument and the child keeps the test's own user.
        const char* fileSizeLimit;
        int exitCode;
    };
    const Case cases[] = {
        {"writable folder (control)", 0777, nullptr, 0},
        {"read-only folder", 0555, nullptr, 1},
        {"full disk", 0777, "100000", 1},
    };
    const std::vector<uint8_t> previous(1000, 0x42);
    for (const Case& c : cases) {
        TTempDir dir;
        const std::string folder = dir / "saves";
        fs::create_directory(folder);
        ASSERT_TRUE(savefixture::WriteFixtureSave(folder + "/User1.qf"));
        WriteBytes(folder + "/User1.BAK", previous);
        // Anyone may write the old backup itself, so in the read-only folder an overwrite in place
        // would succeed. The expected failure therefore depends on the new copy needing a folder
        // entry of its own.
        chmod((folder + "/User1.BAK").c_str(), 0666);
        chmod(folder.c_str(), c.folderMode);

        std::vector<std::string> argv = {ZUBCHILD, "backup", folder + "/User1.qf"};
        // The limit of 100000 is smaller than the fixture save, so the copy breaks off after it
        // has begun.
        if (c.fileSizeLimit)
            argv.push_back(c.fileSizeLimit);
        const auto result =
            c.fileSizeLimit ? testfiles::RunProcess(argv) : testfiles::RunUnprivileged(dir, argv);
        // Gives the owner write access again, without which a test not run as root could not clear
        // the folder away.
        chmod(folder.c_str(), 0700);

        EXPECT_EQ(result.ExitCode, c.exitCode) << c.what << ": " << result.Output;
        const auto entries = fs::directory_iterator(folder);
        // The two entries are the save and its backup; a third would be a partial copy left
        // behind.
        EXPECT_EQ(std::distance(entries, fs::directory_iterator()), 2) << c.what;
        if (c.exitCode == 0) {
            EXPECT_EQ(ReadBytes(folder + "/User1.BAK"), savefixture::MakeSave()) << c.what;
            continue;
        }
        EXPECT_EQ(result.Output, BackUpFailedText) << c.what;
        EXPECT_EQ(ReadBytes(folder + "/User1.BAK"), previous) << c.what;
    }
}

TEST(TZubBackUpFile, RestoreCopiesTheBackupOverTheFile)
{
    TTempDir dir;
    WriteBytes(dir / "User1.qf", {1});
    ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "User1.BAK"));
    TZubBackUpFile backup(nullptr);
    // The blanks around both names must be trimmed here as they are for BackUp, or neither file
    // would be found under its real name.
    backup.OrgFileName = dir / "User1.qf ";
    backup.BackUpFileName = " " + dir / "User1.BAK";
    ASSERT_TRUE(backup.Restore()) << backup.ErrMsg;
    EXPECT_EQ(ReadBytes(dir / "User1.qf"), savefixture::MakeSave());
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"User1.BAK", "User1.qf"}));
}

// The backup is read only as the regular file it is, and the save is written where a link at its
// name points, as a write of the save is.
TEST(TZubBackUpFile, RestoreRefusesALinkedBackUpAndWritesThroughALinkedSave)
{
    TTempDir dir;
    fs::create_directory(dir / "elsewhere");
    WriteBytes(dir / "elsewhere/secret", std::vector<uint8_t>(10, 5));
    WriteBytes(dir / "elsewhere/User1.qf", {1});
    // Both names in the folder are links, but they are treated differently: the one to be read
    // makes Restore fail, the one to be written is followed.
    fs::create_symlink("elsewhere/User1.qf", dir / "User1.qf");
    fs::create_symlink("elsewhere/secret", dir / "User1.BAK");
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = dir / "User1.qf";
    backup.BackUpFileName = dir / "User1.BAK";
    EXPECT_FALSE(backup.Restore());
    EXPECT_EQ(backup.ErrMsg, "復元処理でエラーが発生しました。");
    EXPECT_EQ(ReadBytes(dir / "elsewhere/User1.qf"), std::vector<uint8_t>{1});

    // Removes the link, not the file it points to. With a regular file under the same name, the
    // same object then succeeds, which shows that the link alone caused the refusal.
    fs::remove(dir / "User1.BAK");
    ASSERT_TRUE(savefixture::WriteFixtureSave(dir / "User1.BAK"));
    ASSERT_TRUE(backup.Restore()) << backup.ErrMsg;
    EXPECT_TRUE(fs::is_symlink(dir / "User1.qf"));
    EXPECT_EQ(ReadBytes(dir / "elsewhere/User1.qf"), savefixture::MakeSave());
}

TEST(TZubBackUpFile, RestoreFailuresLeaveTheFile)
{
    TTempDir dir;
    WriteBytes(dir / "User1.qf", {1});
    struct Failure {
        std::string org, backup, text;
    };
    // With both names empty the destination's text is expected, so that name is checked first. The
    // missing backup must be noticed before the destination is opened for writing, or its one byte
    // would be lost.
    const Failure cases[] = {
        {"", "", "復元先のファイル名が指定されていません。"},
        {" ", dir / "User1.BAK", "復元先のファイル名が指定されていません。"},
        {dir / "User1.qf", "\t", "復元もとのファイル名が指定されていません。"},
        {dir / "User1.qf", dir / "missing.BAK", "復元処理でエラーが発生しました。"},
    };
    for (const Failure& c : cases) {
        TZubBackUpFile backup(nullptr);
        backup.OrgFileName = c.org;
        backup.BackUpFileName = c.backup;
        EXPECT_FALSE(backup.Restore()) << c.org << " / " << c.backup;
        EXPECT_EQ(backup.ErrMsg, c.text) << c.org << " / " << c.backup;
    }
    EXPECT_EQ(ReadBytes(dir / "User1.qf"), std::vector<uint8_t>{1});
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"User1.qf"});
}

TEST(TZubBackUpFile, DeleteRemovesTheBackupAndSucceedsWhenThereIsNone)
{
    TTempDir dir;
    WriteBytes(dir / "User1.BAK", {1});
    TZubBackUpFile backup(nullptr);
    backup.BackUpFileName = " ";
    EXPECT_FALSE(backup.Delete());
    EXPECT_EQ(backup.ErrMsg, "削除するファイル名が指定されていません。");

    // A marker text: both successful deletes below must leave ErrMsg as it was, so callers have to
    // go by the return value and not by an empty ErrMsg.
    backup.ErrMsg = "earlier";
    backup.BackUpFileName = dir / "User1.BAK ";
    EXPECT_TRUE(backup.Delete());
    EXPECT_FALSE(fs::exists(dir / "User1.BAK"));
    // The file is already gone by now, and its absence counts as success, so deleting twice is
    // harmless to a caller.
    EXPECT_TRUE(backup.Delete());
    EXPECT_EQ(backup.ErrMsg, "earlier");
}
