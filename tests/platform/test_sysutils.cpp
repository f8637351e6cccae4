/*
 * Checks how text is trimmed and turned into 32-bit integers. Trim is tested on raw bytes, then a
 * table of texts runs through TryStrToInt, which reports failure by its result. StrToInt is tested
 * for the error it raises instead, whose message quotes the text after trimming.
 */
#include "rtl/sysutils.h"

#include <gtest/gtest.h>

#include <optional>

TEST(Trim, RemovesControlBytesAndBlanksAtBothEndsOnly)
{
    // The explicit lengths let the texts hold NUL bytes, which would otherwise end them.
    EXPECT_EQ(Trim(AnsiString("\x01\t 12 \r\n\x20", 9)), "12");
    EXPECT_EQ(Trim(AnsiString("\0a b\0", 5)), "a b");
    EXPECT_EQ(Trim("   "), "");
    // A full-width blank is text, not a blank.
    EXPECT_EQ(Trim("\xE3\x80\x80"
                   "7 "),
              "\xE3\x80\x80"
              "7");
    // The CP932 full-width blank. The literal is split because a hex escape would take in the 7 as
    // another digit.
    EXPECT_EQ(Trim("\x81\x40"
                   "7"),
              "\x81\x40"
              "7");
}

struct Conversion {
    const char* text;
    std::optional<int32_t> value;
};

TEST(StrToInt, AcceptsOnlyTheIntegerForms)
{
    // Decimals must fit the signed range, while hex may fill all 32 bits: $FFFFFFFF is -1, but
    // $100000000 needs a 33rd bit. A sign goes with decimals only.
    const Conversion cases[] = {
        {"0", 0},
        {"42", 42},
        {" 42 ", 42},
        {"\t07", 7},
        {"+5", 5},
        {"-5", -5},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"000000000000012", 12},
        {"$1F", 31},
        {"$ff", 255},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0XaB", 171},
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"$100000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"--1", std::nullopt},
        {"-$10", std::nullopt},
        {"+0x10", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$G", std::nullopt},
        {"12a", std::nullopt},
        {"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt}, // full-width 12
        {"\xE3\x80\x80"
         "1",
         std::nullopt}, // full-width blank before 1
    };
    for (const auto& c : cases) {
        // No case expects 12345, so a success that leaves v unset is caught.
        int32_t v = 12345;
        const bool ok = TryStrToInt(c.text, v);
        EXPECT_EQ(ok, c.value.has_value()) << '"' << c.text << '"';
        if (c.value && ok) {
            EXPECT_EQ(v, *c.value) << '"' << c.text << '"';
        }
    }
}

TEST(StrToInt, ErrorNamesTheTrimmedText)
{
    try {
        StrToInt("  abc \t");
        FAIL() << "no error raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' は整数ではありません");
    }
    try {
        StrToInt("");
        FAIL() << "no error raised";
    } catch (const Exception& e) {
        // Caught as Exception here, so the conversion error must also be reachable through that
        // base type.
        EXPECT_EQ(e.Message(), "'' は整数ではありません");
    }
    EXPECT_EQ(StrToInt(" 12 "), 12);
}
