#pragma once

#include <QRgb>
#include <QtGlobal>

// How a cell is drawn. Colours are either an entry of the ColorPalette (values below 256)
// or a direct colour (DirectColor | 0xRRGGBB); the 256-colour table of SGR 38;5 is turned
// into direct colours by the parser, so the palette keeps its ten named entries.
struct TextStyle
{
    enum Style : quint16 {
        Normal = 0x0000,
        Italic = 0x0001,
        Bold = 0x0002,
        Underlined = 0x0004,
        Blinking = 0x0008,
        FastBlinking = 0x0010,
        Gothic = 0x0020,
        DoubleUnderlined = 0x0040,
        Framed = 0x0080,
        Overlined = 0x0100,
        Encircled = 0x0200,
        Inverse = 0x0400
    };
    static constexpr quint32 DirectColor = 0x80000000u;
    static constexpr quint32 DefaultForegroundIndex = 8;
    static constexpr quint32 DefaultBackgroundIndex = 9;

    static quint32 directColor(QRgb rgb) { return DirectColor | (rgb & 0xffffffu); }
    static bool isDirect(quint32 color) { return color & DirectColor; }

    quint16 style = Normal;
    quint32 foreground = DefaultForegroundIndex;
    quint32 background = DefaultBackgroundIndex;

    bool isCompatible(const TextStyle& other) const
    {
        return style == other.style && foreground == other.foreground
            && background == other.background;
    }
    bool operator==(const TextStyle& other) const { return isCompatible(other); }
    bool operator!=(const TextStyle& other) const { return !isCompatible(other); }
};

struct Cell
{
    char32_t character = U' ';
    TextStyle style;
};
