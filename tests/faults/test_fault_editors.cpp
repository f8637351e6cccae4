// The fault matrix through the real editor windows, where it needs no other user: files that
// are not saves offered to "ファイル読み込み", a memory cap while one loads, and a write onto a
// full disk or into a folder changed after the load. Each case checks the box a person sees,
// the files on disk (nothing but the save and its backup changed), and that edits a failed
// write could not keep are still in the window, so a write once the fault is gone keeps them.
#include "addressspace.h"
#include "editorharness.h"
#include "faultkit.h"
#include "savefile/saveroad.h"
#include "savefile/zubfileio.h"

#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

class FaultEditors : public EditorTest {};

INSTANTIATE_TEST_SUITE_P(Both, FaultEditors, ::testing::Values(&CountryEditor, &GeneralEditor),
                         KindName);

// Lowers one limit of this process for the life of the object; the hard limit stays, so the
// old soft limit can be put back.
class TSoftLimit {
public:
    TSoftLimit(int resource, rlim_t value) : FResource(resource)
    {
        getrlimit(resource, &FSaved);
        const rlimit lowered{value, FSaved.rlim_max};
        setrlimit(resource, &lowered);
    }
    ~TSoftLimit() { setrlimit(FResource, &FSaved); }

private:
    int FResource;
    rlimit FSaved;
};

struct TNotASave {
    const char* what;
    std::function<void(const std::string&)> make;
};

} // namespace

TEST_P(FaultEditors, AFileThatIsNotASaveGivesItsMessageAndTheWindowStaysAsItWas)
{
    const TNotASave cases[] = {
        {"a folder", [](const std::string& p) { fs::create_directory(p); }},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"a symlink to /dev/zero",
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"a dangling symlink", [](const std::string& p) { fs::create_symlink("nowhere.qf", p); }},
    };
    for (const TNotASave& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Bench.Dir / "User2.qf";
        c.make(path);
        const TTree before = Snapshot(Bench.Dir.Path());
        Dialogs.Boxes.clear();
        Bench.Read(path);
        EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{OpenText(path)});
        EXPECT_FALSE(Form->Panel1->Visible);
        EXPECT_FALSE(Form->Button3->Enabled);
        EXPECT_EQ(Form->StatusBar1->Panels[0]->Text, "");
        EXPECT_EQ(Diff(before, Snapshot(Bench.Dir.Path())), "");
        fs::remove(path);
    }
}

TEST_P(FaultEditors, AMemoryCapWhileLoadingGivesTheOutOfMemoryTextAndKeepsTheLoadedSave)
{
    Bench.Read();
    Bench.Pick(2);
    const std::string big = Bench.Dir / "User2.qf";
    testfiles::WriteBytes(big, Bench.Original);
    ASSERT_EQ(truncate(big.c_str(), off_t{1} << 30), 0);
    Dialogs.Boxes.clear();
    {
        const TSoftLimit cap(RLIMIT_AS, addressspace::InUse() + (64 << 20));
        Bench.Read(big);
    }
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{OutOfMemoryText});
    EXPECT_EQ(Form->ZubFileDump1->FileName, Bench.SavePath);
    EXPECT_EQ(Bench.ImageBytes(), Bench.Original);
    EXPECT_EQ(Form->LastIndex, 2);
}

namespace {

// A write fault: what is done to the folder once the save is loaded and edited, what the box
// says, what lies on disk afterwards, and how the fault is taken away again (none: it stays).
struct TWriteFault {
    const char* what;
    std::function<void(const std::string& folder)> before; // before the load
    std::function<void(const std::string& folder)> afterLoad;
    bool fullDisk; // the write runs under a file size limit
    std::vector<std::string> (*texts)(const std::string& save); // the boxes shown, in order
    bool written;                                        // the save holds the edits afterwards
    bool backedUp;                                       // User1.BAK holds the save as it was
    std::function<void(const std::string& folder)> mend; // takes the fault away, or nullptr
};

std::vector<std::string> Written(const std::string&) { return {WrittenText}; }
std::vector<std::string> Created(const std::string& save) { return {CreateText(save)}; }
// The backup's error, then the question, answered いいえ.
std::vector<std::string> NoBackUp(const std::string&)
{
    return {BackUpErrorText, NoBackUpQuestion};
}
// The question of a save that is not the one loaded, answered いいえ.
std::vector<std::string> Changed(const std::string& save) { return {ChangedText(save)}; }

} // namespace

