/*
 * Tests the parser for help text, the opening of a help file at a requested topic, and the content
 * of the help file named by QF_HELP_FILE. The parser tests work on strings in memory, while the
 * tests of OpenHelpRequest write their files into a temporary folder. The tests of the shipped
 * file share a fixture that loads it anew before each test. Two of the later tests meet in the
 * table from WindowTexts: one looks for its texts in the help, the other looks in the table for
 * the literals that the window sources pass to a box. A new box text therefore has to enter the
 * table, and through the table the help.
 */
#include "helpviewer/helpfile.h"
#include "savefile/saveroad.h"
#include "savefile/tables.h"
#include "savefile/zubfileio.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A refused text is recorded as a failure but does not stop the test: the caller still gets a
// HelpFile back. Callers therefore assert the number of topics, or that Find gave a topic, before
// they reach into the result.
HelpFile Parse(const std::string& text)
{
    HelpFile file;
    HelpParseError error;
    EXPECT_TRUE(ParseHelpText(text, file, error)) << "line " << error.Line << ": " << error.Reason;
    return file;
}

// Owns one fresh directory for the length of a test. The destructor removes it with its content,
// including links and FIFOs a test made in it by itself; a link is removed as a link and not
// followed.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp writes the final name over the six X in place, so the pattern has to be a
        // modifiable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "qfhelp-XXXXXX").string();
        Path = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(Path); }

    std::string Write(const std::string& name, const std::string& content) const
    {
        // Binary mode keeps the bytes and line ends exactly as the test gives them. The stream is
        // a temporary that closes at the end of its statement, so the content is written out
        // before the caller gets the path.
        const fs::path path = Path / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Public so that tests can also name things that Write does not make: a missing file, a link,
    // a FIFO.
    fs::path Path;
};

} // namespace

TEST(ParseHelpText, ReadsTopicsWithTheirTitlesAndTexts)
{
    // Mixes the forms the parser has to take: line ends with and without a carriage return, blanks
    // or tabs after #topic and around the title, and lines starting with two or more # that are
    // body text. The numbers 1, 12, 3 are out of order on purpose: topics are expected in file
    // order, not sorted.
    const HelpFile file = Parse("\xEF\xBB\xBF" // a byte-order mark is skipped
                                "\n"
                                "#topic 1 はじめに\r\n"
                                "\r\n"
                                "一行目\r\n"
                                "\r\n"
                                "　字下げした行  \r\n"
                                "\r\n"
                                "#topic\t12\t \t表題の 前後の空白 \t\n"
                                "#topic 3 最後\n"
                                "本文\n"
                                "行の途中の # は本文\n"
                                "## 見出し\n"
                                "###### 六段目の見出し\n"
                                "\n"
                                "\n");
    ASSERT_EQ(file.Topics.size(), 3u);
    EXPECT_EQ(file.Topics[0].Context, 1);
    EXPECT_EQ(file.Topics[0].Title, "はじめに");
    // Blank lines at both ends go, the blank line inside and every blank within a line stay.
    EXPECT_EQ(file.Topics[0].Text, "一行目\n\n　字下げした行  ");
    EXPECT_EQ(file.Topics[1].Context, 12);
    // The blank inside the title stays; the tabs and blanks around it go.
    EXPECT_EQ(file.Topics[1].Title, "表題の 前後の空白");
    // Topic 12 is followed at once by the next #topic line. An empty body is allowed, unlike an
    // empty title, which the table of malformed texts below expects to be refused.
    EXPECT_EQ(file.Topics[1].Text, "");
    EXPECT_EQ(file.Topics[2].Text, "本文\n行の途中の # は本文\n## 見出し\n###### 六段目の見出し");
}

