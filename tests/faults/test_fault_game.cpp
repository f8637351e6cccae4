// The game takes no lock: it rewrites its save in place whenever it likes. A "game" process
// does so at random moments of our load and of our write (one write of the whole file, or 4 KiB
// at a time), a thousand times each: no half-written save is ever loaded or left by our write,
// and no write of the game's is lost without a version in the history and a word to the player,
// unless the game held still half way longer than the load's settle window or the road's check
// after the write waits (a torn load or a loss then counted apart, printed and not failed: no
// reader that takes no lock can tell such a game from one that is done).
// A load of a save that holds still takes well under a millisecond, one of a save written a
// moment ago waits out the settle window, so its 1000 trials of each kind run in the suite in four
// lanes; a write takes tens of milliseconds of fsyncs, so the suite runs 100 of each and
// scripts/game-stress the thousand (QF_GAME_TRIALS). The figures go to the output.
#include "rtl/filewrite.h"
#include "savefile/history.h"
#include "savefile/saveroad.h"
#include "savefile/zubbkup.h"
#include "savefile/zubfileio.h"
#include "savefixture.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int LoadTrials = 1000;

int WriteTrials()
{
    const char* n = std::getenv("QF_GAME_TRIALS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 100;
}

double NowUs()
{
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// What the game is told for one trial: wait, then rewrite the save with these bytes.
struct TOrder {
    uint32_t DelayUs;
    uint32_t Chunk;       // 0: one write
    uint8_t Add;          // the game's state: every byte of the base plus this
    uint32_t Tag;         // and the first four bytes this, so that every state is its own
    uint32_t PauseUs = 0; // a pause after the first chunk, on purpose
};

// The game: a process of its own, given orders through a pipe, answering each once its bytes
// are made (its delay starts then) and again when its write is done, with the longest pause it
// made while it held the save open: from its call of open to its first write, from one write's
// start to the next's, or in its last write, whether on purpose or because the machine gave it no
// processor. It opens the save when it
// writes, as a program that takes no lock does.
class TGame {
public:
    TGame(const std::string& path, const std::vector<uint8_t>& base)
    {
        int orders[2], done[2];
        if (pipe(orders) != 0 || pipe(done) != 0)
            throw std::runtime_error("pipe failed");
        FPid = fork();
        if (FPid < 0)
            throw std::runtime_error("fork failed");
        if (FPid == 0) {
            // Only its own pipes: an earlier game's, kept open here, would never see its end.
            const int keep[] = {std::min(orders[0], done[1]), std::max(orders[0], done[1])};
            unsigned from = 3;
            for (const int fd : keep) {
                if (static_cast<unsigned>(fd) > from)
                    close_range(from, static_cast<unsigned>(fd) - 1, 0);
                from = static_cast<unsigned>(fd) + 1;
            }
            close_range(from, ~0u, 0);
            Serve(path, base, orders[0], done[1]);
            _exit(0);
        }
        close(orders[0]);
        close(done[1]);
        FOrders = orders[1];
        FDone = done[0];
    }
    ~TGame()
    {
        close(FOrders);
        close(FDone);
        int status;
        waitpid(FPid, &status, 0);
    }
    // Returns once the game holds the order's bytes and counts its delay. Making them takes
    // as long as a load or more where the build is slow (a sanitizer's), so a delay counted from
    // the order would put nearly every write of the game after the step it should fall across.
    void Order(const TOrder& order)
    {
        if (write(FOrders, &order, sizeof order) != sizeof order)
            throw std::runtime_error("the game is gone");
        Expect('r');
    }
    // The longest pause of the write, in microseconds.
    double WaitDone()
    {
        Expect('d');
        double pauseUs;
        if (read(FDone, &pauseUs, sizeof pauseUs) != sizeof pauseUs)
            throw std::runtime_error("the game is gone");
        return pauseUs;
    }
    static std::vector<uint8_t> State(const std::vector<uint8_t>& base, const TOrder& order)
    {
        std::vector<uint8_t> bytes = base;
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(b + order.Add);
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(order.Tag >> (8 * i));
        return bytes;
    }

private:
    void Expect(char answer)
    {
        char c;
        if (read(FDone, &c, 1) != 1 || c != answer)
            throw std::runtime_error("the game is gone");
    }

    static void Serve(const std::string& path, const std::vector<uint8_t>& base, int orders,
                      int done)
    {
        TOrder order;
        while (read(orders, &order, sizeof order) == sizeof order) {
            const std::vector<uint8_t> bytes = State(base, order);
            const double until = NowUs() + order.DelayUs;
            if (write(done, "r", 1) != 1)
                return;
            while (NowUs() < until) {}
            // The open binds the file its name leads to as it begins: one the machine then holds
            // up inside the open writes into that file, so the pause counts from the call.
            double last = NowUs(), longest = 0;
            const int fd = open(path.c_str(), O_WRONLY);
            const size_t chunk = order.Chunk ? order.Chunk : bytes.size();
            // A write moves the file's times as it begins and lands its bytes after: the file
            // holds still, half-written, from one write's start to the next's, and from the last
            // one's start to its end.
            for (size_t at = 0; fd >= 0 && at < bytes.size(); at += chunk) {
                if (at == chunk)
                    usleep(order.PauseUs);
                const double start = NowUs();
                longest = std::max(longest, start - last);
                last = start;
                if (pwrite(fd, bytes.data() + at, std::min(chunk, bytes.size() - at),
                           static_cast<off_t>(at)) < 0)
                    break;
            }
            longest = std::max(longest, NowUs() - last);
            if (fd >= 0)
                close(fd);
            if (write(done, "d", 1) != 1 || write(done, &longest, sizeof longest) != sizeof longest)
                return;
        }
    }

    pid_t FPid = -1;
    int FOrders = -1, FDone = -1;
};

// The save as the game left it a while ago: its modification time a minute back, so that a
// load reads it once unless the game writes meanwhile.
void PutInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const TFd fd(open(path.c_str(), O_WRONLY | O_CREAT, 0644));
    timespec earlier{};
    clock_gettime(CLOCK_REALTIME, &earlier);
    earlier.tv_sec -= 60;
    const timespec times[2] = {earlier, earlier};
    if (!fd.Valid() || PutAll(fd, bytes.data(), bytes.size(), 0).Failed() ||
        ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 ||
        futimens(fd.Get(), times) != 0)
        throw std::runtime_error("cannot write " + path);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

namespace {

// The loads of a lane: one save and one game of its own. A load of a save the game wrote a moment
// ago waits for the save to hold still, so the trials run in lanes side by side.
constexpr int LoadLanes = 4;

struct TLoadTally {
    int Torn = 0, BeyondWindow = 0, Refused = 0, GameSeen = 0;
    double LongestPauseUs = 0;

    void Add(const TLoadTally& o)
    {
        Torn += o.Torn;
        BeyondWindow += o.BeyondWindow;
        Refused += o.Refused;
        GameSeen += o.GameSeen;
        LongestPauseUs = std::max(LongestPauseUs, o.LongestPauseUs);
    }
};

// trials loads of save while game writes it at a random moment of each. A half-written save
// loaded while the game held still longer than the load's settle window half way is counted
// apart: no reader that takes no lock can tell that game from one whose write is done.
TLoadTally RunLoads(const std::string& save, const std::vector<uint8_t>& base, TGame& game,
                    uint32_t chunk, double loadUs, int trials, uint32_t seed)
{
    std::mt19937 random(seed);
    TLoadTally tally;
    const uint64_t before = DigestOf(base.data(), base.size());
    for (int trial = 0; trial < trials; ++trial) {
        const TOrder order{
            static_cast<uint32_t>(std::uniform_real_distribution<double>(0, 2 * loadUs)(random)),
            chunk, 1, 0};
        PutInPlace(save, base);
        const std::vector<uint8_t> after = TGame::State(base, order);
        TZubFileDump dump(nullptr);
        dump.FileName = save;
        game.Order(order);
        const bool loaded = dump.Load();
        const double pauseUs = game.WaitDone();
        tally.LongestPauseUs = std::max(tally.LongestPauseUs, pauseUs);
        if (!loaded) {
            ++tally.Refused;
            continue;
        }
        const uint64_t got = dump.Stamp.Digest;
        if (got == DigestOf(after.data(), after.size()))
            ++tally.GameSeen;
        else if (got != before)
            ++(pauseUs > ReadSettleMs * 1000.0 ? tally.BeyondWindow : tally.Torn);
    }
    return tally;
}

} // namespace

TEST(GameWrites, AGameRewritingTheSaveDuringTheLoadNeverHandsOnAHalfWrittenSave)
{
    testfiles::TTempDir dir;
    const std::vector<uint8_t> base = savefixture::MakeSave();
    std::vector<std::string> saves;
    std::vector<std::unique_ptr<TGame>> games;
    for (int lane = 0; lane < LoadLanes; ++lane) {
        saves.push_back(dir / ("User" + std::to_string(lane + 1) + ".qf"));
        games.push_back(std::make_unique<TGame>(saves.back(), base));
    }
    // How long a load of a save that holds still takes here, so that the game's moments fall
    // across it.
    PutInPlace(saves[0], base);
    std::vector<double> loads;
    for (int i = 0; i < 20; ++i) {
        TZubFileDump dump(nullptr);
        dump.FileName = saves[0];
        const double start = NowUs();
        ASSERT_TRUE(dump.Load());
        loads.push_back(NowUs() - start);
    }
    const double loadUs = Median(loads);
    for (const uint32_t chunk : {0u, 4096u}) {
        SCOPED_TRACE(chunk ? "4 KiB at a time" : "one write");
        std::vector<TLoadTally> lanes(LoadLanes);
        std::vector<std::thread> threads;
        for (int lane = 0; lane < LoadLanes; ++lane)
            threads.emplace_back([&, lane] {
                lanes[static_cast<size_t>(lane)] = RunLoads(
                    saves[static_cast<size_t>(lane)], base, *games[static_cast<size_t>(lane)],
                    chunk, loadUs, LoadTrials / LoadLanes, 20261220u + static_cast<uint32_t>(lane));
            });
        for (std::thread& t : threads)
            t.join();
        TLoadTally tally;
        for (const TLoadTally& lane : lanes)
            tally.Add(lane);
        std::printf("load (%s, %.0f us): %d trials, %d torn, %d torn beyond the %d ms window, "
                    "%d refused, %d with the game's write; the game's longest pause %.1f ms\n",
                    chunk ? "4 KiB chunks" : "one write", loadUs, LoadTrials, tally.Torn,
                    tally.BeyondWindow, ReadSettleMs, tally.Refused, tally.GameSeen,
                    tally.LongestPauseUs / 1000);
        EXPECT_EQ(tally.Torn, 0) << "half-written saves loaded";
        EXPECT_EQ(tally.Refused, 0) << "a game that writes once is waited for";
    }
}

namespace {

// What became of the game's writes against ours. A game write in no file and no version is lost,
// unless the game paused longer than the road's after-replace check waits: that check (made
// ReadRetryPauseMs after the replace, and two reads that far apart must agree) cannot see a game
// that holds still longer than that and then writes on into the old file, which no name leads to
// any more. Such a loss is counted apart, as
// beyond the settle window, and printed; a loss within it is the road's fault.
struct TTally {
    int InFile = 0, Kept = 0, Noticed = 0, Guarded = 0, NotTold = 0, Lost = 0, BeyondWindow = 0,
        Torn = 0;
    double LongestPauseUs = 0; // the game's longest pause in any trial

    // now: the save after both writes; inHistory: the game's state is among the newest versions;
    // pauseUs: the game's longest pause; asked: the guard asked before our write.
    void Count(const std::vector<uint8_t>& now, const std::vector<uint8_t>& theirs,
               const std::vector<uint8_t>& ours, TSaveResult result, bool inHistory,
               const AnsiString& notice, bool asked, double pauseUs)
    {
        LongestPauseUs = std::max(LongestPauseUs, pauseUs);
        if (now == theirs) {
            ++InFile;
            return;
        }
        if (result == TSaveResult::Written && now != ours)
            ++Torn;
        if (inHistory) {
            ++Kept;
            ++(!notice.empty() ? Noticed : asked ? Guarded : NotTold);
        } else {
            ++(pauseUs > ReadRetryPauseMs * 1000.0 ? BeyondWindow : Lost);
        }
    }
};

// Our writes against the game's: the save loaded and changed, then written on the road with the
// game's order (if any) given at the start.
class TOurWrites {
public:
    TOurWrites() : Game(Save, Base)
    {
        FBackup.OrgFileName = Save;
        FSteps.BackUp = &FBackup;
        FSteps.OverwriteChanged = [this] { return FAsked = true; };
        FSteps.KeepInHistory = [this](const TFd& fd) {
            return HistoryKeepOf(AddHistoryVersion(Save, &fd));
        };
    }

    // The save as the game left it, loaded and changed with tag: ours.
    void Load(uint32_t tag)
    {
        PutInPlace(Save, Base);
        FDump.FileName = Save;
        if (!FDump.Load())
            throw std::runtime_error("cannot load");
        FDump.WriteWord(static_cast<uint16_t>(tag), 100);
        Ours = Base;
        Ours[100] = static_cast<uint8_t>(tag);
        Ours[101] = static_cast<uint8_t>(tag >> 8);
    }

    // Our write, after the game's order when given; us is how long it took.
    TSaveResult Write(const TOrder* order, double& us)
    {
        FAsked = false;
        if (order)
            Game.Order(*order);
        const double start = NowUs();
        TSaveRoad road;
        const TSaveResult result = road.Save(FDump, FSteps);
        us = NowUs() - start;
        Notice = road.Notice;
        return result;
    }

    // Counts what became of the game's write of order, once it is done.
    void Count(TTally& tally, const TOrder& order, TSaveResult result)
    {
        const double pauseUs = Game.WaitDone();
        const std::vector<uint8_t> theirs = TGame::State(Base, order);
        std::vector<THistoryVersion> versions;
        ListVersions(Save, versions);
        bool inHistory = false;
        for (size_t i = 0; i < versions.size() && i < 3 && !inHistory; ++i)
            inHistory = testfiles::ReadBytes(versions[i].Path) == theirs;
        tally.Count(testfiles::ReadBytes(Save), theirs, Ours, result, inHistory, Notice, FAsked,
                    pauseUs);
    }

    testfiles::TTempDir Dir;
    const std::string Save = Dir / "User1.qf";
    const std::vector<uint8_t> Base = savefixture::MakeSave();
    TGame Game;
    std::vector<uint8_t> Ours;
    AnsiString Notice;

private:
    TZubFileDump FDump{nullptr};
    TZubBackUpFile FBackup{nullptr};
    TSaveSteps FSteps;
    bool FAsked = false;
};

} // namespace

TEST(GameWrites, AGameRewritingTheSaveDuringOurWriteIsNeverLostUntold)
{
    TOurWrites writes;
    std::mt19937 random(20261221);
    // Roads without the game, to measure their stretch.
    std::vector<double> stretches;
    for (uint32_t i = 0; i < 10; ++i) {
        double us;
        writes.Load(i);
        ASSERT_EQ(writes.Write(nullptr, us), TSaveResult::Written);
        stretches.push_back(us);
    }
    const double roadUs = Median(stretches);
    uint32_t tag = 1000;
    for (const uint32_t chunk : {0u, 4096u}) {
        SCOPED_TRACE(chunk ? "4 KiB at a time" : "one write");
        TTally tally;
        std::vector<double> stretch;
        for (int trial = 0; trial < WriteTrials(); ++trial, ++tag) {
            const TOrder order{
                static_cast<uint32_t>(std::uniform_real_distribution<double>(0, roadUs)(random)),
                chunk, 1, tag};
            double us;
            writes.Load(tag);
            const TSaveResult result = writes.Write(&order, us);
            writes.Count(tally, order, result);
            stretch.push_back(us);
        }
        std::printf(
            "write (%s, road %.0f us median): %d trials, %d game writes left in the file, %d kept as a "
            "version (%d told after the write, %d asked at the guard), %d lost, %d untold, %d torn, "
            "%d beyond the settle window (the game's longest pause %.1f ms; the window %d ms)\n",
            chunk ? "4 KiB chunks" : "one write", Median(stretch), WriteTrials(), tally.InFile,
            tally.Kept, tally.Noticed, tally.Guarded, tally.Lost, tally.NotTold, tally.Torn,
            tally.BeyondWindow, tally.LongestPauseUs / 1000, ReadRetryPauseMs);
        EXPECT_EQ(tally.Lost, 0) << "game writes in no file and no version";
        EXPECT_EQ(tally.NotTold, 0) << "game writes kept without a word";
        EXPECT_EQ(tally.Torn, 0) << "writes that left neither their bytes nor the game's";
    }
}

// A game that writes its first chunk, then holds still for far longer than the settle window
// while our whole write runs, then writes the rest into the file our write replaced: that write
// is lost, and the tally counts it beyond the window, not as the road's loss. Counted with a
// pause within the window, the same end is a loss.
TEST(GameWrites, AGamePausingPastTheSettleWindowIsCountedApartFromALoss)
{
    TOurWrites writes;
    constexpr uint32_t PauseUs = 1500000;
    const TOrder order{0, 4096, 1, 77, PauseUs};
    writes.Load(order.Tag);
    writes.Game.Order(order);
    // The first chunk, which holds the tag, is in the save before our write begins.
    const std::vector<uint8_t> theirs = TGame::State(writes.Base, order);
    for (int waited = 0;; ++waited) {
        const std::vector<uint8_t> now = testfiles::ReadBytes(writes.Save);
        if (std::equal(now.begin(), now.begin() + order.Chunk, theirs.begin()))
            break;
        ASSERT_LT(waited, 5000) << "the game never wrote";
        usleep(1000);
    }
    const double start = NowUs();
    double us;
    const TSaveResult result = writes.Write(nullptr, us);
    ASSERT_LT(NowUs() - start, PauseUs) << "our write outlasted the game's pause";
    EXPECT_EQ(result, TSaveResult::Written);

    TTally tally;
    writes.Count(tally, order, result);
    std::printf("a game pausing %.1f ms: %d lost, %d beyond the settle window (paused %.1f ms)\n",
                PauseUs / 1000.0, tally.Lost, tally.BeyondWindow, tally.LongestPauseUs / 1000);
    EXPECT_EQ(tally.BeyondWindow, 1);
    EXPECT_EQ(tally.Lost, 0);
    EXPECT_GE(tally.LongestPauseUs, PauseUs);

    TTally within;
    within.Count(writes.Ours, theirs, writes.Ours, result, false, "", false,
                 ReadRetryPauseMs * 1000.0);
    EXPECT_EQ(within.Lost, 1);
    EXPECT_EQ(within.BeyondWindow, 0);
}