TEST_P(FaultEditors, AWriteThatFailsKeepsTheFilesAndTheEditsForTheNextWrite)
{
    const auto none = [](const std::string&) {};
    const TWriteFault cases[] = {
        {"a full disk", none, none, true, NoBackUp, false, false, none},
        {"the folder gone after the load", none,
         [](const std::string& f) { fs::rename(f, f + "-gone"); }, false, Changed, false, false,
         [](const std::string& f) { fs::rename(f + "-gone", f); }},
        {"the save replaced by a folder after the load", none,
         [](const std::string& f) {
             fs::rename(f + "/User1.qf", f + "-User1.qf");
             fs::create_directory(f + "/User1.qf");
         },
         false, Created, false, false,
         [](const std::string& f) {
             fs::remove(f + "/User1.qf");
             fs::rename(f + "-User1.qf", f + "/User1.qf");
         }},
        {"the backup's name taken by a folder",
         [](const std::string& f) { fs::create_directory(f + "/User1.BAK"); }, none, false,
         NoBackUp, false, false, nullptr},
        {"the backup's name a symlink to another file",
         [](const std::string& f) {
             testfiles::WriteBytes(f + "-precious.dat", {7, 7, 7});
             fs::create_symlink("../saves-precious.dat", f + "/User1.BAK");
         },
         none, false, Written, true, true, nullptr},
    };
    for (const TWriteFault& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = Bench.Dir / "saves";
        fs::create_directory(folder);
        const std::string save = folder + "/User1.qf";
        testfiles::WriteBytes(save, Bench.Original);
        c.before(folder);
        Bench.Read(save);
        Bench.Pick(4);
        const TFieldDef& field = Table.Fields.back();
        Bench.Enter(Form->Box(field), "1");
        c.afterLoad(folder);
        const TTree before = Snapshot(Bench.Dir.Path());

        Dialogs.Boxes.clear();
        {
            std::signal(SIGXFSZ, SIG_IGN);
            const TSoftLimit limit(RLIMIT_FSIZE, c.fullDisk ? 100000 : RLIM_INFINITY);
            Bench.Write();
            std::signal(SIGXFSZ, SIG_DFL);
        }
        std::vector<uint8_t> edited = Bench.Original;
        SetFieldIn(edited, Table, 4, field, 1);
        TTree expected = before;
        if (c.written)
            expected["saves/User1.qf"] = File(edited);
        if (c.backedUp)
            expected["saves/User1.BAK"] = File(Bench.Original);
        std::vector<std::string> texts = Dialogs.Texts();
        // A full disk stops the copy for the history first; it says so, and the write goes on.
        if (c.fullDisk && !texts.empty()) {
            const std::string history = texts.front();
            EXPECT_EQ(history.rfind("履歴を保存できませんでした: ", 0), 0u) << history;
            EXPECT_NE(history.find(": ファイルの大きさの制限を超えています"), std::string::npos)
                << history;
            texts.erase(texts.begin());
        }
        EXPECT_EQ(texts, c.texts(save));
        EXPECT_EQ(Diff(expected, Snapshot(Bench.Dir.Path())), "");
        EXPECT_EQ(Bench.ImageBytes(), edited) << "the window lost the edits";

        if (c.mend) {
            c.mend(folder);
            Dialogs.Boxes.clear();
            Bench.Write();
            EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{WrittenText});
            EXPECT_EQ(testfiles::ReadBytes(save), edited);
            EXPECT_EQ(testfiles::ReadBytes(folder + "/User1.BAK"), Bench.Original);
        }
        fs::remove_all(folder);
        fs::remove(folder + "-precious.dat");
    }
}