TEST(ParseHelpText, FindsTopicsByContextNumber)
{
    // 2147483647 is the largest 32-bit int and still valid; the malformed cases below refuse the
    // number one higher. The text also ends without a line end, and its last line must still
    // count.
    const HelpFile file = Parse("#topic 5 五\nA\n#topic 2147483647 最大\nB");
    ASSERT_NE(file.Find(5), nullptr);
    EXPECT_EQ(file.Find(5)->Text, "A");
    ASSERT_NE(file.Find(2147483647), nullptr);
    EXPECT_EQ(file.Find(2147483647)->Text, "B");
    // A number that no topic has gives null, and so does 0, which can never be a topic's number.
    EXPECT_EQ(file.Find(1), nullptr);
    EXPECT_EQ(file.Find(0), nullptr);
}

TEST(ParseHelpText, AcceptsEveryWellFormedUtf8Sequence)
{
    // Two, three and four bytes, at the edges of their ranges.
    const HelpFile file = Parse("#topic 1 \xC2\x80\xDF\xBF\n\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBF"
                                "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
    ASSERT_EQ(file.Topics.size(), 1u);
    // size() counts bytes, not characters. The two-byte sequences stand in the title, so the body
    // holds three sequences of three bytes and two of four: 9 + 8 = 17.
    EXPECT_EQ(file.Topics[0].Text.size(), 3u * 3 + 2u * 4);
}

struct Malformed {
    const char* text;
    int line;
    const char* reason;
};

TEST(ParseHelpText, RefusesMalformedTextWithTheLineAndTheReason)
{
    const Malformed cases[] = {
        {"", 0, "トピックがひとつもありません"},
        {"\n \t\n\r\n", 0, "トピックがひとつもありません"},
        {"\n見出し\n#topic 1 A\n", 2, "最初の #topic 行より前に本文があります"},
        {"#topic 1 A\n#topc 2 B\n", 2,
         "「#topc」は使えない指定です（行頭の # は #topic だけに使えます）"},
        {"#topic 1 A\n#Topic 2 B\n", 2,
         "「#Topic」は使えない指定です（行頭の # は #topic だけに使えます）"},
        {"#topic1 A\n", 1, "「#topic1」は使えない指定です（行頭の # は #topic だけに使えます）"},
        {"# topic 1 A\n", 1, "「#」は使えない指定です（行頭の # は #topic だけに使えます）"},
        {"#topic\n", 1, "トピック番号がありません"},
        {"#topic   \n", 1, "トピック番号がありません"},
        {"#topic x A\n", 1, "トピック番号「x」が正しくありません"},
        {"#topic 0 A\n", 1, "トピック番号「0」が正しくありません"},
        {"#topic -1 A\n", 1, "トピック番号「-1」が正しくありません"},
        {"#topic +1 A\n", 1, "トピック番号「+1」が正しくありません"},
        {"#topic 1a A\n", 1, "トピック番号「1a」が正しくありません"},
        {"#topic 2147483648 A\n", 1, "トピック番号「2147483648」が正しくありません"},
        {"#topic ３ A\n", 1, "トピック番号「３」が正しくありません"},
        {"#topic 3\n", 1, "トピック 3 に表題がありません"},
        {"#topic 3 \t \r\n", 1, "トピック 3 に表題がありません"},
        {"#topic 1 A\ntext\n#topic 1 B\n", 3, "トピック番号 1 が重複しています"},
        // Shift_JIS instead of UTF-8, an overlong "/", a surrogate, a code above U+10FFFF,
        // a sequence cut by the line end, a lone continuation byte.
        {"#topic 1 A\n\x82\xA0\n", 2, "UTF-8 の文字として読めないバイトがあります"},
        {"#topic 1 A\n\xC0\xAF\n", 2, "UTF-8 の文字として読めないバイトがあります"},
        {"#topic 1 A\n\xED\xA0\x80\n", 2, "UTF-8 の文字として読めないバイトがあります"},
        {"#topic 1 A\n\xF4\x90\x80\x80\n", 2, "UTF-8 の文字として読めないバイトがあります"},
        {"#topic 1 A\n\xE3\x81\n\x82\n", 2, "UTF-8 の文字として読めないバイトがあります"},
        {"#topic 1 \x80\n", 1, "UTF-8 の文字として読めないバイトがあります"},
    };
    for (const Malformed& c : cases) {
        HelpFile file;
        // Gives the output a topic beforehand, so that a parser that clears or fills it before it
        // finds the error is caught by the checks at the end of the loop.
        file.Topics.push_back({7, "前の内容", ""});
        HelpParseError error;
        EXPECT_FALSE(ParseHelpText(c.text, file, error)) << c.text;
        EXPECT_EQ(error.Line, c.line) << c.text;
        EXPECT_EQ(error.Reason, c.reason) << c.text;
        // A refused text leaves what the caller held.
        ASSERT_EQ(file.Topics.size(), 1u) << c.text;
        EXPECT_EQ(file.Topics[0].Context, 7) << c.text;
    }
}

TEST(OpenHelpRequest, PicksTheTopicOfAGoodFile)
{
    TempFolder folder;
    const std::string path =
        folder.Write("qfedit.HLP", "#topic 1 目次\n本文\n#topic 4 国データ\n国\n");
    const HelpRequest request = OpenHelpRequest(path, "4");
    ASSERT_TRUE(request.Ok()) << request.ErrorMessage;
    // The context goes in as text, as from a command line, and comes out as a number.
    EXPECT_EQ(request.Context, 4);
    // The request carries the whole file, not just the topic asked for, so a viewer can go on to
    // other topics without reading it again.
    ASSERT_EQ(request.File.Topics.size(), 2u);
    ASSERT_NE(request.File.Find(4), nullptr);
    EXPECT_EQ(request.File.Find(4)->Title, "国データ");
}

TEST(OpenHelpRequest, ReportsEachFailureNamingTheFile)
{
    TempFolder folder;
    const std::string good = folder.Write("good.HLP", "#topic 1 目次\n本文\n");
    const std::string bad = folder.Write("bad.HLP", "#topic 1 目次\n#topic 1 二つ目\n");
    const std::string empty = folder.Write("empty.HLP", "");
    const std::string missing = (folder.Path / "qfedit.HLP").string();
    // Uses a regular file as if it were a folder. The system reports this differently from a
    // missing name, but the user must get the same message that the file was not found.
    const std::string underFile = good + "/qfedit.HLP";
    // Exists but is not a file with text, so the message must be that it cannot be read, not that
    // it is missing.
    const std::string folderItself = folder.Path.string();
    // Unreadable even for root, which may read files of any mode: a link that leads to itself.
    const std::string loop = (folder.Path / "loop.HLP").string();
    // The first argument is the target and the second the link's own name. With both the same,
    // following the link never reaches a file.
    fs::create_symlink(loop, loop);
    // Nobody writes into the FIFO: a viewer that opened it for reading would wait for ever.
    const std::string fifo = (folder.Path / "fifo.HLP").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // 5 << 20 is 5,242,880 bytes of body after a valid #topic line. The text is well formed, so
    // only its size can be the ground for refusing it. /dev/zero in the table below is the endless
    // counterpart: reading it to its end would never finish.
    const std::string huge =
        folder.Write("huge.HLP", "#topic 1 目次\n" + std::string(5 << 20, 'x'));

    struct Case {
        std::string path, context, message;
    };
    const Case cases[] = {
        {missing, "1", "ヘルプファイル「" + missing + "」が見つかりません。"},
        {underFile, "1", "ヘルプファイル「" + underFile + "」が見つかりません。"},
        {"", "1", "ヘルプファイル「」が見つかりません。"},
        {folderItself, "1", "ヘルプファイル「" + folderItself + "」を読み込めません。"},
        {loop, "1", "ヘルプファイル「" + loop + "」を読み込めません。"},
        {fifo, "1", "ヘルプファイル「" + fifo + "」を読み込めません。"},
        {"/dev/zero", "1", "ヘルプファイル「/dev/zero」を読み込めません。"},
        {huge, "1", "ヘルプファイル「" + huge + "」を読み込めません。"},
        {bad, "1",
         "ヘルプファイル「" + bad +
             "」の形式が正しくありません（2 行目：トピック番号 1 が重複しています）。"},
        {empty, "1",
         "ヘルプファイル「" + empty +
             "」の形式が正しくありません（トピックがひとつもありません）。"},
        {good, "2", "ヘルプファイル「" + good + "」にはトピック 2 がありません。"},
        {good, "abc", "ヘルプファイル「" + good + "」のトピック番号「abc」が正しくありません。"},
        {good, "", "ヘルプファイル「" + good + "」のトピック番号「」が正しくありません。"},
        {good, "0", "ヘルプファイル「" + good + "」のトピック番号「0」が正しくありません。"},
        {good, " 1", "ヘルプファイル「" + good + "」のトピック番号「 1」が正しくありません。"},
        {good, "99999999999",
         "ヘルプファイル「" + good + "」のトピック番号「99999999999」が正しくありません。"},
    };
    for (const Case& c : cases) {
        const HelpRequest request = OpenHelpRequest(c.path, c.context);
        EXPECT_FALSE(request.Ok()) << c.path << " " << c.context;
        EXPECT_EQ(request.ErrorMessage, c.message);
    }
}

// The help file that ships beside the editor: it must load, open at topic 1, and explain
// the editor with the program's own texts, character for character.
class ShippedHelpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        Request = OpenHelpRequest(QF_HELP_FILE, "1");
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on a loaded file.
        ASSERT_TRUE(Request.Ok()) << Request.ErrorMessage;
    }

    // Finds a topic by its exact title, so renaming a topic in the help means changing the titles
    // used here as well.
    const HelpTopic& Topic(const std::string& title) const
    {
        for (const HelpTopic& topic : Request.File.Topics)
            if (topic.Title == title)
                return topic;
        // ASSERT cannot be used in a function that returns a value. The failure is recorded, and
        // an empty topic that outlives the call is returned, so the caller's reference stays valid
        // and its own searches fail without a crash.
        ADD_FAILURE() << "no topic " << title;
        static const HelpTopic none;
        return none;
    }

    // Owns the topics that Topic() and Find() hand out references and pointers to; these hold only
    // while the fixture lives and Request is not assigned again.
    HelpRequest Request;
};

