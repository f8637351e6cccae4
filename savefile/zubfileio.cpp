#include "savefile/zubfileio.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

// GetSize and every position are signed 32-bit, so an image past this size could be neither
// measured nor addressed. Growing it further is refused the way a failed allocation is.
constexpr int64_t MaxImageSize = INT32_MAX;

const char OutOfMemoryText[] = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";

// Offset + pos wraps around in 32 bits, as the record base arithmetic always has; the result is
// widened only so that the bytes after it can be counted without a second overflow.
int64_t AbsolutePosition(int32_t offset, int32_t pos)
{
    return static_cast<int32_t>(static_cast<uint32_t>(offset) + static_cast<uint32_t>(pos));
}

} // namespace

TZubFileDump::TZubFileDump(TComponent* AOwner) : TComponent(AOwner) {}

TZubFileDump::~TZubFileDump() = default;

bool TZubFileDump::Load()
{
    return Loaded(ReadWholeFile(FileName, FImage, MaxImageSize, &Stamp), 0);
}

bool TZubFileDump::LoadFrom(const TFd& file, int32_t headLength)
{
    if (headLength > 0)
        return Loaded(ReadFdHead(file, FImage, static_cast<size_t>(headLength), &Stamp),
                      headLength);
    return Loaded(ReadWholeFd(file, FImage, MaxImageSize, &Stamp), 0);
}

void TZubFileDump::Swap(TZubFileDump& other)
{
    std::swap(FImage, other.FImage);
    std::swap(Stamp, other.Stamp);
    std::swap(FHeadLength, other.FHeadLength);
}

bool TZubFileDump::LoadHead(int32_t length) { return LoadHeadStamped(length, true); }

bool TZubFileDump::LoadHeadToCompare(int32_t length) { return LoadHeadStamped(length, false); }

bool TZubFileDump::LoadHeadStamped(int32_t length, bool stamped)
{
    // A stamp is taken only of what is then the image. At least one byte, so that a head image
    // is never taken for a whole one.
    TFileStamp stamp;
    const int32_t head = std::max(length, 1);
    if (!Loaded(ReadFileHead(FileName, FImage, static_cast<size_t>(head),
                             stamped ? &stamp : nullptr, &FSpare),
                head))
        return false;
    Stamp = stamp;
    return true;
}

bool TZubFileDump::Loaded(const TFileReadResult& result, int32_t headLength)
{
    if (result == TFileRead::Ok) {
        FHeadLength = headLength;
        return true;
    }
    Error = result.Error;
    switch (result.Status) {
    case TFileRead::Ok:
        break;
    case TFileRead::OpenFailed:
        ErrMsg = "ﾌｧｲﾙ " + FileName + " は開けません";
        break;
    case TFileRead::ReadFailed:
        ErrMsg = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
        break;
    case TFileRead::NoMemory:
        ErrMsg = OutOfMemoryText;
        break;
    case TFileRead::Changing:
        ErrMsg =
            "ファイル " + FileName +
            " は読み込んでいる間にほかのプログラムが書き換えたので、読み込めませんでした。しばらくしてからもう一度読み込んでください。";
        break;
    }
    return false;
}

bool TZubFileDump::Save() { return Write(TWriteOptions{}) == TFileWrite::Ok; }

TFileWriteResult TZubFileDump::Write(const TWriteOptions& options)
{
    // An image of the head only is refused before anything on disk is touched.
    return Written(
        FHeadLength > 0
            ? TFileWriteResult{TFileWrite::CreateFailed, ProgramError("write", HeadOnlyImage)}
            : WriteFile(FileName, {FImage.data(), FImage.size(), nullptr}, options, &Stamp));
}

TFileWriteResult TZubFileDump::WriteChanges(const TFd& file, const std::vector<TFilePatch>& changes,
                                            const TWriteOptions& options)
{
    const TFileStamp now = StampOf(file, 0);
    if (!now.Exists)
        return Written({TFileWrite::CreateFailed, LastSysError("stat")});
    TFileStamp written;
    const TFileWriteResult result = WriteFile(
        FileName, {nullptr, static_cast<size_t>(now.Size), &file, &changes}, options, &written);
    if (result == TFileWrite::Ok) {
        // The file written is the image's bytes where it has them, so their digest is its.
        Stamp = written;
        Stamp.Digest = DigestOf(FImage.data(), FImage.size());
    }
    return Written(result);
}

TFileWriteResult TZubFileDump::Written(const TFileWriteResult& result)
{
    if (result != TFileWrite::Ok)
        Error = result.Error;
    switch (result.Status) {
    case TFileWrite::Ok:
        break;
    case TFileWrite::CreateFailed:
    case TFileWrite::Changed:
        ErrMsg = "ﾌｧｲﾙ " + FileName + " を作成できません";
        break;
    case TFileWrite::WriteFailed:
    case TFileWrite::Torn:
        ErrMsg = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
        break;
    }
    return result;
}

