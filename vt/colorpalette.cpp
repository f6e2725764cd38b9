/*
 * Holds the ten palette colours as a normal and a light (bold) set, both filled from fixed tables,
 * and maps xterm's 256-colour indices to RGB. Swapping the default foreground and background is a
 * flag read at lookup time, so the stored colours never change and listeners learn of a swap only
 * through the two signals.
 */
#include "colorpalette.h"

namespace {

const QRgb normalTable[10] = {qRgb(0, 0, 0),       qRgb(194, 54, 33),   qRgb(37, 188, 36),
                              qRgb(173, 173, 39),  qRgb(63, 84, 255),   qRgb(211, 56, 211),
                              qRgb(51, 187, 199),  qRgb(229, 229, 229), qRgb(178, 178, 178),
                              qRgb(0, 0, 0)};
const QRgb lightTable[10] = {qRgb(129, 131, 131), qRgb(252, 57, 31),   qRgb(49, 231, 34),
                             qRgb(234, 236, 35),  qRgb(88, 51, 255),   qRgb(249, 53, 248),
                             qRgb(20, 240, 240),  qRgb(233, 233, 233), qRgb(220, 220, 220),
                             qRgb(50, 50, 50)};

} // namespace

ColorPalette::ColorPalette(QObject* parent)
    : QObject(parent)
{
    for (int i = 0; i < 10; ++i) {
        myNormalColors.append(QColor(normalTable[i]));
        myLightColors.append(QColor(lightTable[i]));
    }
}

QColor ColorPalette::color(Color color, bool bold) const
{
    // With the swap on, the two default entries trade places before indexing; the eight named
    // colours are not affected.
    if (myInverseDefaultColors) {
        if (color == DefaultForeground)
            color = DefaultBackground;
        else if (color == DefaultBackground)
            color = DefaultForeground;
    }
    // Out-of-range enum values are clamped into 0..9 rather than read past the vectors.
    const int index = qBound(0, int(color), int(DefaultBackground));
    return bold ? myLightColors.at(index) : myNormalColors.at(index);
}

QRgb ColorPalette::xtermColor(int index)
{
    static const int cubeLevels[6] = {0, 95, 135, 175, 215, 255};
    index = qBound(0, index, 255);
    // The first sixteen entries are the palette's own normal and light colours, so that
    // "38;5;1" and "31" look the same.
    if (index < 8)
        return normalTable[index];
    if (index < 16)
        return lightTable[index - 8];
    // Indices 16..231 form a 6x6x6 cube: e.g. 196 gives cube 180, so red level 5 (255), green 0
    // and blue 0.
    if (index < 232) {
        const int cube = index - 16;
        return qRgb(cubeLevels[cube / 36], cubeLevels[(cube / 6) % 6], cubeLevels[cube % 6]);
    }
    // The last 24 entries are greys from 8 in steps of 10: 232 gives 8, 255 gives 238.
    const int grey = 8 + (index - 232) * 10;
    return qRgb(grey, grey, grey);
}

void ColorPalette::setInverseDefaultColors(bool inverse)
{
    // Setting the same value again emits nothing.
    if (inverse == myInverseDefaultColors)
        return;
    myInverseDefaultColors = inverse;
    emit changed();
    emit defaultBackgroundColorChanged();
}
