#include "importfile.h"

#include "records.h"
#include "rtl/codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qfsave {

std::string ReadImportFile(const std::string& path)
{
    const std::string cannotOpen = "ﾌｧｲﾙ " + path + " は開けません";
    // Not blocking on open: a named pipe without a writer reads as empty instead of hanging.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw TFileError(cannotOpen + ReadReason(path));
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0)
        throw TFileError(cannotOpen + ReadReason(path));
    if (S_ISDIR(st.st_mode))
        throw TFileError(cannotOpen + "（フォルダーです）");
    // A device such as /dev/zero or a terminal is no file a spreadsheet wrote.
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        throw TFileError(cannotOpen + "（通常のファイルではありません）");
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw TFileError("ｽﾄﾘｰﾑからの読み込みｴﾗｰ: " + path);
        if (n == 0)
            return bytes;
        if (bytes.size() + static_cast<size_t>(n) > MaxImportSize)
            throw TFileError("ファイル " + path + " は大きすぎます（" + std::to_string(MaxImportSize / 1024 / 1024) +
                             " MiB まで）");
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0;
            if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            if (b == 0xF4)
                high = 0x8F;
        } else
            return false;
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
                return false;
        }
        i += length;
    }
    return true;
}

} // namespace

TImportText DecodeImportText(const std::string& bytes)
{
    if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)
        throw TEncodingError("UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください");
    // NUL bytes are what UTF-16 without a mark looks like; no CSV or JSON holds one.
    if (bytes.find('\0') != std::string::npos)
        throw TEncodingError("NUL バイトがあります。UTF-16 のファイルは読めません。UTF-8（または CP932）で保存してください");
    const std::string text = bytes.rfind(Utf8Bom, 0) == 0 ? bytes.substr(3) : bytes;
    if (IsUtf8(text))
        return {text, false};
    // CP932 holds no U+FFFD, so one in the decoded text marks a byte that is no CP932.
    const std::string decoded = DecodeCP932(text);
    if (decoded.find("\xEF\xBF\xBD") != std::string::npos)
        throw TEncodingError("文字コードが UTF-8 でも CP932 でもありません");
    return {decoded, true};
}

} // namespace qfsave
