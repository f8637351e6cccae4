#include "qfsave.h"

#include "commands.h"

#include <CLI/CLI.hpp>

#include <cctype>

namespace qfsave {

// The rules that every command's words follow. A value option takes the next word whatever it
// is, as "--table generals" or "--table=generals"; an option given twice is refused rather than
// one of them silently winning (CLI11 keeps the last, and RefuseRepeatedOptions names it); a
// flag refuses "--yes=1" (CLI11 records a bare flag as "true").
// Words from "--" on are positional, so a file whose name starts with "-" can still be named.

void AddPositional(CLI::App& app, const std::string& name, std::string& target)
{
    app.add_option(name, target)->required();
}

void AddPositionals(CLI::App& app, const std::string& name, std::vector<std::string>& target)
{
    // CLI11 fills a positional while it has fewer words than its least count. An unlimited list
    // would need extra args, with which CLI11 splits a word such as "[a,b]" into "a" and "b";
    // a least count that no command line reaches takes every word as it is.
    constexpr int AnyNumber = 1 << 20;
    app.add_option(name, target)
        ->expected(AnyNumber, AnyNumber)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void AddValue(CLI::App& app, const std::string& name, std::string& target, bool* given)
{
    CLI::Option* option =
        app.add_option(name, target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    if (given)
        option->each([given](const std::string&) { *given = true; });
}

void AddFlag(CLI::App& app, const std::string& name, bool& target, const std::string& oldName)
{
    const CLI::Validator noValue(
        [name](const std::string& value) -> std::string {
            if (value != "true")
                throw TUsageError("オプション " + name + " は値を取りません");
            return {};
        },
        "");
    app.add_flag(oldName.empty() ? name : name + "," + oldName, target)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->check(noValue);
}

namespace {

const std::vector<const TCommand*>& Commands()
{
    static const std::vector<const TCommand*> commands = {
        &DumpCommand,    &DiffCommand,    &SetCommand,  &ImportCommand,
        &RestoreCommand, &HistoryCommand, &FindCommand,
    };
    return commands;
}

std::string MainHelp()
{
    size_t width = 0;
    for (const TCommand* c : Commands())
        width = std::max(width, std::string(c->Name).size());
    std::string summaries, examples;
    for (const TCommand* c : Commands()) {
        summaries += "  " + std::string(c->Name) +
                     std::string(width + 2 - std::string(c->Name).size(), ' ') + c->Summary + "\n";
        examples += std::string("  ") + c->Example + "\n";
    }
    return "使い方: qfsave <コマンド> [引数...]\n\n"
           "エディターのセーブデータ（User*.qf）を、エディターと同じ表、有効値、メッセージで\n"
           "読み書きします。出力は UTF-8 です。\n\n"
           "コマンド:\n" +
           summaries +
           "\n"
           "例:\n" +
           examples +
           "\n"
           "コマンドごとの説明: qfsave <コマンド> --help\n\n"
           "終了コード:\n"
           "  0  成功（diff では違いなし）\n"
           "  1  diff で違いあり、または set か import で無効な値があり何も書き込まなかった\n"
           "  2  使い方の誤り\n"
           "  3  ファイルを開けない、表に対して短すぎる、書き込めない、履歴がない、または find で見つからない\n";
}

// A word that CLI11 reads as an option: "--name", "--name=value", "-x", but not "-1".
bool IsOptionWord(const std::string& word)
{
    std::string name, rest;
    return CLI::detail::split_long(word, name, rest) ||
           (CLI::detail::split_short(word, name, rest) &&
            !std::isdigit(static_cast<unsigned char>(name[0])));
}

std::string OptionName(const std::string& word) { return word.substr(0, word.find('=')); }

// CLI11's parse errors in the program's words. words are the command's own, in order.
std::string UsageMessage(const TCommand& command, const CLI::App& sub,
                         const std::vector<std::string>& words, const CLI::ParseError& error)
{
    for (const std::string& word : sub.remaining())
        if (IsOptionWord(word))
            return std::string(command.Name) + " にオプション " + OptionName(word) +
                   " はありません";
    // A value option runs short of words only at the end of the line.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) && !words.empty() &&
        IsOptionWord(words.back()))
        return "オプション " + OptionName(words.back()) + " には値が必要です";
    if (dynamic_cast<const CLI::RequiredError*>(&error) ||
        dynamic_cast<const CLI::ExtrasError*>(&error))
        return std::string("引数の数が正しくありません。使い方: ") + command.Synopsis;
    return error.what();
}

TUsageError UnknownCommand(const std::string& word)
{
    return TUsageError("不明なコマンドです: " + word + "（qfsave --help）");
}

void RefuseRepeatedOptions(const CLI::App& sub)
{
    for (const CLI::Option* option : sub.get_options())
        if (option->nonpositional() && option->count() > 1)
            throw TUsageError("オプション " + option->get_name() + " が二度指定されています");
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const TRunSettings& settings)
{
    if (args.empty())
        throw TUsageError("コマンドを指定してください（qfsave --help）");
    CLI::App app("", "qfsave");
    // Exactly one command; it also keeps the words "dump", "set"... after a command its own
    // positionals instead of a second command.
    app.require_subcommand(1);
    struct TPicked {
        const TCommand* Command;
        CLI::App* Sub;
        TRunner Runner;
    };
    std::vector<TPicked> commands;
    for (const TCommand* command : Commands()) {
        CLI::App* sub = app.add_subcommand(command->Name);
        commands.push_back({command, sub, command->Define(*sub)});
    }
    auto picked = [&]() -> const TPicked* {
        for (const TPicked& p : commands)
            if (p.Sub->parsed())
                return &p;
        return nullptr;
    };

    std::vector<std::string> reversed(args.rbegin(),
                                      args.rend()); // CLI11 takes the words last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // "qfsave --help set" asks for the list of commands, as the first word says.
        const TPicked* p = picked();
        if (args[0] == "--help" || args[0] == "-h")
            out << MainHelp();
        else if (p)
            out << p->Command->Help();
        else
            throw UnknownCommand(args[0]);
        return ExitOk;
    } catch (const CLI::ParseError& e) {
        const TPicked* p = picked();
        if (!p)
            throw UnknownCommand(args[0]);
        const std::vector<std::string> words(args.begin() + 1, args.end());
        throw TUsageError(UsageMessage(*p->Command, *p->Sub, words, e));
    }
    const TPicked& p = *picked();
    RefuseRepeatedOptions(*p.Sub);
    return p.Runner(out, err, settings);
}

} // namespace

int RunQfSave(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const TRunSettings& settings)
{
    try {
        return Run(args, out, err, settings);
    } catch (const TUsageError& e) {
        Say(err, e.what());
        return ExitUsage;
    } catch (const TFileError& e) {
        Say(err, e.what());
        return ExitFile;
    }
}

} // namespace qfsave
