// The built qfsave as a shell runs it: exit code, stdout and stderr of each command line, and
// whether the save was written. Every case starts in a fresh folder holding the fixture save.
#include "savefixture.h"
#include "testfiles.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

struct TResult {
    // Stays -1 when the child did not exit by itself, for example when a signal ended it. No case
    // expects -1, so a crash always fails the comparison.
    int Code = -1;
    std::string Out;
    std::string Err;
};

struct TRunOptions {
    // When this is set, nothing is read back and Out stays empty.
    std::string Stdout;          // a file to take stdout instead of the captured one
    // Root is not held back by permission bits, so a case about denied access would succeed where
    // it should fail. When the tests already run as an ordinary user, the child simply keeps that
    // user.
    bool Unprivileged = false;   // as the user nobody when root, so that folder permissions hold
    // 0555 takes the right to write from the owner as well, which makes it impossible to create
    // the history inside.
    mode_t DataMode = 0755;      // of the data folder (XDG_DATA_HOME), which is the child's user's
    bool FolderWritable = false; // the saves' folder open to every user, the child too
};

// The bytes are taken over unchanged, so that the Japanese messages can be compared exactly.
std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = testfiles::ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs qfsave with args inside cwd, with a data folder of its own at data.
TResult RunQfsave(const std::string& cwd, const std::string& data,
                  const std::vector<std::string>& args, const TRunOptions& options = {})
{
    // Holds the captured output and, where needed, a copy of the program. It is separate from cwd
    // because the tests compare the listing of that folder before and after a run.
    testfiles::TTempDir capture;
    // A folder that already exists is no error here, which lets a test run several commands one
    // after the other on the same data folder.
    fs::create_directory(data);
    // The child will run as user 65534 and has to own its data folder, so that the mode set next
    // applies to it as the owner. Only root can give the folder away, and only root needs to.
    if (options.Unprivileged && geteuid() == 0 && chown(data.c_str(), 65534, 65534) != 0)
        throw std::runtime_error("cannot give the data folder to nobody");
    // Set on each call, so a folder used again gets the mode of the current run. The values of
    // fs::perms are the usual octal bits, which makes the cast of 0755 or 0555 exact.
    fs::permissions(data, static_cast<fs::perms>(options.DataMode));
    std::string program = QFSAVE;
    // The other user may have no way into the folder the program was built in, so the child gets a
    // copy with read and execute rights for everyone.
    if (options.Unprivileged) {
        program = capture / "qfsave";
        fs::copy_file(QFSAVE, program);
        fs::permissions(program, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    }
    const std::string out = options.Stdout.empty() ? capture / "out" : options.Stdout;
    // stderr is captured even when stdout goes elsewhere. The case of the full disk relies on
    // this: its message arrives here while its output is lost.
    const std::string err = capture / "err";
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // The child must leave this block through execv or _exit. If it returned or threw, a second
    // copy of the test program would carry on with the remaining tests. _exit also skips
    // destructors and the flushing of inherited buffers, so the child neither removes the parent's
    // folders nor prints its pending output twice.
    if (pid == 0) {
        // Both files are opened before the change of user. The child later writes through
        // descriptors it already has, so the other user needs no right to create files in the
        // capture folder.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // The working folder lets the cases use bare names such as User1.qf, which then appear
        // unchanged in the messages. XDG_DATA_HOME keeps the history of the run away from that of
        // the person running the tests. A failed step ends with 126, a code that no case expects.
        if (o < 0 || e < 0 || dup2(o, STDOUT_FILENO) < 0 || dup2(e, STDERR_FILENO) < 0 ||
            chdir(cwd.c_str()) != 0 || setenv("XDG_DATA_HOME", data.c_str(), 1) != 0)
            _exit(126);
        // The order is fixed: the groups have to go while the process is still root, because after
        // setuid it may no longer change them. Without setgroups the child would keep root's
        // additional groups and with them perhaps access it should not have.
        if (options.Unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        // By convention the first argument is the program itself, so the case's own arguments
        // start at the second place. execv wants pointers to non-const characters but does not
        // change them, which is why the cast below is acceptable; the strings outlive the call.
        std::vector<char*> argv = {program.data()};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv failed. 127 tells this apart from a failed preparation, which
        // gives 126.
        _exit(127);
    }
    int status = 0;
    // The output files are read only after the child has ended, when they are complete. There is
    // no time limit, so a command that blocks blocks the test as well.
    waitpid(pid, &status, 0);
    TResult result;
    // For a child ended by a signal there is no exit status to take, and Code keeps its -1.
    if (WIFEXITED(status))
        result.Code = WEXITSTATUS(status);
    // A device given as stdout must not be read back: /dev/full, used below, delivers zero bytes
    // without end.
    if (options.Stdout.empty())
        result.Out = ReadText(out);
    result.Err = ReadText(err);
    return result;
}

// Filled by position. A case that needs Options therefore spells out the three members before it,
// which explains the runs of "", false, false in the table.
struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    int Code;
    // May contain $DATA, which stands for the data folder of the run and is replaced before the
    // comparison.
    std::string Err;      // exact
    std::string Out = ""; // exact, or the start of it when OutIsPrefix
    // For help texts and dumps, whose beginning is enough to show that the right command ran in
    // the right format.
    bool OutIsPrefix = false;
    bool Written = false; // User1.qf changed
    TRunOptions Options = {};
};

// The common start of the messages about a wrong number of arguments; each case adds the usage
// line of its command. DumpUsage is built from it when the program starts, so this has to stay
// defined first.
const std::string Usage = "qfsave: 引数の数が正しくありません。使い方: ";
const std::string DumpUsage =
    Usage +
    "qfsave dump <セーブデータ> [--table countries|generals] [--format json|csv] [--fields <項目>,...] [--headers en|ja] [--bom]\n";
// 15428 is the size Short.qf is given in the test, the least that the generals need, and 505743 is
// what the countries need. Both are written out, so a change to either table's layout has to be
// repeated here.
const std::string ShortForCountries =
    "qfsave: ファイル Short.qf は短すぎます。国データには 505743 バイト以上が必要ですが、このファイルは 15428 バイトです。\n";
// Ends the output of a command whose values were refused, which also means exit code 1.
const std::string NothingWritten = "qfsave: ファイルは書き換えていません。\n";

// The exit codes form four groups: 0 for a command that ran, 1 for values or import content that
// were refused, 2 for a command line that makes no sense, and 3 for files that cannot be read or
// written or do not hold what the command needs.
TEST(QfSaveRun, ExitCodesAndMessages)
{
    // Each row is one command line. Most names refer to files made in the loop below, and a few
    // deliberately to files that do not exist, such as User9.qf. The last row is the only one that
    // changes User1.qf; all the others must leave the folder as they found it.
    const TCase cases[] = {
        // Help and usage errors: exit 2 with a one-line reason.
        {"help", {"--help"}, 0, "", "使い方: qfsave <コマンド> [引数...]\n", true},
        {"command help", {"set", "User1.qf", "--help"}, 0, "", "使い方: qfsave set ", true},
        {"no command", {}, 2, "qfsave: コマンドを指定してください（qfsave --help）\n"},
        {"unknown command", {"frob"}, 2, "qfsave: 不明なコマンドです: frob（qfsave --help）\n"},
        {"dump without a save", {"dump"}, 2, DumpUsage},
        {"dump of two saves", {"dump", "User1.qf", "User1.qf"}, 2, DumpUsage},
        {"diff of one save",
         {"diff", "User1.qf"},
         2,
         Usage + "qfsave diff <古いセーブデータ> <新しいセーブデータ>\n"},
        {"unknown table",
         {"dump", "User1.qf", "--table", "towns"},
         2,
         "qfsave: 表は countries か generals です: towns\n"},
        {"unknown format",
         {"dump", "User1.qf", "--format=xml"},
         2,
         "qfsave: 形式は json か csv です: xml\n"},
        {"option without its value",
         {"dump", "User1.qf", "--table"},
         2,
         "qfsave: オプション --table には値が必要です\n"},
        {"option of another command",
         {"dump", "User1.qf", "--yes"},
         2,
         "qfsave: dump にオプション --yes はありません\n"},
        {"option twice",
         {"dump", "User1.qf", "--format", "csv", "--format=json"},
         2,
         "qfsave: オプション --format が二度指定されています\n"},
        {"flag with a value",
         {"restore", "User1.qf", "--yes=1"},
         2,
         "qfsave: オプション --yes は値を取りません\n"},
        {"a name like an option",
         {"dump", "--odd.qf"},
         2,
         "qfsave: dump にオプション --odd.qf はありません\n"},
        {"a name like a short option",
         {"dump", "-o.qf"},
         2,
         "qfsave: dump にオプション -o.qf はありません\n"},
        {"flag twice",
         {"restore", "User1.qf", "--yes", "--yes"},
         2,
         "qfsave: オプション --yes が二度指定されています\n"},
        {"help of an unknown command",
         {"frob", "--help"},
         2,
         "qfsave: 不明なコマンドです: frob（qfsave --help）\n"},
        {"main help before a command",
         {"--help", "set"},
         0,
         "",
         "使い方: qfsave <コマンド> [引数...]\n",
         true},
        {"a command's word as a save",
         {"diff", "dump", "set"},
         3,
         "qfsave: ﾌｧｲﾙ dump は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"a word in brackets stays one word",
         {"set", "User1.qf", "countries", "5", "[Money=1,Iron=2]"},
         2,
         "qfsave: 国データに項目 [Money はありません（近い項目: Money（金銭））\n"},
        {"a value like an option after --",
         {"set", "User1.qf", "countries", "5", "--", "--Iron=1"},
         2,
         "qfsave: 国データに項目 --Iron はありません（近い項目: Iron（鉄））\n"},
        {"set without values",
         {"set", "User1.qf", "countries", "5"},
         2,
         "qfsave: 書き換える値がありません（項目=値）\n"},
        {"set without =",
         {"set", "User1.qf", "countries", "5", "Money"},
         2,
         "qfsave: 値は 項目=値 の形で指定してください: Money\n"},
        {"set without a field",
         {"set", "User1.qf", "countries", "5", "=5"},
         2,
         "qfsave: 値は 項目=値 の形で指定してください: =5\n"},
        {"set of a general's field in a country",
         {"set", "User1.qf", "countries", "5", "Loyalty=5"},
         2,
         "qfsave: 国データに項目 Loyalty はありません（generals の項目です）\n"},
        {"set of a field twice",
         {"set", "User1.qf", "countries", "5", "Money=1", "Money=2"},
         2,
         "qfsave: 項目 Money が二度指定されています\n"},
        {"a field twice under its label",
         {"set", "User1.qf", "countries", "5", "money=1", "金銭=2"},
         2,
         "qfsave: 項目 金銭 が二度指定されています（money と同じ項目です）\n"},
        {"a label twice",
         {"set", "User1.qf", "countries", "5", "金銭=1", "金銭=2"},
         2,
         "qfsave: 項目 金銭 が二度指定されています\n"},
        {"a misspelt field",
         {"set", "User1.qf", "countries", "5", "Mony=1"},
         2,
         "qfsave: 国データに項目 Mony はありません（近い項目: Money（金銭））\n"},
        {"a misspelt label",
         {"set", "User1.qf", "countries", "5", "金線=1"},
         2,
         "qfsave: 国データに項目 金線 はありません（近い項目: Money（金銭）, Gold（金））\n"},
        {"the start of a field",
         {"set", "User1.qf", "countries", "5", "herbal=1"},
         2,
         "qfsave: 国データに項目 herbal はありません（近い項目: HerbalMedicine（漢方薬））\n"},
        {"a field like nothing known",
         {"set", "User1.qf", "generals", "5", "Zzzzzz=1"},
         2,
         "qfsave: 将軍データに項目 Zzzzzz はありません（項目の一覧: qfsave set --help）\n"},
        {"an empty record name",
         {"set", "User1.qf", "countries", "", "Money=1"},
         2,
         "qfsave: 記録が空です。番号か名前を指定してください\n"},
        {"dump of an unknown field",
         {"dump", "User1.qf", "--fields", "Money,Loyalty"},
         2,
         "qfsave: 国データに項目 Loyalty はありません（generals の項目です）\n"},
        {"dump of a field twice",
         {"dump", "User1.qf", "--fields", "Money,金銭"},
         2,
         "qfsave: 項目 金銭 が二度指定されています（Money と同じ項目です）\n"},
        {"dump of the switch twice",
         {"dump", "User1.qf", "--table", "generals", "--fields", "内政熟練度,proficiency"},
         2,
         "qfsave: 項目 proficiency が二度指定されています（内政熟練度 と同じ項目です）\n"},
        {"dump with unknown headers",
         {"dump", "User1.qf", "--headers", "jp"},
         2,
         "qfsave: 見出しは en か ja です: jp\n"},
        {"dump of an empty field",
         {"dump", "User1.qf", "--fields", "Money,"},
         2,
         "qfsave: --fields は 項目,項目,... の形で指定してください: Money,\n"},
        {"proficiency of countries",
         {"dump", "User1.qf", "--fields", "Proficiency"},
         2,
         "qfsave: 国データに項目 Proficiency はありません（generals の項目です）\n"},
        {"set without a record",
         {"set", "User1.qf", "countries"},
         2,
         Usage +
             "qfsave set <セーブデータ> countries|generals <記録>|--all|--records <範囲> <項目>=<値>... "
             "[--max-proficiency] [--no-bak] [--dry-run]\n"},
        // restore makes no .BAK, so set's --no-bak would ask it for nothing; set keeps writing
        // when the history fails, so restore's --no-history would tell set nothing.
        {"restore with set's option for no .BAK",
         {"restore", "User1.qf", "--yes", "--no-bak"},
         2,
         "qfsave: restore にオプション --no-bak はありません\n"},
        {"set with restore's option for no history",
         {"set", "User1.qf", "countries", "5", "Money=1", "--no-history"},
         2,
         "qfsave: set にオプション --no-history はありません\n"},
        {"set with both spellings of no .BAK",
         {"set", "User1.qf", "countries", "5", "Money=1", "--no-bak", "--no-backup"},
         2,
         "qfsave: オプション --no-bak が二度指定されています\n"},
        {"--all with --records",
         {"set", "User1.qf", "countries", "--all", "--records", "1", "Money=1"},
         2,
         "qfsave: --all と --records は一緒に使えません\n"},
        {"records backwards",
         {"set", "User1.qf", "countries", "--records", "5-2", "Money=1"},
         2,
         "qfsave: 記録の範囲 5-2 は逆向きです\n"},
        {"records past the table",
         {"set", "User1.qf", "countries", "--records", "40-42", "Money=1"},
         2,
         "qfsave: 記録番号 42 は範囲外です（0～41）\n"},
        {"records with an empty item",
         {"set", "User1.qf", "countries", "--records", "1,,2", "Money=1"},
         2,
         "qfsave: 記録の範囲は 0-9,12 の形で指定してください: 1,,2\n"},
        {"records by name",
         {"set", "User1.qf", "countries", "--records", "ABC", "Money=1"},
         2,
         "qfsave: 記録の範囲は 0-9,12 の形で指定してください: ABC\n"},
        {"proficiency of a country",
         {"set", "User1.qf", "countries", "5", "Money=1", "--max-proficiency"},
         2,
         "qfsave: --max-proficiency は generals にだけ使えます\n"},
        {"set of an unknown table",
         {"set", "User1.qf", "towns", "5", "Money=1"},
         2,
         "qfsave: 表は countries か generals です: towns\n"},
        {"set of a record out of range",
         {"set", "User1.qf", "generals", "202", "Navy=1"},
         2,
         "qfsave: 記録番号 202 は範囲外です（0～201）\n"},
        {"set through a name with a blank at its end",
         {"set", "User1.qf ", "countries", "5", "Money=1"},
         2,
         "qfsave: ファイル名の前後に空白か制御文字があります: 'User1.qf '\n"},
        {"restore through a name with a blank in front",
         {"restore", " User1.qf", "--yes"},
         2,
         "qfsave: ファイル名の前後に空白か制御文字があります: ' User1.qf'\n"},

        // Files the editors refuse: their own texts, exit 3.
        {"dump of a missing save",
         {"dump", "User9.qf"},
         3,
         "qfsave: ﾌｧｲﾙ User9.qf は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"dump of a folder",
         {"dump", "Folder.qf"},
         3,
         "qfsave: ﾌｧｲﾙ Folder.qf は開けません（フォルダーです）\n"},
        {"set of a missing save",
         {"set", "User9.qf", "countries", "5", "Money=1"},
         3,
         "qfsave: ﾌｧｲﾙ User9.qf は開けません（そのようなファイルやフォルダーはありません）\n"},
        // The lock before the load meets what is no save: the write's own text and why.
        {"set of a folder",
         {"set", "Folder.qf", "countries", "5", "Money=1"},
         3,
         "qfsave: ﾌｧｲﾙ Folder.qf を作成できません（フォルダーです）\n"},
        {"set of a FIFO",
         {"set", "Pipe.csv", "countries", "5", "Money=1"},
         3,
         "qfsave: ﾌｧｲﾙ Pipe.csv を作成できません（通常のファイルではありません）\n"},
        {"dump of countries from a short save", {"dump", "Short.qf"}, 3, ShortForCountries},
        {"set of a country in a short save",
         {"set", "Short.qf", "countries", "5", "Money=1"},
         3,
         ShortForCountries},
        {"diff against a short save", {"diff", "User1.qf", "Short.qf"}, 3, ShortForCountries},
        {"diff against a missing save",
         {"diff", "User9.qf", "User1.qf"},
         3,
         "qfsave: ﾌｧｲﾙ User9.qf は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"restore without a backup",
         {"restore", "User1.qf", "--yes"},
         3,
         "qfsave: ﾌｧｲﾙ User1.BAK は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"history of a save without one",
         {"history", "User1.qf"},
         3,
         "qfsave: User1.qf の履歴はありません（履歴の場所: $DATA/qfedit/history）\n"},
        {"restore from the history of a save without one",
         {"restore", "User1.qf", "--from", "1", "--yes"},
         3,
         "qfsave: User1.qf の履歴はありません（履歴の場所: $DATA/qfedit/history）\n"},
        {"history of two saves",
         {"history", "User1.qf", "User1.qf"},
         2,
         Usage + "qfsave history <セーブデータ> [--from-path <前の場所>] | --all | --prune\n"},
        {"save into a read-only folder",
         {"set", "User1.qf", "countries", "5", "Money=1"},
         3,
         "qfsave: バックアップ処理でエラーが発生しました。（アクセスが許可されていません）\n"
         "qfsave: バックアップを作れなかったので、ファイルは書き換えていません"
         "（--no-bak を付ければバックアップなしで書き込みます）。\n",
         "",
         false,
         false,
         {"", true}},
        {"save without a backup into a read-only folder",
         {"set", "User1.qf", "countries", "5", "Money=1", "--no-bak"},
         3,
         "qfsave: ﾌｧｲﾙ User1.qf を作成できません（アクセスが許可されていません）\n",
         "",
         false,
         false,
         {"", true}},
        {"save without a backup into a read-only folder, the earlier spelling",
         {"set", "User1.qf", "countries", "5", "Money=1", "--no-backup"},
         3,
         "qfsave: ﾌｧｲﾙ User1.qf を作成できません（アクセスが許可されていません）\n",
         "",
         false,
         false,
         {"", true}},
        // The reason is the failing call's: here the folder would take a new file, the file
        // itself may not be written.
        {"save over a file nobody may write",
         {"set", "Locked.qf", "countries", "5", "Money=1", "--no-bak"},
         3,
         "qfsave: ﾌｧｲﾙ Locked.qf を作成できません（アクセスが許可されていません）\n",
         "",
         false,
         false,
         {"", true, 0755, true}},
        {"import of a folder",
         {"import", "User1.qf", "Folder.qf"},
         3,
         "qfsave: ﾌｧｲﾙ Folder.qf は開けません（フォルダーです）\n"},
        {"import of a device",
         {"import", "User1.qf", "/dev/zero"},
         3,
         "qfsave: ﾌｧｲﾙ /dev/zero は開けません（通常のファイルではありません）\n"},
        {"import of a missing file",
         {"import", "User1.qf", "none.csv"},
         3,
         "qfsave: ﾌｧｲﾙ none.csv は開けません（そのようなファイルやフォルダーはありません）\n"},
        {"import of a pipe that nobody writes",
         {"import", "User1.qf", "Pipe.csv"},
         1,
         "qfsave: 見出しの行がありません\n" + NothingWritten},
        {"import of a file nobody may read",
         {"import", "User1.qf", "Secret.csv"},
         3,
         "qfsave: ﾌｧｲﾙ Secret.csv は開けません（アクセスが許可されていません）\n",
         "",
         false,
         false,
         {"", true}},
        {"dump into a full disk",
         {"dump", "User1.qf"},
         3,
         "qfsave: 出力を書き込めません\n",
         "",
         false,
         false,
         {"/dev/full", false}},

        // Commands that run.
        {"dump of generals from a short save",
         {"dump", "Short.qf", "--table=generals", "--format=csv"},
         0,
         "",
         "index,name,Loyalty,",
         true},
        {"dump of a name after --",
         {"dump", "--table", "generals", "--", "--odd.qf"},
         0,
         "",
         "[\n  {\n    \"index\": 0,",
         true},
        {"diff of a save with itself",
         {"diff", "User1.qf", "User1.qf"},
         0,
         "",
         "名前と項目以外で異なるバイト数: 0\n"},
        {"diff of two different saves",
         {"diff", "User1.qf", "Short.qf", "--"},
         3,
         ShortForCountries},
        {"set refused",
         {"set", "User1.qf", "countries", "5", "Money=50001"},
         1,
         "qfsave: Money: 値が無効です。有効値は（0～50000）です。\n" + NothingWritten},
        {"set not an integer",
         {"set", "User1.qf", "generals", "3", "Navy=five"},
         1,
         "qfsave: Navy: 'five' は整数ではありません\n" + NothingWritten},
        {"set written",
         {"set", "User1.qf", "countries", "ABC", "Money=50000"},
         0,
         "",
         "国 5 ABC Money: 172 -> 50000\nデータを書き換えました。\n",
         false,
         true},
    };

    // One copy serves as the content of the saves and as the reference for whether User1.qf
    // changed.
    const std::vector<uint8_t> save = savefixture::MakeSave();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testfiles::TTempDir dir;
        testfiles::WriteBytes(dir / "User1.qf", save);
        // A valid save whose name looks like an option. Without "--" in front the command has to
        // reject the name as an unknown option; after "--" it has to open the file.
        testfiles::WriteBytes(dir / "--odd.qf", save);
        // Cut to exactly what the generals need. The same file can therefore be dumped for the
        // generals but is too short for the countries, and both outcomes have a case.
        testfiles::WriteBytes(
            dir / "Short.qf",
            std::vector<uint8_t>(save.begin(), save.begin() + GeneralTable.RequiredSize));
        fs::create_directory(dir / "Folder.qf");
        // Nothing ever writes to this pipe. An ordinary blocking open for reading would wait
        // forever, so the import case passes only if the command does not wait and treats the pipe
        // as an empty file. For set the same pipe is refused because it is no regular file.
        ASSERT_EQ(mkfifo((dir / "Pipe.csv").c_str(), 0666), 0);
        // The content has to be written before the rights are taken away, since afterwards an
        // ordinary user could not open the file either.
        testfiles::WriteBytes(dir / "Secret.csv", {'i'});
        fs::permissions(dir / "Secret.csv", fs::perms::none);
        testfiles::WriteBytes(dir / "Locked.qf", save);
        // Readable by everyone and writable by no one, its owner included. The load of such a save
        // can succeed, so the failure comes from the write.
        fs::permissions(dir / "Locked.qf",
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        // This comes after all files are made, because an ordinary user could no longer create
        // them in a folder without write permission. With FolderWritable the folder accepts new
        // files from every user, so the only thing left to stop the write is the file itself.
        // Otherwise an unprivileged case loses just the write bits; reading and entering the
        // folder must still work, or the save could not be loaded.
        if (c.Options.FolderWritable)
            fs::permissions(dir.Path(), fs::perms::all);
        else if (c.Options.Unprivileged)
            fs::permissions(dir.Path(),
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove);
        // Taken when the preparation is complete, so that a difference afterwards comes from the
        // command alone.
        const std::vector<std::string> before = dir.Entries();

        // A second folder for the data, because inside dir it would appear in the listing and look
        // like a file the command had made.
        testfiles::TTempDir home;
        const TResult r = RunQfsave(dir.Path(), home / "data", c.Args, c.Options);
        EXPECT_EQ(r.Code, c.Code);
        std::string err = c.Err;
        // The folder's name is known only now, so the table uses the placeholder; 5 is the length
        // of "$DATA". Only the first occurrence is replaced.
        if (const size_t at = err.find("$DATA"); at != std::string::npos)
            err.replace(at, 5, home / "data");
        EXPECT_EQ(r.Err, err);
        // For a prefix case the output is cut to the expected length first. Output shorter than
        // that is not extended, so it still fails the comparison.
        EXPECT_EQ(c.OutIsPrefix ? r.Out.substr(0, c.Out.size()) : r.Out, c.Out);
        // Checks both directions: a case marked Written fails if the save is unchanged, and any
        // other case fails if a single byte differs.
        EXPECT_EQ(testfiles::ReadBytes(dir / "User1.qf") != save, c.Written);
        // A successful write adds the backup to the folder, so the listing is compared only where
        // nothing may have been written.
        if (!c.Written) {
            EXPECT_EQ(dir.Entries(), before) << "no file made or removed";
        }
    }
}

// The runs build on each other in one folder: a set writes in spite of the failed history, a
// restore refuses, a restore told to go without history succeeds, and another set returns to the
// state after the first. Their order cannot be changed.
TEST(QfSaveRun, AHistoryThatCannotBeWrittenAsAnotherUserLetsASetWriteButStopsARestore)
{
    testfiles::TTempDir dir, home;
    const std::string data = home / "data";
    const std::vector<uint8_t> save = savefixture::MakeSave();
    testfiles::WriteBytes(dir / "User1.qf", save);
    // The child runs as user 65534 and must be able to write the save and create User1.BAK beside
    // it, so it is given the folder as well as the file. Only the history is meant to fail here.
    if (geteuid() == 0) {
        for (const std::string& path : {dir.Path(), dir / "User1.qf"})
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    // An empty Stdout keeps the output captured. The switch of user is needed for 0555 to have an
    // effect when the tests run as root.
    const TRunOptions readOnly = {"", true, 0555};
    // The first message of every run here except the last, whose text is not compared. The path is
    // that of the folder the command tries to create inside the read-only data folder.
    const std::string failure =
        "qfsave: 履歴を保存できませんでした: " + data + "/qfedit: アクセスが許可されていません\n";

    const TResult set =
        RunQfsave(dir.Path(), data, {"set", "User1.qf", "countries", "5", "Money=50000"}, readOnly);
    // The failed history is reported on stderr, but the exit code is 0 and the change is made. The
    // backup beside the save is enough for set to go on.
    EXPECT_EQ(set.Code, 0);
    EXPECT_EQ(set.Err, failure);
    EXPECT_EQ(set.Out, "国 5 ABC Money: 172 -> 50000\nデータを書き換えました。\n");
    // Kept as the reference for the loop, which switches the save between this content and the
    // original.
    const std::vector<uint8_t> written = testfiles::ReadBytes(dir / "User1.qf");
    EXPECT_NE(written, save);
    // This backup is what the restores below bring back, so their success depends on it being the
    // untouched fixture.
    EXPECT_EQ(testfiles::ReadBytes(dir / "User1.BAK"), save);

    // --no-history, or its earlier spelling --no-backup, overwrites all the same; a set in
    // between makes the save the written one again.
    for (const char* option : {"--no-history", "--no-backup"}) {
        // Both spellings go through the same steps, so the trace is needed to tell which of them
        // failed.
        SCOPED_TRACE(option);
        // Neither --yes nor --force replaces the missing option: without it, a restore that cannot
        // keep the present state must stop.
        const TResult refused =
            RunQfsave(dir.Path(), data, {"restore", "User1.qf", "--yes", "--force"}, readOnly);
        EXPECT_EQ(refused.Code, 3);
        EXPECT_EQ(refused.Err, failure +
                                   "qfsave: 戻す前の状態を残せないので、何も書き込んでいません"
                                   "（残さずに上書きするには --no-history を付けてください）。\n");
        // The refusal must come before the first write, so the save still holds what the set
        // wrote.
        EXPECT_EQ(testfiles::ReadBytes(dir / "User1.qf"), written);

        const TResult forced = RunQfsave(
            dir.Path(), data, {"restore", "User1.qf", "--yes", "--force", option}, readOnly);
        EXPECT_EQ(forced.Code, 0);
        // The option does not silence the message. The attempt to save the history is still
        // reported as failed, but it no longer stops the restore.
        EXPECT_EQ(forced.Err, failure);
        EXPECT_EQ(testfiles::ReadBytes(dir / "User1.qf"), save);
        // Confirms that the data folder really was closed to the child; had the history been
        // created after all, the results above would prove nothing.
        EXPECT_FALSE(fs::exists(data + "/qfedit"));

        // Starts from the original content again, so it produces the same written save as the
        // first set. The second spelling then meets the same state as the first, with a save to
        // restore over.
        const TResult again = RunQfsave(
            dir.Path(), data, {"set", "User1.qf", "countries", "5", "Money=50000"}, readOnly);
        EXPECT_EQ(again.Code, 0) << again.Err;
        EXPECT_EQ(testfiles::ReadBytes(dir / "User1.qf"), written);
    }
}

} // namespace
