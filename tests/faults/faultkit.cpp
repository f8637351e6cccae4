/*
 * Runs the program under test as a child process and compares the folder it leaves behind with the
 * expected one. RoadArgs builds the command line, TRoad starts it with pipes on its input and
 * output, and the printed lines, exit status and signal end up in a TRoadResult. A paused child
 * needs WaitLoaded, then Resume, then Wait, because Wait closes the child's input. Snapshot turns
 * a folder into a tree of entries, and Diff reports how it departs from a tree built with File,
 * Folder and Link. The remaining functions supply expected messages and save contents, and tell
 * whether the machine allows an unprivileged user or a private tmpfs.
 */
#include "faultkit.h"

#include "savefixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace faultkit {
namespace {

// Must match the line that the child prints in PauseIfAsked, or WaitLoaded reads on to the end of
// the output.
constexpr char LoadedMarker[] = "loaded";
constexpr char SetPriv[] = "/usr/bin/setpriv";
// The same number is spelled out in the setpriv arguments below; change them together.
constexpr uid_t Nobody = 65534;
// 16 MiB, or 16777216 bytes: a file up to this size is kept whole in a snapshot, a larger one only
// as a digest.
constexpr uint64_t LargeFile = 16u << 20;
// Counted from the construction of a TRoad and covering its whole run, pauses included, not each
// line separately.
constexpr long long RoadTimeLimitMs = 60000;

// The steady clock keeps the deadline unaffected by changes to the system time.
long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// FNV-1a over the file, read in pieces: large files are compared without holding them.
uint64_t DigestOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    uint64_t h = 1469598103934665603ull;
    std::vector<char> chunk(1 << 20);
    // The last piece is usually short, which makes read() fail although bytes arrived; gcount()
    // keeps that tail in the digest. A file of 2.5 MiB goes through as 1, 1 and 0.5 MiB, and the
    // next read of 0 bytes ends the loop.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            h = (h ^ static_cast<uint8_t>(chunk[static_cast<size_t>(i)])) * 1099511628211ull;
    }
    return h;
}

bool IsRoot() { return geteuid() == 0; }

// Where two byte strings first differ, for a message that says more than "differs".
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Stops at the end of the shorter string when one is a prefix of the other: {1,2,3} against
    // {1,2} gives byte 2.
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    std::ostringstream s;
    s << a.size() << " bytes expected, " << b.size() << " found, first difference at byte " << i;
    return s.str();
}

std::string Describe(const TEntry& e)
{
    switch (e.Kind) {
    case 'f':
        return "a file of " + std::to_string(e.Size) + " bytes";
    case 'd':
        return "a folder";
    case 'l':
        return "a symlink to " + e.Target;
    default:
        return "a special file";
    }
}

