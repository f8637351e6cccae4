// Colours, fonts, brushes and the canvas of a picture. A TFont describes a font as the class
// library does (face name, character height in pixels as a negative Height, size in points at
// 96 dots per inch, style, colour); the control that owns it applies it to its widget on every
// change. A TCanvas draws on an off-screen bitmap of its picture's size, so a frame drawn in
// several steps reaches the screen whole.
#pragma once

#include "rtl/sysutils.h"
#include "vcl/property.h"

#include <cstdint>
#include <functional>
#include <memory>

// 0x00BBGGRR as the class library stores it; the negative values are the system colours.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = -0x7FFFFFF8;
constexpr TColor clBtnFace = -0x7FFFFFF1;
constexpr TColor clWindow = -0x7FFFFFFB;

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// The set of a font's styles: `Font->Style = Font->Style << fsItalic`.
class TFontStyles {
public:
    TFontStyles() = default;
    bool Contains(TFontStyle s) const { return (FBits >> s) & 1u; }
    TFontStyles With(TFontStyle s) const
    {
        TFontStyles r = *this;
        r.FBits |= 1u << s;
        return r;
    }
    bool operator==(const TFontStyles& o) const { return FBits == o.FBits; }
    bool operator!=(const TFontStyles& o) const { return FBits != o.FBits; }

private:
    unsigned FBits = 0;
};
inline TFontStyles operator<<(const TFontStyles& set, TFontStyle s) { return set.With(s); }

enum TFontCharset { DEFAULT_CHARSET = 1, SHIFTJIS_CHARSET = 128 };

class TFont {
    AnsiString GetName() const { return FName; }
    void SetName(const AnsiString& v);
    int GetHeight() const { return FHeight; }
    void SetHeight(const int& v);
    int GetSize() const;
    void SetSize(const int& v);
    TFontStyles GetStyle() const { return FStyle; }
    void SetStyle(const TFontStyles& v);
    TColor GetColor() const { return FColor; }
    void SetColor(const TColor& v);
    int GetCharset() const { return FCharset; }
    void SetCharset(const int& v);

public:
    TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    void Assign(const TFont& other);

    TProperty<TFont, AnsiString, &TFont::GetName, &TFont::SetName> Name{this};
    // Negative: the character height in pixels (the font's em size); the layouts use -12, -15.
    TProperty<TFont, int, &TFont::GetHeight, &TFont::SetHeight> Height{this};
    // Points at 96 dots per inch, rounded as the class library rounds (15 px is 11 pt).
    TProperty<TFont, int, &TFont::GetSize, &TFont::SetSize> Size{this};
    TProperty<TFont, TFontStyles, &TFont::GetStyle, &TFont::SetStyle> Style{this};
    TProperty<TFont, TColor, &TFont::GetColor, &TFont::SetColor> Color{this};
    TProperty<TFont, int, &TFont::GetCharset, &TFont::SetCharset> Charset{this};

    // Called after every change; the owning control re-applies the font.
    std::function<void()> OnChange;

private:
    void Changed();
    AnsiString FName;
    int FHeight;
    TFontStyles FStyle;
    TColor FColor;
    int FCharset;
};

enum TBrushStyle { bsSolid, bsClear };

class TBrush {
public:
    TBrushStyle Style = bsSolid;
    TColor Color = clWhite;
};

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline TRect Rect(int left, int top, int right, int bottom) { return {left, top, right, bottom}; }

struct TCanvasBitmap;
class TCanvas;
// A device context of the drawing calls below is the canvas itself.
using TCanvasHandle = TCanvas*;

class TCanvas {
public:
    TCanvas();
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TFont* const Font;
    TBrush* const Brush;
    TCanvasHandle const Handle{this};

    // Draws at (x, y), the top left of the text, in the font's colour. In the opaque background
    // mode with a solid brush the text's cell is filled with the brush colour first; a clear
    // brush never fills, as the class library makes the mode transparent for it.
    void TextOut(int x, int y, const AnsiString& text);
    void CopyRect(const TRect& dest, TCanvas* source, const TRect& src);
    TColor Pixel(int x, int y) const;

    // The bitmap behind the canvas; the owning picture gives it its size and repaints from it.
    TCanvasBitmap* Bitmap() const { return FBitmap.get(); }
    std::function<void()> OnChange;

private:
    friend int SetBkMode(TCanvasHandle, int);
    int FBkMode;
    std::unique_ptr<TCanvasBitmap> FBitmap;
};

// The drawing calls of the windowing system that the about box uses on a canvas's Handle.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr uint32_t SRCCOPY = 0x00CC0020;
int SetBkMode(TCanvasHandle dc, int mode);
// Copies (and scales) a rectangle of one canvas onto another; only SRCCOPY is known.
bool StretchBlt(TCanvasHandle dest, int x, int y, int w, int h, TCanvasHandle src, int sx, int sy,
                int sw, int sh, uint32_t rop);