TEST_F(ShippedHelpFile, OpensAtTheContentsWhichLinkEveryOtherTopic)
{
    const HelpTopic* contents = Request.File.Find(1);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->Title, "はじめに（目次）");
    // With topic 1 alone the loop below would check nothing and pass.
    ASSERT_GT(Request.File.Topics.size(), 1u);
    for (const HelpTopic& topic : Request.File.Topics) {
        if (topic.Context != 1) {
            const std::string link =
                "- [" + topic.Title + "](topic:" + std::to_string(topic.Context) + ")\n";
            // The parser drops blank lines at the end of a body, so a link on the last line has no
            // line end of its own. The added one lets it match the same pattern as the others.
            EXPECT_NE((contents->Text + "\n").find(link), std::string::npos) << link;
        }
    }
}

TEST_F(ShippedHelpFile, EveryLinkLeadsToATopicOfTheFile)
{
    for (const HelpTopic& topic : Request.File.Topics) {
        for (size_t at = topic.Text.find("](topic:"); at != std::string::npos;
             at = topic.Text.find("](topic:", at + 1)) {
            // The marker "](topic:" is 8 bytes long. For "](topic:12)" from points at the 1 and to
            // at the closing bracket, so the substring is "12".
            const size_t from = at + 8, to = topic.Text.find(')', from);
            int context = 0;
            // The number has to parse before Find is asked, so a link with a malformed number
            // fails here just as one to a topic that does not exist.
            EXPECT_TRUE(ParseContextNumber(topic.Text.substr(from, to - from), context) &&
                        Request.File.Find(context))
                << topic.Title << ": " << topic.Text.substr(at, to - at + 1);
        }
    }
}