namespace {

// The save as another program (the game) would leave it: the same size, other bytes.
std::vector<uint8_t> TheirSave(const std::vector<uint8_t>& original)
{
    auto bytes = original;
    bytes[10] ^= 0xFF;
    return bytes;
}

// Another writer's flock on the save, as qfsave holds it from its load to its write.
class THeldLock {
public:
    explicit THeldLock(const std::string& path) : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (FFd < 0 || flock(FFd, LOCK_EX | LOCK_NB) != 0)
            throw std::runtime_error("cannot lock " + path);
    }
    ~THeldLock() { close(FFd); }

private:
    int FFd;
};

// A value for a field of the fixture that is neither its loaded value nor any of avoid.
int32_t OtherValue(const TTableDef& table, int32_t record, const TFieldDef& field,
                   std::vector<int32_t> avoid = {})
{
    avoid.push_back(savefixture::FieldValue(table, record, field));
    for (int32_t v = field.Min + 1;; ++v)
        if (std::find(avoid.begin(), avoid.end(), v) == avoid.end())
            return v;
}

} // namespace

// The game wrote the save after the load: another record's value, a value of the record shown
// that the player did not touch, a byte outside the tables. いいえ writes nothing and keeps the
// edit; はい writes the player's one value into the file as the game left it, and the window
// shows the game's value of the shown record.
TEST_P(FaultEditors, ASaveAnotherProgramWroteSinceTheLoadGetsOnlyThePlayersChanges)
{
    Bench.Read();
    Bench.Pick(3);
    const TFieldDef& field = Table.Fields.front();
    const TFieldDef& untouched = Table.Fields[1];
    const int32_t ours = OtherValue(Table, 3, field);
    Bench.Enter(Form->Box(field), IntToStr(ours));
    std::vector<uint8_t> edited = Bench.Original;
    SetFieldIn(edited, Table, 3, field, ours);
    std::vector<uint8_t> theirs = TheirSave(Bench.Original);
    const int32_t gameValue = OtherValue(Table, 3, untouched);
    SetFieldIn(theirs, Table, 3, untouched, gameValue);
    SetFieldIn(theirs, Table, 7, field, OtherValue(Table, 7, field));
    testfiles::WriteBytes(Bench.SavePath + ".new", theirs);
    fs::rename(Bench.SavePath + ".new", Bench.SavePath);
    const std::string question =
        "ファイル " + Bench.SavePath +
        " は読み込んだ後にほかのプログラムが変更しました。変更した 1 個の値だけを今のファイルに書き込みますか？";

    Dialogs.Boxes.clear();
    Dialogs.Answers = {IDNO};
    Bench.Write();
    ASSERT_EQ(Dialogs.Boxes.size(), 1u);
    const TMessageRequest& box = Dialogs.Boxes[0];
    EXPECT_EQ(box.Kind, mkMessageBox);
    EXPECT_EQ(box.Text, question);
    EXPECT_EQ(box.Caption, "確認");
    EXPECT_EQ(box.Flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_EQ(Bench.FileBytes(), theirs) << "いいえ wrote";
    EXPECT_FALSE(Bench.BackUpExists());
    EXPECT_EQ(Bench.ImageBytes(), edited) << "いいえ lost the stored values";
    EXPECT_EQ(Form->Box(field)->Text, IntToStr(ours));

    Dialogs.Boxes.clear();
    Dialogs.Answers = {IDYES};
    Bench.Write();
    EXPECT_EQ(Dialogs.Texts(), (std::vector<std::string>{question, WrittenText}));
    std::vector<uint8_t> merged = theirs;
    SetFieldIn(merged, Table, 3, field, ours);
    EXPECT_EQ(Bench.FileBytes(), merged) << "the game's values were not kept";
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), theirs)
        << "the backup must hold what was written over";
    EXPECT_EQ(Form->Box(untouched)->Text, IntToStr(gameValue))
        << "the window does not show the file written";
    EXPECT_EQ(Form->Box(field)->Text, IntToStr(ours));

    // The file just written is the loaded one now: the next write asks nothing.
    Dialogs.Boxes.clear();
    Bench.Write();
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{WrittenText});
    EXPECT_EQ(Bench.FileBytes(), merged);
}

