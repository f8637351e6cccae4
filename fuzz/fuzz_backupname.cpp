// The backup-name splitter on any byte string. Whatever the name, the backup is the name with
// at most its extension (one dot and what follows, no separator) cut off and ".BAK" put in its
// place, or "~ZUBBKUP.BAK" when nothing is left; nothing else of the name is cut or changed; it
// is refused only for a wildcard in the final component, and always for one there; and the
// backup name of a backup name is itself.
#include "savefile/zubbkup.h"

#include <algorithm>
#include <cstdlib>

namespace {

const AnsiString WildcardText = "ファイル名にワイルドカードが含まれています。";
const AnsiString Suffix = ".BAK";

bool StartsWith(const AnsiString& s, const AnsiString& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const AnsiString name(reinterpret_cast<const char*>(data), size);
    TZubBackUpFile backup(nullptr);
    const AnsiString made = backup.MakeBackUpName(name);

    // '/' is never a trail byte, so the final component begins after the last one at the latest;
    // a backslash may be a trail byte, so past the last backslash lies final component for sure.
    const size_t lastSlash = name.rfind('/');
    const size_t afterSlash = lastSlash == AnsiString::npos ? 0 : lastSlash + 1;
    const size_t lastAny = name.find_last_of("/\\");
    size_t surelyFinal = lastAny == AnsiString::npos ? 0 : lastAny + 1;
    if (name.size() >= 2 && name[1] == ':')
        surelyFinal = std::max<size_t>(surelyFinal, 2);

    if (made.empty()) {
        if (backup.ErrMsg != WildcardText ||
            name.find_first_of("*?", afterSlash) == AnsiString::npos)
            std::abort();
        return 0;
    }
    if (!backup.ErrMsg.empty() || name.find_first_of("*?", surelyFinal) != AnsiString::npos)
        std::abort();
    if (made.size() < Suffix.size() ||
        made.compare(made.size() - Suffix.size(), Suffix.size(), Suffix) != 0)
        std::abort();

    const AnsiString stem = made.substr(0, made.size() - Suffix.size());
    if (!StartsWith(name, stem) || stem.empty()) {
        // Only a name that is nothing but an extension leaves no stem of its own.
        if (stem != "~ZUBBKUP" ||
            !(name.empty() || (name[0] == '.' && name.find_first_of("./", 1) == AnsiString::npos)))
            std::abort();
    } else {
        const AnsiString cut = name.substr(stem.size());
        if (!cut.empty() && (cut[0] != '.' || cut.find_first_of("./", 1) != AnsiString::npos))
            std::abort();
    }

    TZubBackUpFile again(nullptr);
    if (again.MakeBackUpName(made) != made)
        std::abort();
    return 0;
}
