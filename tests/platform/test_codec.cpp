/*
 * Checks the decoding of CP932 bytes to UTF-8, first against a table of chosen sequences, then
 * over every ASCII byte and every pair of bytes. The pair test has no table of answers: it uses
 * CountCodePoints to see that the output is well formed, and compares the decoder with itself on
 * the single bytes.
 */
#include "rtl/codec.h"

#include <gtest/gtest.h>

namespace {

// The UTF-8 form of U+FFFD, the replacement character, expected wherever bytes make no character.
const std::string FFFD = "\xEF\xBF\xBD";

struct Decoding {
    const char* what;
    std::string cp932;
    std::string utf8;
};

// Decodes text one code point at a time; false for a malformed UTF-8 sequence.
bool CountCodePoints(const std::string& s, size_t& count)
{
    count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        // The lead byte's high bits give the length: 0xE3 >> 4 is 14, so "あ" (E3 81 82) takes
        // three bytes. A stray continuation byte such as 0x82 matches no pattern and gives 0.
        const auto b = static_cast<unsigned char>(s[i]);
        const size_t n = b < 0x80         ? 1
                         : (b >> 5) == 6  ? 2
                         : (b >> 4) == 14 ? 3
                         : (b >> 3) == 30 ? 4
                                          : 0;
        if (n == 0 || i + n > s.size())
            return false;
        // Continuation bytes have the top bits 10, so 0x82 >> 6 is 2. Only this structure is
        // checked, not overlong forms or surrogates.
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

} // namespace

TEST(DecodeCP932, DecodesEachSequenceAsAPersonReadsIt)
{
    // The NUL case passes an explicit length, since a plain literal would end at the NUL. The
    // literal "\x82" "A" is split because A is a hex digit and would be read into the escape.
    const Decoding cases[] = {
        {"empty", "", ""},
        {"ASCII", "User1", "User1"},
        {"hiragana", "\x82\xA0\x82\xA2", "あい"},
        {"kanji with a 5C trail byte", "\x95\x5C", "表"},
        {"another 5C trail", "\x8F\x5C", "十"},
        {"NEC Roman numeral IV", "\x87\x57", "Ⅳ"},
        {"NEC Roman numeral I", "\x87\x54", "Ⅰ"},
        {"NEC-selected IBM extension", "\xED\x40", "纊"},
        {"IBM extension", "\xFA\x40", "ⅰ"},
        {"user-defined area", "\xF0\x40", "\xEE\x80\x80"},
        {"half-width katakana", "\xB1\xB2", "ｱｲ"},
        {"wave dash", "\x81\x60", "～"},
        {"backslash and tilde stay ASCII", "\x5C\x7E", "\\~"},
        {"control bytes pass through unchanged", "\x1A\x1C\x7F", "\x1A\x1C\x7F"},
        {"NUL passes through", std::string("A\0B", 3), std::string("A\0B", 3)},
        {"lone lead byte at the end", "\x82", FFFD},
        {"lone lead byte after a character", "\x82\xA0\x82", "あ" + FFFD},
        {"lead byte before ASCII keeps the letter",
         "\x82"
         "A",
         FFFD + "A"},
        {"unassigned pair is one character", "\x85\x9F\x82\xA0", FFFD + "あ"},
        {"bytes that start no character", "\x80\xA0\xFD\xFE\xFF", FFFD + FFFD + FFFD + FFFD + FFFD},
    };
    for (const Decoding& c : cases)
        EXPECT_EQ(DecodeCP932(c.cp932), c.utf8) << c.what;
}

TEST(DecodeCP932, AsciiBytesAreThemselves)
{
    for (int b = 0; b < 0x80; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(DecodeCP932(byte), byte) << "byte " << b;
    }
}

// Every pair of bytes gives well-formed UTF-8 that is either one character or the two bytes
// decoded one by one: no byte of a name ever vanishes.
TEST(DecodeCP932, NoPairOfBytesLosesAByte)
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::string first(1, static_cast<char>(a)), second(1, static_cast<char>(b));
            const std::string out = DecodeCP932(first + second);
            size_t count = 0;
            ASSERT_TRUE(CountCodePoints(out, count)) << a << " " << b;
            // 82 A0 gives one character and passes here. 82 41 gives two, U+FFFD and "A", which
            // must equal the two bytes decoded apart.
            if (count != 1) {
                ASSERT_EQ(out, DecodeCP932(first) + DecodeCP932(second)) << a << " " << b;
            }
        }
}
