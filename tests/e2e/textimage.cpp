// e2e_textimage [--role label|edit] [--family F --pixels N | --points N] [--bold]
//               [--paper #rrggbb] [--margin M] [--glyphs] TEXT
//
// Draws TEXT as a control on this display draws it (the same font engine, palette and face)
// and writes it to stdout as a PPM picture: the text's ink with M pixels of the background
// around it. The background is the control's, or the colour given, since some frames (a
// group box) fill their inside with a shade of their own. The end-to-end cases look for
// exactly these pixels in a screenshot, which is how they read a message or a box's value
// from the screen; built for Windows and run under Wine, it draws as the Windows programs draw
// there. --glyphs writes one picture for each glyph of TEXT but blanks, drawn at 0,
// 1/4, 1/2 and 3/4 of a pixel right of a whole one, each from the top to the bottom of its
// line's box: inside a line Qt places glyphs at fractions of a pixel, so a text that does not
// start its line, or that a box wrapped, is found glyph by glyph. Exit code 3: the text draws
// no pixel on that paper.
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstdio>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: e2e_textimage [--role label|edit] "
                         "[--family F --pixels N | --points N] [--bold] [--paper #rrggbb] "
                         "[--margin M] [--glyphs] TEXT\n");
    return 2;
}

// Writes text drawn shift pixels right of a whole pixel as a PPM picture: its ink with margin
// pixels of paper around it, or, for line, from the top to the bottom of its line's box (so
// that glyphs of one line stand at one height). False when it draws no pixel.
bool WritePicture(const QString& text, const QFont& font, const QColor& ink, const QColor& paper,
                  int margin, double shift, bool line)
{
    const QFontMetrics metrics(font);
    const int pad = metrics.height();
    QImage canvas(metrics.horizontalAdvance(text) + 2 * pad, 3 * metrics.height(),
                  QImage::Format_RGB32);
    canvas.fill(paper);
    QPainter painter(&canvas);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QPointF(pad + shift, metrics.height() + metrics.ascent()), text);
    painter.end();

    const QRgb background = paper.rgb();
    int left = canvas.width(), top = canvas.height(), right = -1, bottom = -1;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (canvas.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // Ink the colour of the paper: a case that took the paper from a window not painted yet
    // (all black) looks again later, so this is told apart from an error.
    if (right < 0) {
        std::fprintf(stderr, "e2e_textimage: the text draws no pixel\n");
        return false;
    }
    if (line) {
        top = metrics.height();
        bottom = 2 * metrics.height() - 1;
    }
    const QImage cut = canvas.copy(left - margin, top - margin, right - left + 1 + 2 * margin,
                                   bottom - top + 1 + 2 * margin);
    std::printf("P6\n%d %d\n255\n", cut.width(), cut.height());
    for (int y = 0; y < cut.height(); ++y)
        for (int x = 0; x < cut.width(); ++x) {
            const QRgb p = cut.pixel(x, y);
            std::putchar(qRed(p));
            std::putchar(qGreen(p));
            std::putchar(qBlue(p));
        }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // The picture is bytes: the C runtime's text mode would turn each 0x0A into 0x0D 0x0A.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    QString role = QStringLiteral("label");
    QString family;
    QColor paper;
    bool paperGiven = false;
    int pixels = 0;
    int points = 0;
    int margin = 2;
    bool bold = false;
    bool glyphs = false;
    QString text;
    bool haveText = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--role") && hasValue)
            role = args[++i];
        else if (a == QLatin1String("--family") && hasValue)
            family = args[++i];
        else if (a == QLatin1String("--pixels") && hasValue)
            pixels = args[++i].toInt();
        else if (a == QLatin1String("--points") && hasValue)
            points = args[++i].toInt();
        else if (a == QLatin1String("--margin") && hasValue)
            margin = args[++i].toInt();
        else if (a == QLatin1String("--paper") && hasValue) {
            paper = QColor(args[++i]);
            paperGiven = true;
        } else if (a == QLatin1String("--bold"))
            bold = true;
        else if (a == QLatin1String("--glyphs"))
            glyphs = true;
        else if (!haveText) {
            text = a;
            haveText = true;
        } else
            return Usage();
    }
    if (!haveText || (role != QLatin1String("label") && role != QLatin1String("edit")) ||
        (!family.isEmpty() && pixels <= 0 && points <= 0) || (paperGiven && !paper.isValid()))
        return Usage();

    // Labels and message texts draw WindowText on Window; edit boxes Text on Base.
    const bool edit = role == QLatin1String("edit");
    const char* widgetClass = edit ? "QLineEdit" : "QLabel";
    const QPalette palette = QApplication::palette(widgetClass);
    const QColor ink = palette.color(edit ? QPalette::Text : QPalette::WindowText);
    if (!paper.isValid())
        paper = palette.color(edit ? QPalette::Base : QPalette::Window);
    QFont font = QApplication::font(widgetClass);
    if (!family.isEmpty()) {
        font = QFont(family);
        if (pixels > 0)
            font.setPixelSize(pixels);
        else
            font.setPointSize(points);
    }
    font.setBold(bold);

    if (!glyphs)
        return WritePicture(text, font, ink, paper, margin, 0, false) ? 0 : 3;
    // Each glyph on its own, at every quarter of a pixel, in its line's box.
    for (const QChar c : text)
        if (!c.isSpace())
            for (const double shift : {0.0, 0.25, 0.5, 0.75})
                if (!WritePicture(c, font, ink, paper, 0, shift, true))
                    return 3;
    return 0;
}
