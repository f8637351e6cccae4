#include "qfsave.h"

#include "commands.h"

#include <map>
#include <set>

namespace qfsave {
namespace {

struct TOption {
    const char* Name; // "--table"
    bool TakesValue;  // "--table generals" or "--table=generals"; a flag otherwise
};

struct TCommandLine {
    std::vector<std::string> Positionals;
    std::map<std::string, std::string> Values;
    std::set<std::string> Flags;
};

struct TCommand {
    const char* Name;
    const char* Synopsis;
    std::vector<TOption> Options;
    size_t MinPositionals;
    size_t MaxPositionals;
    std::string (*Help)();
    int (*Run)(const TCommandLine& line, std::ostream& out, std::ostream& err);
};

bool IsHelpWord(const std::string& word) { return word == "--help" || word == "-h"; }

// Words from "--" on are positional, so a file whose name starts with "--" can still be named.
bool WantsHelp(const std::vector<std::string>& words)
{
    for (const std::string& word : words) {
        if (word == "--")
            return false;
        if (IsHelpWord(word))
            return true;
    }
    return false;
}

TCommandLine Parse(const TCommand& command, const std::vector<std::string>& words)
{
    TCommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.rfind("--", 0) != 0) {
            line.Positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t eq = word.find('=');
        const std::string name = word.substr(0, eq);
        const TOption* option = nullptr;
        for (const TOption& o : command.Options)
            if (name == o.Name)
                option = &o;
        if (!option)
            throw TUsageError(std::string(command.Name) + " にオプション " + name + " はありません");
        if (line.Values.count(name) || line.Flags.count(name))
            throw TUsageError("オプション " + name + " が二度指定されています");
        if (!option->TakesValue) {
            if (eq != std::string::npos)
                throw TUsageError("オプション " + name + " は値を取りません");
            line.Flags.insert(name);
        } else if (eq != std::string::npos) {
            line.Values[name] = word.substr(eq + 1);
        } else if (i + 1 < words.size()) {
            line.Values[name] = words[++i];
        } else {
            throw TUsageError("オプション " + name + " には値が必要です");
        }
    }
    if (line.Positionals.size() < command.MinPositionals || line.Positionals.size() > command.MaxPositionals)
        throw TUsageError(std::string("引数の数が正しくありません。使い方: ") + command.Synopsis);
    return line;
}

std::string ValueOf(const TCommandLine& line, const std::string& option, const std::string& fallback)
{
    const auto it = line.Values.find(option);
    return it == line.Values.end() ? fallback : it->second;
}

// "Scale（規模 0～9）, Defence（防御 0～800）, ..." three to a line.
std::string FieldList(const TTableDef& table)
{
    std::string list;
    for (size_t i = 0; i < table.Fields.size(); ++i) {
        const TFieldDef& f = table.Fields[i];
        list += i == 0 ? "    " : i % 3 == 0 ? ",\n    " : ", ";
        list += std::string(f.Field) + "（" + f.Label + " " + IntToStr(f.Min) + "～" + IntToStr(f.Max) + "）";
    }
    return list + "\n";
}

const char DumpSynopsis[] = "qfsave dump <セーブデータ> [--table countries|generals] [--format json|csv]";
const char DiffSynopsis[] = "qfsave diff <古いセーブデータ> <新しいセーブデータ>";
const char SetSynopsis[] = "qfsave set <セーブデータ> countries|generals <記録> <項目>=<値>... [--max-proficiency]";
const char RestoreSynopsis[] = "qfsave restore <セーブデータ> [--yes]";

std::string DumpHelp()
{
    return std::string("使い方: ") + DumpSynopsis + "\n\n" +
           "表の全記録を、番号、名前、エディターに表示される全項目とともに UTF-8 で出力します。\n"
           "名前はエディターと同じく CP932 から読みます。\n\n"
           "  --table countries  " + CountryTable.Title + "（" + IntToStr(CountryTable.Count) + " 記録、既定）\n"
           "  --table generals   " + GeneralTable.Title + "（" + IntToStr(GeneralTable.Count) + " 記録）\n"
           "  --format json      JSON の配列（既定）\n"
           "  --format csv       見出し行のある CSV\n\n"
           "例:\n"
           "  qfsave dump User1.qf --table generals --format csv > generals.csv\n";
}

std::string DiffHelp()
{
    return std::string("使い方: ") + DiffSynopsis + "\n\n" +
           "二つのセーブデータで異なる名前と項目を一行に一つずつ表示し、最後に名前と項目以外で\n"
           "異なるバイトの数を表示します。違いがなければ終了コード 0、あれば 1 です。\n\n"
           "例:\n"
           "  qfsave diff User1.BAK User1.qf\n";
}

std::string SetHelp()
{
    return std::string("使い方: ") + SetSynopsis + "\n\n" +
           "一つの記録の項目を書き換えます。記録は番号（0 から）か、表の中でほかと重ならない名前で\n"
           "指定します。数字だけなら番号です。値はエディターの入力欄と同じく整数に直し、同じ範囲で\n"
           "確かめます。無効な値が一つでもあれば何も書き込みません。書き込む前に、エディターと同じく\n"
           "セーブデータを拡張子 .BAK の名前でそばに写します。\n\n"
           "  --max-proficiency  内政熟練度を「Ｍａｘにする」（generals のみ）\n\n"
           "countries の項目（有効値）:\n" + FieldList(CountryTable) +
           "generals の項目（有効値）:\n" + FieldList(GeneralTable) + "\n"
           "例:\n"
           "  qfsave set User1.qf countries 5 Money=50000 Iron=77\n"
           "  qfsave set User1.qf generals 能登十兵衛 Loyalty=100 --max-proficiency\n";
}

std::string RestoreHelp()
{
    return std::string("使い方: ") + RestoreSynopsis + "\n\n" +
           "書き込みの前に作られたバックアップ（拡張子 .BAK の名前）をセーブデータの上に写して\n"
           "元に戻します。--yes がなければ、何を何で上書きするかを表示するだけで何も書き込みません。\n\n"
           "例:\n"
           "  qfsave restore User1.qf\n"
           "  qfsave restore User1.qf --yes\n";
}

int RunDump(const TCommandLine& line, std::ostream& out, std::ostream&)
{
    TDumpArgs args;
    args.Save = line.Positionals[0];
    args.Kind = &FindTableKind(ValueOf(line, "--table", "countries"));
    const std::string format = ValueOf(line, "--format", "json");
    if (format != "json" && format != "csv")
        throw TUsageError("形式は json か csv です: " + format);
    args.Csv = format == "csv";
    return Dump(args, out);
}

int RunDiff(const TCommandLine& line, std::ostream& out, std::ostream&)
{
    return Diff({line.Positionals[0], line.Positionals[1]}, out);
}

int RunSet(const TCommandLine& line, std::ostream& out, std::ostream& err)
{
    TSetArgs args;
    args.Save = line.Positionals[0];
    args.Kind = &FindTableKind(line.Positionals[1]);
    args.Record = line.Positionals[2];
    args.Assignments.assign(line.Positionals.begin() + 3, line.Positionals.end());
    args.MaxProficiency = line.Flags.count("--max-proficiency") > 0;
    return Set(args, out, err);
}

int RunRestore(const TCommandLine& line, std::ostream& out, std::ostream&)
{
    return Restore({line.Positionals[0], line.Flags.count("--yes") > 0}, out);
}

const std::vector<TCommand>& Commands()
{
    static const std::vector<TCommand> commands = {
        {"dump", DumpSynopsis, {{"--table", true}, {"--format", true}}, 1, 1, DumpHelp, RunDump},
        {"diff", DiffSynopsis, {}, 2, 2, DiffHelp, RunDiff},
        {"set", SetSynopsis, {{"--max-proficiency", false}}, 3, SIZE_MAX, SetHelp, RunSet},
        {"restore", RestoreSynopsis, {{"--yes", false}}, 1, 1, RestoreHelp, RunRestore},
    };
    return commands;
}

std::string MainHelp()
{
    return "使い方: qfsave <コマンド> [引数...]\n\n"
           "エディターのセーブデータ（User*.qf）を、エディターと同じ表、有効値、メッセージで\n"
           "読み書きします。出力は UTF-8 です。\n\n"
           "コマンド:\n"
           "  dump     表の全記録を JSON か CSV で出力します\n"
           "  diff     二つのセーブデータで異なる値を表示します\n"
           "  set      記録の値を書き換えます（書き込む前にバックアップを作ります）\n"
           "  restore  バックアップからセーブデータを元に戻します\n\n"
           "例:\n"
           "  qfsave dump User1.qf --table generals --format csv\n"
           "  qfsave diff User1.BAK User1.qf\n"
           "  qfsave set User1.qf countries 5 Money=50000 Iron=77\n"
           "  qfsave restore User1.qf --yes\n\n"
           "コマンドごとの説明: qfsave <コマンド> --help\n\n"
           "終了コード:\n"
           "  0  成功（diff では違いなし）\n"
           "  1  diff で違いあり、または set で無効な値があり何も書き込まなかった\n"
           "  2  使い方の誤り\n"
           "  3  ファイルを開けない、表に対して短すぎる、または書き込めない\n";
}

} // namespace

int RunQfSave(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        if (args.empty())
            throw TUsageError("コマンドを指定してください（qfsave --help）");
        if (IsHelpWord(args[0])) {
            out << MainHelp();
            return ExitOk;
        }
        for (const TCommand& command : Commands()) {
            if (args[0] != command.Name)
                continue;
            const std::vector<std::string> words(args.begin() + 1, args.end());
            if (WantsHelp(words)) {
                out << command.Help();
                return ExitOk;
            }
            return command.Run(Parse(command, words), out, err);
        }
        throw TUsageError("不明なコマンドです: " + args[0] + "（qfsave --help）");
    } catch (const TUsageError& e) {
        err << "qfsave: " << e.what() << '\n';
        return ExitUsage;
    } catch (const TFileError& e) {
        err << e.what() << '\n';
        return ExitFile;
    }
}

} // namespace qfsave
