#include "vcl/graphics.h"

#include "vcl/qtprivate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStyle>

#include <cmath>

namespace {

// The windowing system's MulDiv: a * b / c rounded to the nearest, halves away from zero.
int MulDiv(int a, int b, int c)
{
    const double v = static_cast<double>(a) * b / c;
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

constexpr int DesignDpi = 96;

} // namespace

TFont::TFont()
    : FName("MS Sans Serif"), FHeight(-11), FColor(clWindowText), FCharset(DEFAULT_CHARSET)
{
}

void TFont::Assign(const TFont& other)
{
    FName = other.FName;
    FHeight = other.FHeight;
    FStyle = other.FStyle;
    FColor = other.FColor;
    FCharset = other.FCharset;
    Changed();
}

void TFont::Changed()
{
    if (OnChange)
        OnChange();
}

void TFont::SetName(const AnsiString& v)
{
    FName = v;
    Changed();
}

void TFont::SetHeight(const int& v)
{
    FHeight = v;
    Changed();
}

int TFont::GetSize() const { return -MulDiv(FHeight, 72, DesignDpi); }

void TFont::SetSize(const int& v)
{
    FHeight = -MulDiv(v, DesignDpi, 72);
    Changed();
}

void TFont::SetStyle(const TFontStyles& v)
{
    FStyle = v;
    Changed();
}

void TFont::SetColor(const TColor& v)
{
    FColor = v;
    Changed();
}

void TFont::SetCharset(const int& v)
{
    FCharset = v;
    Changed();
}

QFont ToQFont(const TFont& font)
{
    // The face the name stands for, named directly: given the original's name, Qt would look
    // up the fallback faces for the name it cannot find as well as for its substitute.
    QFont f(QFont::substitute(QStr(font.Name)));
    // A negative height is the character height, which is Qt's pixel size; a positive one is
    // the cell height, which is close enough for the few places that would use it.
    f.setPixelSize(std::max(1, std::abs(static_cast<int>(font.Height))));
    const TFontStyles style = font.Style;
    f.setBold(style.Contains(fsBold));
    f.setItalic(style.Contains(fsItalic));
    f.setUnderline(style.Contains(fsUnderline));
    f.setStrikeOut(style.Contains(fsStrikeOut));
    return f;
}

QImage ReadPng(const QString& path)
{
    // Told the format and kept from guessing it, the reader takes Qt's own PNG reader at once;
    // left to find it, it first loads every image plug-in and asks each of them (about two
    // million instructions at each start).
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

namespace {

// Each byte of the value as it lies in memory, its low digit first, as Qt writes the numbers of
// the key below.
void AppendHex(QString& key, const void* value, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const unsigned char*>(value);
    for (size_t i = 0; i < size; ++i) {
        key += QLatin1Char(digits[bytes[i] & 0xf]);
        key += QLatin1Char(digits[bytes[i] >> 4]);
    }
}

// The key under which QPixmap keeps a picture it loaded from a file in the pixmap cache, and
// looks for it before it reads the file (Qt 6's QPixmap::load): the path, the file's time and
// size, and the kind of pixmap.
QString PixmapFileKey(const QString& path)
{
    const QFileInfo info(path);
    QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
    const auto time = static_cast<unsigned int>(info.lastModified().toSecsSinceEpoch());
    const auto size = static_cast<unsigned long long>(info.size());
    const unsigned int pixmapType = 0;
    AppendHex(key, &time, sizeof time);
    AppendHex(key, &size, sizeof size);
    AppendHex(key, &pixmapType, sizeof pixmapType);
    return key;
}

} // namespace

void CacheStylePictures()
{
    // Fusion draws a group box's frame from a picture of its own that it loads by its file name
    // at the first frame, which would load every image plug-in first. Read here without them
    // and found in the cache, it is the same picture. Under a key another Qt no longer uses, the
    // style loads it itself as before.
    if (QApplication::style()->name() != QLatin1String("fusion"))
        return;
    const QString path =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    const QImage picture = ReadPng(path);
    if (!picture.isNull())
        QPixmapCache::insert(PixmapFileKey(path), QPixmap::fromImage(picture));
}

QColor ToQColor(TColor color, const QColor& systemDefault)
{
    if (color < 0)
        return systemDefault;
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

TCanvas::TCanvas()
    : Font(new TFont),
      Brush(new TBrush),
      FBkMode(OPAQUE),
      FBitmap(std::make_unique<TCanvasBitmap>())
{
}

TCanvas::~TCanvas()
{
    delete Font;
    delete Brush;
}

void TCanvas::TextOut(int x, int y, const AnsiString& text)
{
    QImage& image = FBitmap->Image;
    if (image.isNull())
        return;
    QFont f = ToQFont(*Font);
    // Text on a bitmap is drawn with hard edges, as the original's screen fonts were, so that
    // a shadow and its text keep their own colours.
    f.setStyleStrategy(QFont::NoAntialias);
    QPainter p(&image);
    p.setFont(f);
    const QFontMetrics fm(f);
    const QString s = QStr(text);
    if (FBkMode == OPAQUE && Brush->Style == bsSolid)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(Brush->Color));
    p.setPen(ToQColor(Font->Color));
    p.drawText(QPoint(x, y + fm.ascent()), s);
    p.end();
    if (OnChange)
        OnChange();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas* source, const TRect& src)
{
    QImage& image = FBitmap->Image;
    if (image.isNull() || !source)
        return;
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Both rectangles are in the canvases' own units; the source is read in its pixels.
    const QImage& from = source->FBitmap->Image;
    const qreal scale = from.devicePixelRatio();
    p.drawImage(QRectF(QPointF(dest.Left, dest.Top), QPointF(dest.Right, dest.Bottom)), from,
                QRectF(QPointF(src.Left, src.Top) * scale, QPointF(src.Right, src.Bottom) * scale));
    p.end();
    if (OnChange)
        OnChange();
}

TColor TCanvas::Pixel(int x, int y) const
{
    const QImage& image = FBitmap->Image;
    const qreal scale = image.devicePixelRatio();
    const QPoint at = (QPointF(x, y) * scale).toPoint(); // the pixel at the unit's top left
    if (!image.valid(at))
        return -1;
    const QRgb c = image.pixel(at);
    return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
}

int SetBkMode(TCanvasHandle dc, int mode)
{
    const int old = dc->FBkMode;
    dc->FBkMode = mode;
    return old;
}

bool StretchBlt(TCanvasHandle dest, int x, int y, int w, int h, TCanvasHandle src, int sx, int sy,
                int sw, int sh, uint32_t rop)
{
    if (rop != SRCCOPY)
        return false;
    dest->CopyRect(Rect(x, y, x + w, y + h), src, Rect(sx, sy, sx + sw, sy + sh));
    return true;
}
