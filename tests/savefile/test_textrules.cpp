#include "savefile/textrules.h"

#include <gtest/gtest.h>

namespace {

struct TNumberCase {
    const char* Text;
    bool Valid;
    int32_t Value;
};

TEST(TTextRules, NumbersReadWithFullWidthDigitsAndMinus)
{
    const TNumberCase cases[] = {
        {"50", true, 50},
        {"５０", true, 50},
        {"０１２３４５６７８９", true, 123456789},
        {"１２３４５６７８９", true, 123456789},
        {"－３", true, -3}, // U+FF0D
        {"−３", true, -3},  // U+2212
        {"-３", true, -3},
        {"－3", true, -3},
        {"５0５", true, 505},
        {" ５０ ", true, 50}, // ASCII blanks at the ends are trimmed, as before
        {"５０　", false, 0}, // a full-width blank is text, as in the boxes
        {"２１４７４８３６４７", true, 2147483647},
        {"２１４７４８３６４８", false, 0},
        {"－２１４７４８３６４８", true, -2147483648LL},
        {"－－３", false, 0},
        {"３－", false, 0},
        {"＋３", false, 0}, // only digits and minus are narrowed
        {"５ｘ", false, 0},
        {"", false, 0},
        {"\xEF\xBC", false, 0},     // a character cut short stays bytes
        {"\xEF\xBC\x9A", false, 0}, // U+FF1A, past ９
        {"\xEF\xBC\x8F", false, 0}, // U+FF0F, beside U+FF10
        {"$１０", true, 16},
    };
    for (const TNumberCase& c : cases) {
        int32_t value = 0;
        const bool valid = TryReadNumber(c.Text, value);
        EXPECT_EQ(valid, c.Valid) << c.Text;
        if (valid && c.Valid) {
            EXPECT_EQ(value, c.Value) << c.Text;
        }
    }
}

TEST(TTextRules, NarrowingTouchesOnlyDigitsAndMinus)
{
    EXPECT_EQ(NarrowDigits("金銭＝５０、－３−９"), "金銭＝50、-3-9");
    EXPECT_EQ(NarrowDigits("ＡＢ０ｚ"), "ＡＢ0ｚ");
    EXPECT_EQ(NarrowDigits("／０９：－＋"),
              "／09：-＋"); // the neighbours of the digits and the minus stay
    EXPECT_EQ(NarrowDigits("\xEF\xBC"), "\xEF\xBC");
}

TEST(TTextRules, AnErrorQuotesTheTextAsTyped)
{
    EXPECT_EQ(ReadNumber("－３"), -3);
    for (const char* typed : {"５ｘ", " ５ｘ ", "－－３", "abc"}) {
        try {
            ReadNumber(typed);
            ADD_FAILURE() << typed << " was read";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + Trim(typed) + "' は整数ではありません");
        }
    }
}

struct TGuardCase {
    const char* Text;
    const char* Cell;
};

TEST(TTextRules, CsvGuardAndItsReverse)
{
    const TGuardCase cases[] = {
        {"=1+2", "'=1+2"},     {"+81", "'+81"},
        {"-3", "'-3"},         {"@SUM(A1)", "'@SUM(A1)"},
        {"\tname", "'\tname"}, {"\rname", "'\rname"},
        {"'Brien", "''Brien"}, {"''", "'''"},
        {"'", "''"},           {"能登十兵衛", "能登十兵衛"},
        {"a=b", "a=b"},        {" =x", " =x"},
        {"＝全角", "＝全角"},  {"", ""},
    };
    for (const TGuardCase& c : cases) {
        EXPECT_EQ(GuardCsvText(c.Text), c.Cell) << c.Text;
        EXPECT_EQ(UnguardCsvText(c.Cell), c.Text) << c.Cell;
    }
}

TEST(TTextRules, TheReverseDropsOneApostropheOnly)
{
    EXPECT_EQ(UnguardCsvText("'''x"), "''x");
    EXPECT_EQ(UnguardCsvText("x'"), "x'");
    EXPECT_EQ(UnguardCsvText("=x"), "=x"); // a cell a person typed unguarded comes in as it is
}

} // namespace
