#include "rtl/codec.h"

namespace {

// glibc's CP932, written out by scripts/gen-cp932: it keeps 1A, 1C and 7F as they are and maps
// the NEC and IBM rows, where Qt's decoder swaps those control bytes and drops a trailing lead
// byte. A table of our own decodes the same on Windows, which has no iconv.
#include "rtl/cp932table.inc"

constexpr char16_t NoCharacter = 0xFFFF;
constexpr unsigned char FirstTrail = 0x40, LastTrail = 0xFC;

const char ReplacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

char16_t PairCharacter(unsigned char lead, unsigned char trail)
{
    if (trail < FirstTrail || trail > LastTrail)
        return NoCharacter;
    const int row = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + (0x9F - 0x81 + 1);
    return CP932Pairs[row][trail - FirstTrail];
}

void AppendUtf8(AnsiString& out, char16_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A lead byte followed by a byte of the upper trail range is one character, even when the pair is
// unassigned: taking only the lead would make the trail start a wrong character of its own. An
// ASCII byte after a lead is read again by itself, so no letter is lost to a broken lead.
size_t InvalidLength(const unsigned char* in, size_t left)
{
    return left >= 2 && IsCP932LeadByte(in[0]) && in[1] >= 0x80 && in[1] <= 0xFC ? 2 : 1;
}

} // namespace

AnsiString DecodeCP932(const AnsiString& bytes)
{
    AnsiString out;
    out.reserve(bytes.size() * 3 / 2);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t left = bytes.size(); left > 0;) {
        char16_t c = CP932Single[in[0]];
        size_t length = 1;
        if (c == NoCharacter && left >= 2 && IsCP932LeadByte(in[0])) {
            c = PairCharacter(in[0], in[1]);
            length = 2;
        }
        if (c == NoCharacter) {
            // No such character, or one cut short at the end: show it, go on after it.
            out += ReplacementCharacter;
            length = InvalidLength(in, left);
        } else {
            AppendUtf8(out, c);
        }
        in += length;
        left -= length;
    }
    return out;
}
