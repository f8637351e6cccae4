// Helpers of the fault tests: a picture of a whole folder tree to prove that a failed or killed
// write changed nothing but the save and its backup, and the editor's road (roadchild) run in a
// process of its own: as the unprivileged user, in a private mount namespace, under a limit, or
// paused after its load so that the test can pull the floor from under it.
#pragma once

#include "testfiles.h"

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace faultkit {

// The messages a person sees at the end of the road.
extern const std::string WrittenText;      // the write succeeded
extern const std::string WriteErrorText;   // not every byte could be written
extern const std::string OutOfMemoryText;  // the image could not be allocated
extern const std::string BackUpErrorText;  // the backup copy failed
extern const std::string NoBackUpQuestion; // asked after it: write without a backup?
// Asked in its place where the folder takes no new file but the history holds the save.
extern const std::string VersionOnlyQuestion;
// The start of the refusal where neither a backup nor a version can be made.
std::string UnsafeTextStart(const std::string& path);
// A rewrite in place that failed part-way, with the .BAK and the history holding the file.
std::string TornText(const std::string& path, const std::string& backup);
std::string OpenText(const std::string& path);
std::string CreateText(const std::string& path);
// Asked when the save on disk is not the one loaded.
std::string ChangedText(const std::string& path);
// Shown when another writer kept the save locked.
std::string BusyText(const std::string& path);

// The road every case takes unless it says otherwise: country 7 shown, its money typed as 12345,
// written. OldSave is the fixture as it lies on disk, NewSave the same after that write, and
// EarlierBackup a backup of some earlier state, unlike both.
constexpr int32_t RoadRecord = 7;
constexpr int32_t RoadMoney = 12345;
std::vector<std::string> RoadArgs(const std::string& save,
                                  const std::vector<std::string>& extra = {});
std::vector<uint8_t> OldSave();
std::vector<uint8_t> NewSave();
std::vector<uint8_t> EarlierBackup();

// One name in a folder tree as a test cares about it.
struct TEntry {
    char Kind = 'f';            // 'f' file, 'd' folder, 'l' symlink, 'o' anything else
    std::vector<uint8_t> Bytes; // a file's content, when it is small enough to hold
    uint64_t Size = 0;          // a file's size
    uint64_t Digest = 0;        // a digest of a file's content, for large files
    std::string Target;         // a symlink's target
};

// Every name below root (hidden ones included), by its path relative to root.
using TTree = std::map<std::string, TEntry>;

TTree Snapshot(const std::string& root);
TEntry File(const std::vector<uint8_t>& bytes);
TEntry Folder();
TEntry Link(const std::string& target);
// "" when the trees are equal; otherwise one line per name that differs, saying how.
std::string Diff(const TTree& expected, const TTree& actual);

// The lines the editor's road printed (the messages a person would see), and how it ended.
struct TRoadResult {
    int ExitCode = -1;     // -1 when it did not exit normally
    int Signal = 0;        // the signal that ended it, if any
    bool TimedOut = false; // it hung and was killed
    std::vector<std::string> Lines;
};

// A running roadchild. With --pause the child stops after its load and waits for Resume. A child
// that has not ended a minute after its start is killed, so that a hang fails instead of waiting.
class TRoad {
public:
    // argv[0] is the program; unprivileged runs it through setpriv as nobody when this is root
    // (after copying it into dir, so that nobody may execute it). data, when given, is the
    // child's XDG_DATA_HOME (the test's to prepare), so that children can share one history.
    TRoad(const testfiles::TTempDir& dir, std::vector<std::string> argv, bool unprivileged,
          const std::string& data = "");
    ~TRoad();
    TRoad(const TRoad&) = delete;
    TRoad& operator=(const TRoad&) = delete;

    // Waits until the child reports that it has loaded the file; false when it ended instead.
    bool WaitLoaded();
    void Resume();
    TRoadResult Wait();
    // The child's XDG_DATA_HOME.
    const std::string& DataFolder() const { return FDataPath; }

private:
    bool ReadLine(std::string& line);

    // The child's XDG_DATA_HOME, its own, so that the version history of its writes lies
    // outside the folder a test compares and is kept unless the test limits the child.
    testfiles::TTempDir FData;
    std::string FDataPath;
    pid_t FPid = -1;
    int FIn = -1;  // the child's stdin
    int FOut = -1; // the child's stdout
    std::string FBuffer;
    TRoadResult FResult;
    long long FDeadline; // CLOCK_MONOTONIC milliseconds
};

// Runs the road to its end without a pause.
TRoadResult RunRoad(const testfiles::TTempDir& dir, const std::vector<std::string>& argv,
                    bool unprivileged = false, const std::string& data = "");

// Starts argv[0] (a path) with its output thrown away, for programs raced against each other.
pid_t StartQuiet(const std::vector<std::string>& argv);
// Waits for a started program: its exit code, or minus the signal that ended it.
int WaitFor(pid_t pid);

// Why an unprivileged child cannot be run here, or "" when it can.
std::string WhyNoUnprivilegedUser();
// Why a private mount namespace with a tmpfs cannot be had here, or "" when it can.
std::string WhyNoPrivateTmpfs();

// The user that an unprivileged child runs as: nobody when this is root, else this user.
uid_t ChildUid();
gid_t ChildGid();
// Hands a path over to the child's user (when this is root) and sets its mode.
void GiveToChild(const std::string& path, mode_t mode);

} // namespace faultkit
