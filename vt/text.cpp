/*
 * Holds one drawn text segment: its position, its text and its style as Qt properties. Each setter
 * stores the new value and emits its change signal only when the value differs, so bindings to
 * these properties update only on real changes.
 */
#include "text.h"

Text::Text(QObject* parent)
    : QObject(parent)
{
}

void Text::setIndex(int index)
{
    if (index == myIndex)
        return;
    myIndex = index;
    emit indexChanged();
}

void Text::setLine(int line)
{
    if (line == myLine)
        return;
    myLine = line;
    emit lineChanged();
}

void Text::setVisible(bool visible)
{
    if (visible == myVisible)
        return;
    myVisible = visible;
    emit visibleChanged();
}

void Text::setText(const QString& text)
{
    // Comparing the whole string first avoids a textChanged signal when a segment is refilled with
    // the same text.
    if (text == myText)
        return;
    myText = text;
    emit textChanged();
}

void Text::setForegroundColor(const QColor& color)
{
    // QColor compares exactly, so setting an equal color again emits nothing.
    if (color == myForegroundColor)
        return;
    myForegroundColor = color;
    emit foregroundColorChanged();
}

void Text::setBackgroundColor(const QColor& color)
{
    if (color == myBackgroundColor)
        return;
    myBackgroundColor = color;
    emit backgroundColorChanged();
}

void Text::setBold(bool bold)
{
    if (bold == myBold)
        return;
    myBold = bold;
    emit boldChanged();
}

void Text::setBlinking(bool blinking)
{
    if (blinking == myBlinking)
        return;
    myBlinking = blinking;
    emit blinkingChanged();
}

void Text::setUnderline(bool underline)
{
    if (underline == myUnderline)
        return;
    myUnderline = underline;
    emit underlineChanged();
}

void Text::setLatin(bool latin)
{
    if (latin == myLatin)
        return;
    myLatin = latin;
    emit latinChanged();
}
