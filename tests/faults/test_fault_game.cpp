// The game takes no lock: it rewrites its save in place whenever it likes. A "game" process
// does so at random moments of our load and of our write (one write of the whole file, or 4 KiB
// at a time), a thousand times each: no half-written save is ever loaded or left by our write,
// and no write of the game's is lost without a version in the history and a word to the player.
// A load takes well under a millisecond, so its 1000 trials of each kind run in the suite; a write
// takes tens of milliseconds of fsyncs, so the suite runs 100 of each and scripts/game-stress the
// thousand (QF_GAME_TRIALS). The figures go to the output.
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
#include <random>
#include <stdexcept>
#include <string>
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
    uint32_t Chunk; // 0: one write
    uint8_t Add;    // the game's state: every byte of the base plus this
    uint32_t Tag;   // and the first four bytes this, so that every state is its own
};

// The game: a process of its own, given orders through a pipe, answering each once its bytes
// are made (its delay starts then) and again when its write is done. It opens the save when it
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
            close(orders[1]);
            close(done[0]);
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
    void WaitDone() { Expect('d'); }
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
            const int fd = open(path.c_str(), O_WRONLY);
            const size_t chunk = order.Chunk ? order.Chunk : bytes.size();
            for (size_t at = 0; fd >= 0 && at < bytes.size(); at += chunk)
                if (pwrite(fd, bytes.data() + at, std::min(chunk, bytes.size() - at),
                           static_cast<off_t>(at)) < 0)
                    break;
            if (fd >= 0)
                close(fd);
            if (write(done, "d", 1) != 1)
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

TEST(GameWrites, AGameRewritingTheSaveDuringTheLoadNeverHandsOnAHalfWrittenSave)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    const std::vector<uint8_t> base = savefixture::MakeSave();
    TGame game(save, base);
    std::mt19937 random(20261220);
    // How long a load takes here, so that the game's moments fall across it.
    PutInPlace(save, base);
    std::vector<double> loads;
    for (int i = 0; i < 20; ++i) {
        TZubFileDump dump(nullptr);
        dump.FileName = save;
        const double start = NowUs();
        ASSERT_TRUE(dump.Load());
        loads.push_back(NowUs() - start);
    }
    const double loadUs = Median(loads);
    for (const uint32_t chunk : {0u, 4096u}) {
        SCOPED_TRACE(chunk ? "4 KiB at a time" : "one write");
        int torn = 0, refused = 0, gameSeen = 0;
        for (int trial = 0; trial < LoadTrials; ++trial) {
            const TOrder order{static_cast<uint32_t>(
                                   std::uniform_real_distribution<double>(0, 2 * loadUs)(random)),
                               chunk, 1, 0};
            PutInPlace(save, base);
            const uint64_t before = DigestOf(base.data(), base.size());
            const std::vector<uint8_t> after = TGame::State(base, order);
            TZubFileDump dump(nullptr);
            dump.FileName = save;
            game.Order(order);
            const bool loaded = dump.Load();
            game.WaitDone();
            if (!loaded) {
                ++refused;
                continue;
            }
            const uint64_t got = dump.Stamp.Digest;
            if (got == DigestOf(after.data(), after.size()))
                ++gameSeen;
            else if (got != before)
                ++torn;
        }
        std::printf(
            "load (%s, %.0f us): %d trials, %d torn, %d refused, %d with the game's write\n",
            chunk ? "4 KiB chunks" : "one write", loadUs, LoadTrials, torn, refused, gameSeen);
        EXPECT_EQ(torn, 0) << "half-written saves loaded";
        EXPECT_EQ(refused, 0) << "a game that writes once is waited for";
    }
}

TEST(GameWrites, AGameRewritingTheSaveDuringOurWriteIsNeverLostUntold)
{
    testfiles::TTempDir dir;
    const std::string save = dir / "User1.qf";
    const std::vector<uint8_t> base = savefixture::MakeSave();
    TGame game(save, base);
    std::mt19937 random(20261221);
    TZubBackUpFile backup(nullptr);
    backup.OrgFileName = save;
    bool asked = false;
    TSaveSteps steps;
    steps.BackUp = &backup;
    steps.OverwriteChanged = [&] { return asked = true; };
    steps.KeepInHistory = [&](const TFd& fd) {
        return HistoryKeepOf(AddHistoryVersion(save, &fd));
    };
    // One road without the game, to measure its stretch.
    // The save loaded and changed, then written with the game's order (if any) given at the start.
    const auto road = [&](uint32_t tag, std::vector<uint8_t>& ours, double& us,
                          const TOrder* order) {
        PutInPlace(save, base);
        TZubFileDump dump(nullptr);
        dump.FileName = save;
        if (!dump.Load())
            throw std::runtime_error("cannot load");
        dump.WriteWord(static_cast<uint16_t>(tag), 100);
        ours = base;
        ours[100] = static_cast<uint8_t>(tag);
        ours[101] = static_cast<uint8_t>(tag >> 8);
        asked = false;
        if (order)
            game.Order(*order);
        const double start = NowUs();
        TSaveRoad r;
        const TSaveResult result = r.Save(dump, steps);
        us = NowUs() - start;
        return std::make_pair(result, r.Notice);
    };
    std::vector<double> stretches;
    for (int i = 0; i < 10; ++i) {
        std::vector<uint8_t> ours;
        double us;
        ASSERT_EQ(road(static_cast<uint32_t>(i), ours, us, nullptr).first, TSaveResult::Written);
        stretches.push_back(us);
    }
    const double roadUs = Median(stretches);
    uint32_t tag = 1000;
    for (const uint32_t chunk : {0u, 4096u}) {
        SCOPED_TRACE(chunk ? "4 KiB at a time" : "one write");
        int lost = 0, torn = 0, notTold = 0, kept = 0, inFile = 0, noticed = 0, guarded = 0;
        std::vector<double> stretch;
        for (int trial = 0; trial < WriteTrials(); ++trial, ++tag) {
            const TOrder order{
                static_cast<uint32_t>(std::uniform_real_distribution<double>(0, roadUs)(random)),
                chunk, 1, tag};
            const std::vector<uint8_t> theirs = TGame::State(base, order);
            std::vector<uint8_t> ours;
            double us;
            const auto [result, notice] = road(tag, ours, us, &order);
            game.WaitDone();
            stretch.push_back(us);
            const std::vector<uint8_t> now = testfiles::ReadBytes(save);
            if (now == theirs) {
                ++inFile;
                continue;
            }
            if (result == TSaveResult::Written && now != ours)
                ++torn;
            std::vector<THistoryVersion> versions;
            ListVersions(save, versions);
            bool inHistory = false;
            for (size_t i = 0; i < versions.size() && i < 3 && !inHistory; ++i)
                inHistory = testfiles::ReadBytes(versions[i].Path) == theirs;
            if (!inHistory) {
                ++lost;
                continue;
            }
            ++kept;
            if (!notice.empty())
                ++noticed;
            else if (asked)
                ++guarded;
            else
                ++notTold;
        }
        std::printf(
            "write (%s, road %.0f us median): %d trials, %d game writes left in the file, %d kept as a "
            "version (%d told after the write, %d asked at the guard), %d lost, %d untold, %d torn\n",
            chunk ? "4 KiB chunks" : "one write", Median(stretch), WriteTrials(), inFile, kept,
            noticed, guarded, lost, notTold, torn);
        EXPECT_EQ(lost, 0) << "game writes in no file and no version";
        EXPECT_EQ(notTold, 0) << "game writes kept without a word";
        EXPECT_EQ(torn, 0) << "writes that left neither their bytes nor the game's";
    }
}