// The game changed the very value the player changed: the one conflict box lists it, and
// each answer does what it says.
TEST_P(FaultEditors, AValueBothChangedIsAskedOnceWithTheConflictList)
{
    const TFieldDef& field = Table.Fields.front();
    const int32_t ours = OtherValue(Table, 3, field);
    const int32_t gameValue = OtherValue(Table, 3, field, {ours});
    struct TAnswerCase {
        int answer;
        bool written;
        int32_t stored; // the field in the file afterwards
    };
    for (const TAnswerCase& c :
         {TAnswerCase{IDCANCEL, false, gameValue}, TAnswerCase{IDNO, true, gameValue},
          TAnswerCase{IDYES, true, ours}}) {
        SCOPED_TRACE("answer " + std::to_string(c.answer));
        fs::remove(Bench.BackUpPath);
        Bench.SetSave(savefixture::MakeSave());
        Bench.Read();
        Bench.Pick(3);
        Bench.Enter(Form->Box(field), IntToStr(ours));
        std::vector<uint8_t> theirs = TheirSave(Bench.Original);
        SetFieldIn(theirs, Table, 3, field, gameValue);
        testfiles::WriteBytes(Bench.SavePath + ".new", theirs);
        fs::rename(Bench.SavePath + ".new", Bench.SavePath);

        Dialogs.Boxes.clear();
        Dialogs.Answers = {c.answer};
        Bench.Write();
        ASSERT_GE(Dialogs.Boxes.size(), 1u);
        const TMessageRequest& box = Dialogs.Boxes[0];
        EXPECT_EQ(box.Text,
                  "次の値はほかのプログラムも変更しました。\n" + std::string(Table.Word) + " 3 " +
                      savefixture::Names(Table)[3].Text + " の" + field.Label + ": ファイル " +
                      IntToStr(gameValue) + "、こちら " + IntToStr(ours) +
                      "\nはい: こちらの値を書き込みます。いいえ: ファイルの値を残します。");
        EXPECT_EQ(box.Caption, "確認");
        EXPECT_EQ(box.Flags, MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON3);
        std::vector<uint8_t> expected = theirs;
        SetFieldIn(expected, Table, 3, field, c.stored);
        EXPECT_EQ(Bench.FileBytes(), expected);
        EXPECT_EQ(Bench.BackUpExists(), c.written);
        EXPECT_EQ(Dialogs.Texts().size(), c.written ? 2u : 1u);
        EXPECT_EQ(Form->Box(field)->Text, IntToStr(c.written ? c.stored : ours));
    }
}

TEST_P(FaultEditors, AWriteWaitsForAnotherWriterWithTheWindowAliveAndGivesUpWritingNothing)
{
    Bench.Read();
    Bench.Pick(2);
    const TFieldDef& field = Table.Fields.front();
    Bench.Enter(Form->Box(field), "1");
    std::vector<uint8_t> edited = Bench.Original;
    SetFieldIn(edited, Table, 2, field, 1);
    Form->SaveLockTimeoutMs = 500;
    {
        const THeldLock other(Bench.SavePath);
        // A timer due while the write waits: it fires only if the wait runs the event loop.
        bool tickedDuringWait = false, ticked = false;
        QTimer::singleShot(100, [&] { ticked = true; });
        Dialogs.Boxes.clear();
        Dialogs.OnBox = [&](const TMessageRequest&) { tickedDuringWait = ticked; };
        Bench.Write();
        Dialogs.OnBox = nullptr;
        EXPECT_TRUE(tickedDuringWait) << "the wait blocked the event loop";
        ASSERT_EQ(Dialogs.Boxes.size(), 1u);
        EXPECT_EQ(Dialogs.Boxes[0].Text, BusyText(Bench.SavePath));
        EXPECT_EQ(Dialogs.Boxes[0].Caption, "確認");
        EXPECT_EQ(Dialogs.Boxes[0].Flags, MB_OK | MB_ICONWARNING);
        EXPECT_EQ(Bench.FileBytes(), Bench.Original);
        EXPECT_FALSE(Bench.BackUpExists());
        EXPECT_EQ(Bench.ImageBytes(), edited);
    }
    Form->SaveLockTimeoutMs = DefaultSaveLockTimeoutMs;

    // A writer that lets go within the wait: the write goes on as if nothing had happened.
    auto other = std::make_unique<THeldLock>(Bench.SavePath);
    std::thread release([&] {
        usleep(300 * 1000);
        other.reset();
    });
    Dialogs.Boxes.clear();
    Bench.Write();
    release.join();
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{WrittenText});
    EXPECT_EQ(Bench.FileBytes(), edited);
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
}

