// The fault matrix through the real editor windows, where it needs no other user: files that
// are not saves offered to "ファイル読み込み", a memory cap while one loads, and a write onto a
// full disk or into a folder changed after the load. Each case checks the box a person sees,
// the files on disk (nothing but the save and its backup changed), and that edits a failed
// write could not keep are still in the window, so a write once the fault is gone keeps them.
#include "editorharness.h"
#include "faultkit.h"
#include "savefile/zubfileio.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;
using namespace faultkit;

namespace {

class FaultEditors : public EditorTest {};

INSTANTIATE_TEST_SUITE_P(Both, FaultEditors, ::testing::Values(&CountryEditor, &GeneralEditor), KindName);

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

rlim_t AddressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    rlim_t kb = 0;
    while (status >> key)
        if (key == "VmSize:" && status >> kb)
            break;
    return kb * 1024;
}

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
        {"a symlink to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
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
        const TSoftLimit cap(RLIMIT_AS, AddressSpaceInUse() + (64 << 20));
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
    bool fullDisk;                                          // the write runs under a file size limit
    bool written;                                           // the box says the write was made
    bool backedUp;                                          // User1.BAK holds the save as it was
    std::function<void(const std::string& folder)> mend;    // takes the fault away, or nullptr
};

} // namespace

TEST_P(FaultEditors, AWriteThatFailsKeepsTheFilesAndTheEditsForTheNextWrite)
{
    const auto none = [](const std::string&) {};
    const TWriteFault cases[] = {
        {"a full disk", none, none, true, false, false, none},
        {"the folder gone after the load", none, [](const std::string& f) { fs::rename(f, f + "-gone"); }, false,
         false, false, [](const std::string& f) { fs::rename(f + "-gone", f); }},
        {"the save replaced by a folder after the load", none,
         [](const std::string& f) {
             fs::rename(f + "/User1.qf", f + "-User1.qf");
             fs::create_directory(f + "/User1.qf");
         },
         false, false, false,
         [](const std::string& f) {
             fs::remove(f + "/User1.qf");
             fs::rename(f + "-User1.qf", f + "/User1.qf");
         }},
        {"the backup's name taken by a folder", [](const std::string& f) { fs::create_directory(f + "/User1.BAK"); },
         none, false, true, false, nullptr},
        {"the backup's name a symlink to another file",
         [](const std::string& f) {
             testfiles::WriteBytes(f + "-precious.dat", {7, 7, 7});
             fs::create_symlink("../saves-precious.dat", f + "/User1.BAK");
         },
         none, false, true, true, nullptr},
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
        const std::string message =
            c.written ? WrittenText : c.fullDisk ? WriteErrorText : CreateText(save);
        std::vector<std::string> texts = Dialogs.Texts();
        // A full disk stops the copy for the history first; it says so, and the write goes on.
        if (c.fullDisk && !texts.empty()) {
            const std::string history = texts.front();
            EXPECT_EQ(history.rfind("履歴を保存できませんでした: ", 0), 0u) << history;
            EXPECT_NE(history.find(": ファイルの大きさの制限を超えています"), std::string::npos) << history;
            texts.erase(texts.begin());
        }
        EXPECT_EQ(texts, std::vector<std::string>{message});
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
