/*
 * Declares the terminal's colour palette, a QObject whose enum names the eight basic colours and
 * the two defaults. Lookups go through color(), which applies the bold and swapped-default rules.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QVector>

class ColorPalette : public QObject
{
    Q_OBJECT
public:
    // The order is the index: Black..White are 0..7 and the defaults 8 and 9, the range Cursor
    // clamps palette indices to.
    enum Color {
        Black,
        Red,
        Green,
        Yellow,
        Blue,
        Magenta,
        Cyan,
        White,
        DefaultForeground,
        DefaultBackground
    };
    Q_ENUM(Color)

    explicit ColorPalette(QObject* parent = nullptr);

    QColor color(Color color, bool bold = false) const;
    QColor normalColor(Color color) const { return this->color(color, false); }
    QColor lightColor(Color color) const { return this->color(color, true); }
    QColor defaultForeground() const { return color(DefaultForeground); }
    QColor defaultBackground() const { return color(DefaultBackground); }

    // Entry `index` of xterm's 256-colour table.
    static QRgb xtermColor(int index);

    bool inverseDefaultColors() const { return myInverseDefaultColors; }
    void setInverseDefaultColors(bool inverse);

signals:
    // Both signals are emitted together when the default colours are swapped.
    void changed();
    void defaultBackgroundColorChanged();

private:
    QVector<QColor> myNormalColors;
    QVector<QColor> myLightColors;
    bool myInverseDefaultColors = false;
};
