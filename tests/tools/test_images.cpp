// The about box's pictures and the program icon, read from their headers byte by byte: the
// about box relies on their sizes and on the depths it was designed with.
#include <QImage>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& name)
{
    std::ifstream in(std::string(QF_IMAGE_DIR) + "/" + name, std::ios::binary);
    // Records the failure but goes on: a file that cannot be opened yields an empty vector, so
    // sizes must be checked before bytes are read.
    EXPECT_TRUE(in) << name;
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The low byte comes first: 0x2C 0x01 gives 0x2C + 0x100 = 300. There is no bounds check, so the
// caller must know that the bytes exist.
uint32_t U16le(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32le(const Bytes& b, size_t at) { return U16le(b, at) | U16le(b, at + 2) << 16; }
uint32_t U32be(const Bytes& b, size_t at)
{
    // The first byte is widened before its shift, because as an int a value of 0x80 or more would
    // reach the sign bit.
    return uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct Bmp {
    // A positive Height means the rows are stored from the bottom up, a negative one from the top
    // down.
    int32_t Width = 0, Height = 0;
    int Bits = 0;
    uint32_t Colours = 0;
    std::vector<uint32_t> Palette; // 0xRRGGBB
    Bytes Data;
    uint32_t Stride = 0;

    // Palette index of the pixel at (x, y), y counted from the top.
    int Index(int x, int y) const
    {
        // With Height 200 and Stride 300, y = 0 starts at 199 * 300 = 59700, the last row in the
        // file.
        const size_t row = (Height > 0 ? Height - 1 - y : y) * size_t(Stride);
        if (Bits == 8)
            return Data[row + x];
        // Two pixels share a byte and the left one has the high four bits: x = 5 is the low half
        // of byte 2.
        const uint8_t pair = Data[row + x / 2];
        return x % 2 ? pair & 0x0F : pair >> 4;
    }
};

// Checks the header of an uncompressed, palette-based BMP and returns its fields.
Bmp ReadBmp(const std::string& name)
{
    const Bytes b = ReadFile(name);
    Bmp bmp;
    EXPECT_GE(b.size(), 54u) << name;
    // The fields read below lie in the first 54 bytes, the 14-byte file header and the 40-byte
    // info header.
    if (b.size() < 54)
        return bmp;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(U32le(b, 2), b.size()) << "file size field";
    EXPECT_EQ(U32le(b, 14), 40u) << "BITMAPINFOHEADER";
    bmp.Width = int32_t(U32le(b, 18));
    bmp.Height = int32_t(U32le(b, 22));
    EXPECT_EQ(U16le(b, 26), 1u) << "planes";
    bmp.Bits = int(U16le(b, 28));
    EXPECT_EQ(U32le(b, 30), 0u) << "uncompressed";
    // A stored count of 0 stands for the full palette, 256 colours at 8 bits or 16 at 4 bits.
    bmp.Colours = U32le(b, 46) ? U32le(b, 46) : 1u << bmp.Bits;
    const uint32_t offset = U32le(b, 10);
    // Each palette entry takes 4 bytes, so the pixels begin at 1078 for 256 colours and at 118 for
    // 16.
    EXPECT_EQ(offset, 54 + 4 * bmp.Colours) << "pixels follow the palette";
    // Rounds the row's bits up to whole 32-bit words: 32 pixels of 4 bits are 128 bits, or 16
    // bytes; 300 pixels of 8 bits come to 300 bytes.
    bmp.Stride = (uint32_t(bmp.Width) * bmp.Bits + 31) / 32 * 4;
    const size_t height = size_t(bmp.Height < 0 ? -bmp.Height : bmp.Height);
    EXPECT_EQ(b.size(), offset + bmp.Stride * height) << "pixel rows, each padded to 4 bytes";
    // The header fields are set by now, but Palette and Data stay empty, because filling them
    // could read past the end.
    if (b.size() < offset + bmp.Stride * height)
        return bmp;
    // The file stores blue, green, red and a fourth byte that is skipped; they are put together as
    // 0xRRGGBB so that they compare directly with QImage's pixels.
    for (uint32_t i = 0; i < bmp.Colours; ++i)
        bmp.Palette.push_back(uint32_t(b[54 + 4 * i + 2]) << 16 | b[54 + 4 * i + 1] << 8 |
                              b[54 + 4 * i]);
    bmp.Data.assign(b.begin() + offset, b.end());
    return bmp;
}

double Luminance(uint32_t rgb)
{
    // The weights add up to 1, so a grey of 128 gives 128 and the result runs from 0 to 255.
    return 0.299 * (rgb >> 16 & 0xFF) + 0.587 * (rgb >> 8 & 0xFF) + 0.114 * (rgb & 0xFF);
}

} // namespace

TEST(AboutImages, BackgroundIs300By200With8BitsAndA256ColourPalette)
{
    const Bmp back = ReadBmp("about_back.bmp");
    EXPECT_EQ(back.Width, 300);
    EXPECT_EQ(back.Height, 200);
    EXPECT_EQ(back.Bits, 8);
    EXPECT_EQ(back.Colours, 256u);
    // The loop below reads every pixel, so a wrong size must stop the test here.
    ASSERT_EQ(back.Data.size(), 300u * 200u);

    // Black credits with a grey (128) shadow must read everywhere: every pixel is far
    // lighter than the shadow.
    double darkest = 255;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            darkest = std::min(darkest, Luminance(back.Palette[back.Index(x, y)]));
    EXPECT_GT(darkest, 170.0);

    const QImage image(QF_IMAGE_DIR "/about_back.bmp");
    EXPECT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(image.format(), QImage::Format_Indexed8);
    EXPECT_EQ(image.colorCount(), 256);
    // Qt's decoder must agree with Index on a pixel of the bottom row, which is stored first. The
    // mask removes the alpha that QImage adds.
    EXPECT_EQ(image.pixel(150, 199) & 0xFFFFFF, back.Palette[back.Index(150, 199)]);
}

TEST(AboutImages, FlagIs32By32With4BitsAnd16Colours)
{
    const Bmp flag = ReadBmp("about_icon.bmp");
    EXPECT_EQ(flag.Width, 32);
    EXPECT_EQ(flag.Height, 32);
    EXPECT_EQ(flag.Bits, 4);
    EXPECT_EQ(flag.Colours, 16u);
    EXPECT_EQ(flag.Data.size(), 16u * 32u);

    const QImage image(QF_IMAGE_DIR "/about_icon.bmp");
    EXPECT_EQ(image.size(), QSize(32, 32));
    EXPECT_EQ(image.colorCount(), 16);
    // Opposite corners test both the row order and the two halves of a byte: x = 0 reads the high
    // half, x = 31 the low one.
    EXPECT_EQ(image.pixel(0, 0) & 0xFFFFFF, flag.Palette[flag.Index(0, 0)]);
    EXPECT_EQ(image.pixel(31, 31) & 0xFFFFFF, flag.Palette[flag.Index(31, 31)]);
}

TEST(ProgramIcon, IsASquareRgbaPngOfAtLeast64Pixels)
{
    const Bytes b = ReadFile("qfedit.png");
    // The 8-byte signature and the complete IHDR chunk of 25 bytes, which hold every byte read
    // below.
    ASSERT_GE(b.size(), 33u);
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), b.begin()));
    EXPECT_EQ(U32be(b, 8), 13u);
    EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), "IHDR");
    const uint32_t width = U32be(b, 16), height = U32be(b, 20);
    EXPECT_GE(width, 64u);
    EXPECT_EQ(width, height);
    EXPECT_EQ(b[24], 8) << "bits per channel";
    EXPECT_EQ(b[25], 6) << "RGBA";

    const QImage image(QF_IMAGE_DIR "/qfedit.png");
    EXPECT_EQ(image.size(), QSize(int(width), int(height)));
    EXPECT_TRUE(image.hasAlphaChannel());
    // The rounded tile leaves the corners clear and fills the middle.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(int(width) / 2, int(height) / 2)), 255);
}

// At 16 px the rounded corner still covers a sixteenth of the corner pixel.
TEST(ProgramIcon, ComesInEveryDesktopSizeWithClearCornersAndAFilledMiddle)
{
    for (int size : {16, 24, 32, 48, 64, 256}) {
        const QString path = QStringLiteral(QF_IMAGE_DIR "/icons/qfedit-%1.png").arg(size);
        const QImage image(path);
        EXPECT_EQ(image.size(), QSize(size, size)) << path.toStdString();
        // The size check has already reported a missing picture, and a null image has no pixels to
        // ask for.
        if (image.isNull())
            continue;
        EXPECT_LE(qAlpha(image.pixel(0, 0)), 16) << size;
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
}
