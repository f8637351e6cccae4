#include "rtl/codec.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

const char ReplacementCharacter[] = "\xEF\xBF\xBD"; // U+FFFD in UTF-8

// A lead byte followed by a byte of the upper trail range is one character, even when the pair is
// unassigned: taking only the lead would make the trail start a wrong character of its own. An
// ASCII byte after a lead is read again by itself, so no letter is lost to a broken lead.
size_t InvalidLength(const char* in, size_t left)
{
    const auto lead = static_cast<unsigned char>(in[0]);
    if (left >= 2 && IsCP932LeadByte(lead)) {
        const auto trail = static_cast<unsigned char>(in[1]);
        if (trail >= 0x80 && trail <= 0xFC)
            return 2;
    }
    return 1;
}

} // namespace

AnsiString DecodeCP932(const AnsiString& bytes)
{
    // glibc's CP932 keeps 1A, 1C and 7F as they are and maps the NEC and IBM rows, where Qt's
    // decoder swaps those control bytes and drops a trailing lead byte.
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Exception(AnsiString("iconv CP932: ") + std::strerror(errno));

    AnsiString out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[256];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ (no such character) or EINVAL (cut short at the end): show it, go on after it.
        const size_t skip = InvalidLength(in, inLeft);
        out += ReplacementCharacter;
        in += skip;
        inLeft -= skip;
    }
    iconv_close(cd);
    return out;
}