int RunShell(const std::string& command)
{
    const int status = std::system(command.c_str());
    // -1 stands for a shell that could not be started or was ended by a signal, so it never equals
    // a real exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

const std::string WrittenText = "データを書き換えました。";
const std::string WriteErrorText = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
const std::string OutOfMemoryText = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";

const std::string BackUpErrorText = "バックアップ処理でエラーが発生しました。";
const std::string NoBackUpQuestion =
    "バックアップを作れませんでした。バックアップなしで書き込みますか？";
const std::string VersionOnlyQuestion =
    "バックアップを作れませんでした。書き込む前のファイルは履歴に残してあります。"
    "履歴を頼りに、このファイルをその場で書き換えますか？";

// Only the beginning of the message: the reason that follows the colon varies, so compare it as a
// prefix.
std::string UnsafeTextStart(const std::string& path)
{
    return "ファイル " + path + " は安全に書き込めません（バックアップも履歴も作れません: ";
}
std::string TornText(const std::string& path, const std::string& backup)
{
    return "ファイル " + path +
           " の書き込みが途中で失敗し、ファイルが壊れています。書き込む前の状態は " + backup +
           " と履歴に残っています（qfsave restore " + path + " --yes で " + backup +
           " から、qfsave restore " + path + " --from 1 --yes で履歴から戻せます）。";
}

std::string OpenText(const std::string& path) { return "ﾌｧｲﾙ " + path + " は開けません"; }
std::string ChangedText(const std::string& path)
{
    return "ファイル " + path +
           " は読み込んだ後に変更されています（ゲームなどほかのプログラムが書き込んだ可能性があります）。上書きしますか？";
}
std::string BusyText(const std::string& path)
{
    return "ファイル " + path +
           " はほかのプログラムが書き込み中です。しばらくしてからもう一度書き込んでください。";
}
std::string CreateText(const std::string& path) { return "ﾌｧｲﾙ " + path + " を作成できません"; }

std::vector<std::string> RoadArgs(const std::string& save, const std::vector<std::string>& extra)
{
    std::vector<std::string> argv = {ROADCHILD,
                                     "country",
                                     save,
                                     "--record",
                                     std::to_string(RoadRecord),
                                     "--set",
                                     "Money=" + std::to_string(RoadMoney)};
    // Extra options come last and the child parses from left to right, so a repeated --record or
    // --set here replaces the one above.
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::vector<uint8_t> OldSave() { return savefixture::MakeSave(); }

std::vector<uint8_t> NewSave()
{
    auto save = OldSave();
    const size_t money = static_cast<size_t>(CountryTable.RecordBase(RoadRecord) +
                                             CountryTable.FindField("Money")->Offset);
    // Money is stored in two bytes, low byte first: 1000 (0x03E8) would become E8 03. RoadMoney
    // has to fit in 16 bits.
    save[money] = RoadMoney & 0xFF;
    save[money + 1] = RoadMoney >> 8;
    return save;
}

std::vector<uint8_t> EarlierBackup()
{
    auto save = OldSave();
    // Flipping every bit of the first and last bytes makes this differ from the old save whatever
    // they hold, at the same size, so a backup left in place can be told from a newly made one.
    save.front() ^= 0xFF;
    save.back() ^= 0xFF;
    return save;
}

TTree Snapshot(const std::string& root)
{
    TTree tree;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const std::string name = p.lexically_relative(root).string();
        TEntry e;
        // The status of the link itself, not of its target: a symlink is recorded with its target
        // text, even a dangling one, and is not followed.
        const fs::file_status st = it->symlink_status();
        if (fs::is_symlink(st)) {
            e.Kind = 'l';
            e.Target = fs::read_symlink(p).string();
        } else if (fs::is_directory(st)) {
            e.Kind = 'd';
        } else if (fs::is_regular_file(st)) {
            e.Size = fs::file_size(p);
            if (e.Size <= LargeFile)
                e.Bytes = testfiles::ReadBytes(p.string());
            else
                e.Digest = DigestOf(p.string());
        } else {
            e.Kind = 'o';
        }
        tree[name] = e;
    }
    return tree;
}

// Fills in no digest, so it describes files of up to LargeFile bytes, which Snapshot also keeps by
// content.
TEntry File(const std::vector<uint8_t>& bytes)
{
    TEntry e;
    e.Bytes = bytes;
    e.Size = bytes.size();
    return e;
}

TEntry Folder()
{
    TEntry e;
    e.Kind = 'd';
    return e;
}

TEntry Link(const std::string& target)
{
    TEntry e;
    e.Kind = 'l';
    e.Target = target;
    return e;
}

// An empty result means that the trees are equal. Each name gets at most one line, with kind and
// target checked before size and digest, and content last.
std::string Diff(const TTree& expected, const TTree& actual)
{
    std::string out;
    for (const auto& [name, e] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            out += name + ": missing, expected " + Describe(e) + "\n";
            continue;
        }
        const TEntry& a = found->second;
        if (a.Kind != e.Kind || a.Target != e.Target)
            out += name + ": " + Describe(a) + ", expected " + Describe(e) + "\n";
        else if (a.Size != e.Size || a.Digest != e.Digest)
            out += name + ": " + Describe(a) + " (digest " + std::to_string(a.Digest) +
                   "), expected " + Describe(e) + " (digest " + std::to_string(e.Digest) + ")\n";
        else if (a.Bytes != e.Bytes)
            out += name + ": content differs, " + FirstDifference(e.Bytes, a.Bytes) + "\n";
    }
    // The first loop walks only the expected names; this one finds what the child left over, such
    // as a temporary file.
    for (const auto& [name, a] : actual)
        if (!expected.count(name))
            out += name + ": unexpected " + Describe(a) + "\n";
    return out;
}