TEST_F(ShippedHelpFile, ExplainsTheEditorsWithTheProgramsTexts)
{
    struct Needs {
        const char* topic;
        std::vector<std::string> texts;
    };
    // The write road's questions, made by the program itself, so that the help follows a change.
    const std::string busy = "「" + SaveBusyText("（ファイル名）") + "」";
    // The merge question with its count as the help writes it.
    std::string changed = "「" + SaveMergeText("（ファイル名）", 7) + "」";
    // Swaps the sample count 7 for the help's placeholder. This relies on the count standing
    // between two blanks: if a new wording changes that, find gives npos and replace throws
    // std::out_of_range, which fails the test.
    changed.replace(changed.find(" 7 "), 3, " （数） ");
    const std::string conflict = "「次の値はほかのプログラムも変更しました。」";
    const std::string noBackUp = std::string("「") + SaveNoBackUpQuestion + "」";
    // Keyed by topic title. Texts in 「」 must be quoted that way in the help too, and table rows
    // that end in a line end must match to the end of their line, so an extra column in such a row
    // fails the test.
    const Needs needs[] = {
        {"メインメニュー",
         {"「草原覇王記～風の旗と銀の鷹Ⅳ～」", "「国データ」", "「将軍データ」", "「次の画面へ」",
          "「どれかを選択してください！」", "「終了」", "「作業を終了しますか？」",
          "「すでに起動しています」"}},
        {"セーブデータを開く",
         {"「ファイル読み込み」", "「セーブデータ（User*.qf）」", "42 の国", "202 人の将軍",
          "ステータスバー", "「ﾌｧｲﾙ （ファイル名） は開けません」"}},
        {"国データの編集",
         {"| 規模 | 0～9 | 規模 |\n", "| 防御 | 0～800 | 防御 |\n",
          "| 0～50000 | 金銭、食料、負傷兵、兵士 |\n",
          "| 0～200 | 農耕、牧畜、武器、戦術、航海、建築、学術、芸術、医学、工芸 |\n",
          "| 0～255 | ワイン、オリーブ油、砂糖、茶、香辛料、馬、象、ラクダ、塩、毛皮、絹織物、"
          "毛織物、綿織物、青磁器、陶磁器、銀器、ガラス器、銅、銀、金、香料、絵画、篭甲、琥珀、"
          "珊瑚、ヒスイ、真珠、象牙、木材、漢方薬、鉄 |\n",
          "「入力確認」", "「値が無効です。有効値は（0～9）です。」", "「0」",
          "「'abc' は整数ではありません.」"}},
        {"将軍データの編集",
         {"| 0～100 | 忠誠、勲功、政治、戦闘、知力 |\n", "| 0～5 | 歩兵、弓兵、騎馬、水軍 |\n",
          "Ｓ＝5", "Ｅ＝0", "「Ｓなら５～～～Ｅなら０を入力」", "「年齢」", "「入力確認」",
          "「値が無効です。有効値は（0～100）です。」",
          "「値が無効です。有効値は（0～5）です。」"}},
        {"「クリアー」（入力の取り消し）",
         {"一回分", "47 のボックスすべて", "「忠誠」「勲功」「政治」「戦闘」の四つだけ",
          "「知力」"}},
        {"ファイル書き込みとバックアップ",
         {"「ファイル書き込み」", "User1.qf → User1.BAK", "「データを書き換えました。」",
          "「ﾌｧｲﾙ （ファイル名） を作成できません」", "「ｽﾄﾘｰﾑへの書き込みｴﾗｰ」", busy, changed,
          conflict, noBackUp, "「バックアップ処理でエラーが発生しました。」",
          "ゲームを閉じてから"}},
        {"「Ｍａｘにする」（内政熟練度）", {"「内政熟練度」", "「Ｍａｘにする」", "255"}},
        {"メッセージ一覧",
         {"「すでに起動しています」", "「どれかを選択してください！」", "「作業を終了しますか？」",
          "「'abc' は整数ではありません.」", "「ｽﾄﾘｰﾑからの読み込みｴﾗｰ」",
          "「ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました」", "「ｽﾄﾘｰﾑへの書き込みｴﾗｰ」",
          "「データを書き換えました。」", busy, changed, conflict, noBackUp}},
    };
    for (const Needs& n : needs) {
        const std::string& text = Topic(n.topic).Text;
        for (const std::string& wanted : n.texts)
            EXPECT_NE(text.find(wanted), std::string::npos) << n.topic << ": " << wanted;
    }
}