TEST_P(FaultEditors, ABackUpThatFailsIsShownThenAskedAboutAndYesWritesWithoutIt)
{
    fs::create_directory(Bench.BackUpPath);
    Bench.Read();
    Bench.Pick(1);
    const TFieldDef& field = Table.Fields.front();
    Bench.Enter(Form->Box(field), "1");
    std::vector<uint8_t> edited = Bench.Original;
    SetFieldIn(edited, Table, 1, field, 1);

    Dialogs.Boxes.clear();
    Dialogs.Answers = {IDOK, IDYES};
    Bench.Write();
    ASSERT_EQ(Dialogs.Boxes.size(), 3u);
    EXPECT_EQ(Dialogs.Boxes[0].Kind, mkShowMessage);
    EXPECT_EQ(Dialogs.Boxes[0].Text, BackUpErrorText);
    EXPECT_EQ(Dialogs.Boxes[1].Kind, mkMessageBox);
    EXPECT_EQ(Dialogs.Boxes[1].Text, NoBackUpQuestion);
    EXPECT_EQ(Dialogs.Boxes[1].Caption, "確認");
    EXPECT_EQ(Dialogs.Boxes[1].Flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_EQ(Dialogs.Boxes[2].Text, WrittenText);
    EXPECT_EQ(Bench.FileBytes(), edited);
    EXPECT_TRUE(fs::is_empty(Bench.BackUpPath));
}

// The command holds the save from its load to its write, the editor from the click to the end
// of its write: whichever comes first, both changes land, the editor's after the merge question.
TEST_P(FaultEditors, AnEditorWriteWhileQfsaveSetRunsNeverLosesAChangeSilently)
{
    const TFieldDef& money = *CountryTable.FindField("Money");
    const TFieldDef& field = Table.Fields.front();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bench.SetSave(savefixture::MakeSave());
        Bench.Read();
        Bench.Pick(2);
        Bench.Enter(Form->Box(field), "1");
        std::vector<uint8_t> command = Bench.Original;
        SetFieldIn(command, CountryTable, 30, money, 7);
        std::vector<uint8_t> both = command;
        SetFieldIn(both, Table, 2, field, 1);

        const pid_t set = StartQuiet({QFSAVE, "set", Bench.SavePath, "countries", "30", "Money=7"});
        Dialogs.Boxes.clear();
        Dialogs.Answers = {IDYES};
        Bench.Write();
        EXPECT_EQ(WaitFor(set), 0);
        // Before the command the write asks nothing; after it, the merge question: both land.
        if (Dialogs.Texts().size() == 2)
            EXPECT_EQ(Dialogs.Texts().front(),
                      "ファイル " + Bench.SavePath +
                          " は読み込んだ後にほかのプログラムが変更しました。変更した 1 "
                          "個の値だけを今のファイルに書き込みますか？");
        EXPECT_EQ(Dialogs.Texts().back(), WrittenText);
        EXPECT_EQ(Bench.FileBytes(), both);
    }
}

// "User1.qf " beside "User1.qf": both back up to User1.BAK, and the backup must hold the file
// the write replaces, not its neighbour.
TEST_P(FaultEditors, TheBackUpIsOfTheVeryFileTheWriteReplaces)
{
    const std::string blank = Bench.SavePath + " ";
    testfiles::WriteBytes(blank, Bench.Original);
    const std::vector<uint8_t> neighbour = TheirSave(Bench.Original);
    testfiles::WriteBytes(Bench.SavePath, neighbour);
    Bench.Read(blank);
    Dialogs.Boxes.clear();
    Bench.Write();
    EXPECT_EQ(Dialogs.Texts(), std::vector<std::string>{WrittenText});
    EXPECT_EQ(testfiles::ReadBytes(Bench.BackUpPath), Bench.Original);
    EXPECT_EQ(Bench.FileBytes(), neighbour) << "the neighbour was written";
}