// An empty data path selects the object's own temporary folder. argv is taken by value because the
// unprivileged branch rewrites it.
TRoad::TRoad(const testfiles::TTempDir& dir, std::vector<std::string> argv, bool unprivileged,
             const std::string& data)
    : FDataPath(data.empty() ? FData.Path() : data), FDeadline(NowMs() + RoadTimeLimitMs)
{
    // The program is copied into the test's folder so that the other user need not have access to
    // the build folder. Without root the child keeps the current user and runs the copy directly.
    if (unprivileged) {
        const std::string program = dir / fs::path(argv[0]).filename().string();
        fs::copy_file(argv[0], program, fs::copy_options::overwrite_existing);
        chmod(program.c_str(), 0755);
        argv[0] = program;
        if (IsRoot())
            argv.insert(argv.begin(),
                        {SetPriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
        if (IsRoot() && chown(FDataPath.c_str(), Nobody, Nobody) != 0)
            throw std::runtime_error("cannot give the data folder to nobody");
    }
    int in[2], out[2];
    // With O_CLOEXEC the pipe ends vanish at exec, while the dup2 copies on stdin and stdout stay
    // open. An inherited write end, in this child or another one, would keep the reader from ever
    // seeing the end of the stream.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid < 0)
        throw std::runtime_error("fork failed");
    if (FPid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Set after the fork, so the test process keeps its own environment.
        setenv("XDG_DATA_HOME", FDataPath.c_str(), 1);
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; 127 is the shell's status for a command not found.
        _exit(127);
    }
    // The parent must drop the child's ends: while it held out[1], reading FOut would never reach
    // the end of the output.
    close(in[0]);
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
}

TRoad::~TRoad()
{
    // Wait sets FPid to -1 after reaping, so only a child not yet waited for is killed here, never
    // a process that has since received the same number.
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
    if (FIn >= 0)
        close(FIn);
    if (FOut >= 0)
        close(FOut);
}

// Gives the next line without its newline, from the buffer first and then from the pipe. An empty
// line still returns true; false means the end of the output or the time limit.
bool TRoad::ReadLine(std::string& line)
{
    for (;;) {
        const size_t nl = FBuffer.find('\n');
        if (nl != std::string::npos) {
            line = FBuffer.substr(0, nl);
            FBuffer.erase(0, nl + 1);
            return true;
        }
        pollfd p{FOut, POLLIN, 0};
        // Clamped at 0 because poll treats a negative timeout as waiting forever.
        const int ready = poll(&p, 1, static_cast<int>(std::max(0LL, FDeadline - NowMs())));
        if (ready < 0 && errno == EINTR)
            continue;
        // Past the deadline the child is killed and an unfinished line is kept in the result,
        // where it may show how far the child got.
        if (ready == 0) {
            FResult.TimedOut = true;
            kill(FPid, SIGKILL);
            if (!FBuffer.empty())
                FResult.Lines.push_back(FBuffer);
            FBuffer.clear();
            return false;
        }
        char chunk[4096];
        const ssize_t n = read(FOut, chunk, sizeof chunk);
        // Text without a final newline counts as one last line; the next call finds the buffer
        // empty and returns false.
        if (n <= 0) {
            line = FBuffer;
            FBuffer.clear();
            return !line.empty();
        }
        FBuffer.append(chunk, static_cast<size_t>(n));
    }
}

// Lines printed before the marker are kept for the result, and the marker itself is dropped. False
// means that the child ended or ran out of time before it paused.
bool TRoad::WaitLoaded()
{
    std::string line;
    while (ReadLine(line)) {
        if (line == LoadedMarker)
            return true;
        FResult.Lines.push_back(line);
    }
    return false;
}

void TRoad::Resume()
{
    if (write(FIn, "\n", 1) != 1)
        throw std::runtime_error("cannot resume the road");
}

TRoadResult TRoad::Wait()
{
    // Closing the input first lets a child still paused see the end of stdin instead of waiting
    // until the time limit.
    close(FIn);
    FIn = -1;
    std::string line;
    // The output is drained before waitpid: a child blocked on a full pipe could not exit.
    while (ReadLine(line))
        FResult.Lines.push_back(line);
    int status = 0;
    waitpid(FPid, &status, 0);
    FPid = -1;
    if (WIFEXITED(status))
        FResult.ExitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        FResult.Signal = WTERMSIG(status);
    return FResult;
}

TRoadResult RunRoad(const testfiles::TTempDir& dir, const std::vector<std::string>& argv,
                    bool unprivileged, const std::string& data)
{
    TRoad road(dir, argv, unprivileged, data);
    return road.Wait();
}

// execv does not search PATH, so argv[0] must be a path to the program. The caller owns the
// returned pid and has to reap it, for instance with WaitFor.
pid_t StartQuiet(const std::vector<std::string>& argv)
{
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // A negative result is the signal that ended the process: SIGKILL, number 9, gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Returns an empty string when such a child can be run, otherwise the reason why not. Without root
// no switch is needed.
std::string WhyNoUnprivilegedUser()
{
    if (!IsRoot())
        return "";
    if (access(SetPriv, X_OK) != 0)
        return std::string(SetPriv) + " is missing";
    // Tries the switch for real, since setpriv can be installed and still be refused, as in a
    // restricted container.
    if (RunShell(std::string(SetPriv) + " --reuid=65534 --regid=65534 --clear-groups true") != 0)
        return "setpriv cannot switch to the user nobody";
    return "";
}

std::string WhyNoPrivateTmpfs()
{
    // The mount lives in a namespace that ends with the unshare command, so rmdir finds a plain
    // empty folder afterwards. r carries the status of the mount past the cleanup.
    if (RunShell("d=$(mktemp -d) && { unshare -rm mount -t tmpfs -o size=4096 tmpfs \"$d\"; r=$?; "
                 "rmdir \"$d\"; exit $r; } >/dev/null 2>&1") != 0)
        return "unshare -rm with a tmpfs mount is refused here (no user namespaces?)";
    return "";
}

// The user that an unprivileged TRoad child runs as, so expected ownership holds with and without
// root.
uid_t ChildUid() { return IsRoot() ? Nobody : geteuid(); }
gid_t ChildGid() { return IsRoot() ? Nobody : getegid(); }

void GiveToChild(const std::string& path, mode_t mode)
{
    // The owner is changed before the mode, because a change of owner can clear the set-user-ID
    // and set-group-ID bits.
    if (IsRoot() && lchown(path.c_str(), Nobody, Nobody) != 0)
        throw std::runtime_error("cannot give " + path + " to nobody");
    if (chmod(path.c_str(), mode) != 0)
        throw std::runtime_error("cannot chmod " + path);
}

} // namespace faultkit