namespace {

// Every question and message a window can show, as the help writes it (a file's name as
// （ファイル名）, a count as （数）...), and the topic of the window that explains it; each is in
// the list of messages too. The write road's and the load's texts are made by the program's
// own functions, so that the help follows a change of wording; the texts the windows pass to
// their boxes themselves are checked against the sources below, so that a new box cannot be
// left out of this table.
struct TWindowText {
    // Used only to label a failure; the lookup goes by topic.
    const char* window;
    std::string topic;
    std::string text;
};

// The first sentence of a text, up to and with its first "。".
std::string FirstSentence(const std::string& text)
{
    // "。" takes three bytes in UTF-8, and adding its length keeps the whole character. The text
    // must contain one: from npos the sum would wrap round to 2 and leave two bytes of the text.
    return text.substr(0, text.find("。") + std::strlen("。"));
}

std::vector<TWindowText> WindowTexts()
{
    const std::string name = "（ファイル名）";
    // Gets a name but is never loaded, so that CheckLength has something to refuse and puts the
    // placeholder name into its message.
    TZubFileDump tooShort(nullptr);
    tooShort.FileName = name;
    std::string merge = SaveMergeText(name, 7);
    merge.replace(merge.find(" 7 "), 3, " （数） ");
    const std::string main = "メインメニュー", open = "セーブデータを開く",
                      country = "国データの編集", general = "将軍データの編集",
                      write = "ファイル書き込みとバックアップ";
    // For the range messages, the first field of each table stands for the rest, so the help needs
    // one example for each editor and not one for each field. Texts written out here must match
    // the help byte for byte, half-width kana included; those that a window passes to a box as a
    // literal must also equal that literal.
    return {
        {"main menu", main, "すでに起動しています"},
        {"main menu", main, "どれかを選択してください！"},
        {"main menu", main, "作業を終了しますか？"},
        {"editors", open,
         "書き込んでいない変更があります。書き込まずに別のファイルを読み込みますか？"},
        {"editors", open, "ﾌｧｲﾙ " + name + " は開けません"},
        {"editors", open, FirstSentence(CheckLength(tooShort, CountryTable).Message)},
        {"editors", open,
         "ファイル " + name +
             " は読み込んでいる間にほかのプログラムが書き換えたので、読み込めませんでした。"},
        {"country editor", country, RangeMessage(CountryTable.Fields.front())},
        {"country editor", country, "'abc' は整数ではありません."},
        {"country editor", country, "書き込んでいない変更があります。書き込まずに閉じますか？"},
        {"general editor", general, RangeMessage(GeneralTable.Fields.front())},
        {"general editor", general, "'abc' は整数ではありません."},
        {"general editor", general, "書き込んでいない変更があります。書き込まずに閉じますか？"},
        {"editors", write, SaveBusyText(name)},
        {"editors", write, merge},
        {"editors", write, SaveChangedText(name)},
        {"editors", write, "次の値はほかのプログラムも変更しました。"},
        {"editors", write, "バックアップ処理でエラーが発生しました。"},
        {"editors", write, SaveNoBackUpQuestion},
        {"editors", write, SaveVersionOnlyQuestion},
        {"editors", write, SaveUnsafeText(name, "（理由）")},
        {"editors", write, FirstSentence(SaveTornText(name, "User1.BAK", true))},
        {"editors", write, SaveRacedText(name)},
        {"editors", write, SaveRacedLostText(name, "（理由）")},
        {"editors", write, SaveChangedBeforeRewriteText(name)},
        {"editors", write, "ﾌｧｲﾙ " + name + " を作成できません"},
        {"editors", write, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ"},
        {"editors", write, "データを書き換えました。"},
    };
}

} // namespace

TEST_F(ShippedHelpFile, EveryQuestionAndMessageOfAWindowIsInItsTopicAndInTheList)
{
    for (const TWindowText& t : WindowTexts()) {
        // Looks for the bare text without 「」, unlike the list of needs above, so the help is free
        // in how it sets the text off. Each entry is looked for twice: in its window's topic and
        // in the list of messages.
        EXPECT_NE(Topic(t.topic).Text.find(t.text), std::string::npos)
            << t.window << ", " << t.topic << ": " << t.text;
        EXPECT_NE(Topic("メッセージ一覧").Text.find(t.text), std::string::npos)
            << t.window << ": " << t.text;
    }
}

// The texts the windows' own code passes to a box, read from the sources.
TEST(WindowSources, EveryTextAWindowPassesToABoxIsInTheTable)
{
    // Takes the first string literal straight after the opening bracket, even when it stands on
    // the next line. Calls that start with a function or a variable are not matched; their texts
    // need an entry in the table by hand. Only the first literal is captured, so a text split into
    // adjacent literals or joined with + would yield just its first piece and fail to match the
    // table.
    const std::regex call(R"re((?:MessageBox|ShowMessage)\(\s*"([^"]+)")re");
    // A text shown from several places counts once. The minimum checked after the loop keeps the
    // test from passing on an empty set, should the pattern stop matching.
    std::set<std::string> found;
    for (const char* folder : {"app", "editors", "sharedforms"}) {
        // Looks only at files directly in each folder, not in subfolders. A folder that does not
        // exist makes the iterator throw, so a moved folder fails the test and is not silently
        // passed over.
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(QF_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".cpp")
                continue;
            std::ifstream in(entry.path());
            std::stringstream source;
            source << in.rdbuf();
            // Kept in a variable because the regex iterator holds positions in the string; a
            // temporary would be gone before the loop read it.
            const std::string text = source.str();
            for (std::sregex_iterator m(text.begin(), text.end(), call), end; m != end; ++m)
                found.insert((*m)[1]);
        }
    }
    // The main menu's two boxes, the entry's refusal and the editors' three at least.
    EXPECT_GE(found.size(), 6u);
    const std::vector<TWindowText> table = WindowTexts();
    for (const std::string& text : found) {
        // Compares whole texts, not parts: a changed word or punctuation mark in a source literal
        // makes the table entry stale and fails the test.
        const bool listed = std::any_of(table.begin(), table.end(),
                                        [&](const TWindowText& t) { return t.text == text; });
        EXPECT_TRUE(listed) << "a box of the windows shows a text the help table does not list: "
                            << text;
    }
}

// What the help once said and the program no longer does: the editors ask before unwritten
// changes are dropped.
TEST_F(ShippedHelpFile, MakesNoneOfTheClaimsTheProgramNoLongerMakes)
{
    // These are banned as bare phrases anywhere in a topic, whatever the sentence says. The second
    // is contained in the first, so an old sentence with the first reports twice, and a new
    // sentence that uses 確認なしに for something else has to be worded differently.
    const char* const claims[] = {"確認なしに捨てられます", "確認なしに", "確かめずに捨て",
                                  "聞かずに捨て"};
    for (const HelpTopic& topic : Request.File.Topics)
        for (const char* claim : claims)
            EXPECT_EQ(topic.Text.find(claim), std::string::npos) << topic.Title << ": " << claim;
}