int32_t TZubFileDump::GetSize() const { return static_cast<int32_t>(FImage.size()); }

bool TZubFileDump::Modified() const
{
    // Before any load or save there is no file the image came from: only an empty image is none.
    if (!Stamp.Exists)
        return !FImage.empty();
    // A head image is shorter than its file by design; its digest is the head's.
    return (FHeadLength == 0 && static_cast<int64_t>(FImage.size()) != Stamp.Size) ||
           DigestOf(FImage.data(), FImage.size()) != Stamp.Digest;
}

uint32_t TZubFileDump::ReadLittleEndian(int32_t pos, int width) const
{
    return ReadAt(static_cast<int32_t>(AbsolutePosition(Offset, pos)), width);
}

void TZubFileDump::WriteLittleEndian(uint32_t value, int32_t pos, int width)
{
    WriteAt(value, static_cast<int32_t>(AbsolutePosition(Offset, pos)), width);
}

uint32_t TZubFileDump::ReadAt(int32_t at, int width) const
{
    const int64_t size = static_cast<int64_t>(FImage.size());
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        if (at + i >= 0 && at + i < size)
            value |= static_cast<uint32_t>(FImage[static_cast<size_t>(at + i)]) << (8 * i);
    return value;
}

std::vector<uint8_t> TZubFileDump::BytesAt(int32_t at, int32_t end) const
{
    const int64_t from = std::max<int64_t>(at, 0);
    const int64_t to = std::min<int64_t>(end, static_cast<int64_t>(FImage.size()));
    if (from >= to)
        return {};
    return {FImage.begin() + from, FImage.begin() + to};
}

const uint8_t* TZubFileDump::DataAt(int32_t at, int32_t length) const
{
    if (at < 0 || length < 0 || static_cast<int64_t>(at) + length > GetSize())
        return nullptr;
    return FImage.data() + at;
}

void TZubFileDump::WriteAt(uint32_t value, int32_t at, int width)
{
    if (at < 0)
        return;
    const int64_t end = static_cast<int64_t>(at) + width;
    if (end > static_cast<int64_t>(FImage.size())) {
        if (end > MaxImageSize) {
            ErrMsg = OutOfMemoryText;
            return;
        }
        try {
            FImage.resize(static_cast<size_t>(end), 0);
        } catch (const std::bad_alloc&) {
            ErrMsg = OutOfMemoryText;
            return;
        } catch (const std::length_error&) {
            ErrMsg = OutOfMemoryText;
            return;
        }
    }
    for (int i = 0; i < width; ++i)
        FImage[static_cast<size_t>(at + i)] = static_cast<uint8_t>(value >> (8 * i));
}

int32_t TZubFileDump::ReadInt(int32_t pos) const
{
    return static_cast<int32_t>(ReadLittleEndian(pos, 4));
}
int32_t TZubFileDump::ReadLong(int32_t pos) const { return ReadInt(pos); }
int16_t TZubFileDump::ReadShort(int32_t pos) const
{
    return static_cast<int16_t>(ReadLittleEndian(pos, 2));
}
char TZubFileDump::ReadChar(int32_t pos) const
{
    return static_cast<char>(ReadLittleEndian(pos, 1));
}
uint32_t TZubFileDump::ReadUInt(int32_t pos) const { return ReadLittleEndian(pos, 4); }
uint32_t TZubFileDump::ReadDWord(int32_t pos) const { return ReadUInt(pos); }
uint16_t TZubFileDump::ReadWord(int32_t pos) const
{
    return static_cast<uint16_t>(ReadLittleEndian(pos, 2));
}
uint8_t TZubFileDump::ReadByte(int32_t pos) const
{
    return static_cast<uint8_t>(ReadLittleEndian(pos, 1));
}

void TZubFileDump::WriteInt(int32_t value, int32_t pos)
{
    WriteLittleEndian(static_cast<uint32_t>(value), pos, 4);
}
void TZubFileDump::WriteLong(int32_t value, int32_t pos) { WriteInt(value, pos); }
void TZubFileDump::WriteShort(int16_t value, int32_t pos)
{
    WriteLittleEndian(static_cast<uint16_t>(value), pos, 2);
}
void TZubFileDump::WriteChar(char value, int32_t pos)
{
    WriteLittleEndian(static_cast<uint8_t>(value), pos, 1);
}
void TZubFileDump::WriteUInt(uint32_t value, int32_t pos) { WriteLittleEndian(value, pos, 4); }
void TZubFileDump::WriteDWord(uint32_t value, int32_t pos) { WriteUInt(value, pos); }
void TZubFileDump::WriteWord(uint16_t value, int32_t pos) { WriteLittleEndian(value, pos, 2); }
void TZubFileDump::WriteByte(uint8_t value, int32_t pos) { WriteLittleEndian(value, pos, 1); }
