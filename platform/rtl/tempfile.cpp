#include "rtl/tempfile.h"

#include <random>

namespace {

constexpr char TempMarker[] = ".tmp-";
constexpr size_t TempSuffixLength = 6;
constexpr char SuffixAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The longest name a folder holds (bytes on POSIX, UTF-16 units on Windows, where this is the
// stricter of the two).
constexpr size_t MaxNameLength = 255;

} // namespace

TTemporaryFile::TTemporaryFile(TTemporaryFile&& other) noexcept
    : File(std::move(other.File)),
      Path(std::move(other.Path)),
      Error(other.Error),
      FPlaced(other.FPlaced)
{
}

// A long name is shortened so that the temporary name still fits, at the start of a UTF-8
// character, so that the stem reads back from a listing as it was made.
AnsiString TemporaryStem(const AnsiString& name)
{
    size_t room = MaxNameLength - 1 - (sizeof TempMarker - 1) - TempSuffixLength;
    if (room < name.size())
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80)
            --room;
    return "." + name.substr(0, room) + TempMarker;
}

bool IsTemporaryOf(const AnsiString& entry, const AnsiString& stem)
{
    if (entry.size() != stem.size() + TempSuffixLength || entry.compare(0, stem.size(), stem) != 0)
        return false;
    return entry.find_first_not_of(SuffixAlphabet, stem.size()) == AnsiString::npos;
}

AnsiString RandomTemporarySuffix()
{
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof SuffixAlphabet - 2);
    AnsiString suffix(TempSuffixLength, ' ');
    for (char& c : suffix)
        c = SuffixAlphabet[pick(generator)];
    return suffix;
}
