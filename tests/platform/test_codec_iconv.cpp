// The table decoder against glibc's iconv, whose CP932 the table was made from: every input of
// one and two bytes, every pair cut short or followed by more, and long mixed runs.
#include "cp932iconv.h"
#include "rtl/codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

std::string Hex(const std::string& s)
{
    std::string out;
    char cell[4];
    for (unsigned char c : s) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        out += cell;
    }
    return out;
}

} // namespace

TEST(DecodeCP932AsIconv, EverySingleByte)
{
    for (int b = 0; b < 256; ++b)
        ASSERT_EQ(DecodeCP932(Bytes({b})), IconvDecodeCP932(Bytes({b}))) << Hex(Bytes({b}));
}

TEST(DecodeCP932AsIconv, EveryPairOfBytes)
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string in = Bytes({a, b});
            ASSERT_EQ(DecodeCP932(in), IconvDecodeCP932(in)) << Hex(in);
        }
}

// A pair between other bytes: a lead cut short at the end, an ASCII letter or a character
// before it, and a lone trail or lead after it.
TEST(DecodeCP932AsIconv, EveryPairAmongOtherBytes)
{
    const std::string around[][2] = {
        {"", "\x82"}, {"A", ""}, {"\x82\xA0", "\xFC"}, {"\x81", "\x40"}, {"", "\xA0\x82\xA0"}};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            for (const auto& [before, after] : around) {
                const std::string in = before + Bytes({a, b}) + after;
                ASSERT_EQ(DecodeCP932(in), IconvDecodeCP932(in)) << Hex(in);
            }
}

// Runs drawn mostly from lead and trail bytes, so that valid, unassigned and cut pairs meet in
// every order and at every length up to a whole name field and beyond.
TEST(DecodeCP932AsIconv, MixedRuns)
{
    std::mt19937 random(932);
    const std::string pool =
        Bytes({0x00, 0x1A, 0x41, 0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x87, 0x88, 0x9F, 0xA0,
               0xA1, 0xDF, 0xE0, 0xEA, 0xED, 0xEE, 0xF0, 0xFA, 0xFC, 0xFD, 0xFF, 0x40, 0x9E});
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1), any(0, 255), length(1, 40);
    for (int run = 0; run < 200000; ++run) {
        std::string in;
        for (size_t n = length(random); n > 0; --n)
            in += run % 4 == 0 ? static_cast<char>(any(random)) : pool[pick(random)];
        ASSERT_EQ(DecodeCP932(in), IconvDecodeCP932(in)) << Hex(in);
    }
}
