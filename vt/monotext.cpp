/*
 * Draws one line of text into an image sized to a whole number of terminal cells and hands it to
 * the scene graph as a single texture. Setters that change the size (text, font) go through
 * relayout(), which recomputes the cell width and painted size; colour and the latin switch only
 * mark the image dirty. updatePaintNode() rebuilds the image only while myDirty is set, so an
 * unchanged item keeps its texture.
 */
#include "monotext.h"

#include "characterwidth.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <cmath>

MonoText::MonoText(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    // Computes the size for the empty text and default font at once.
    relayout();
}

void MonoText::setText(const QString& text)
{
    if (text == myText)
        return;
    myText = text;
    emit textChanged();
    relayout();
}

void MonoText::setFont(const QFont& font)
{
    if (font == myFont)
        return;
    myFont = font;
    emit fontChanged();
    relayout();
}

void MonoText::setColor(const QColor& color)
{
    if (color == myColor)
        return;
    myColor = color;
    emit colorChanged();
    // Colour does not change the size, so only the image is redrawn.
    myDirty = true;
    update();
}

void MonoText::setLatin(bool latin)
{
    if (latin == myLatin)
        return;
    myLatin = latin;
    emit latinChanged();
    myDirty = true;
    update();
}

void MonoText::relayout()
{
    const QFontMetricsF metrics(myFont);
    // Every cell is as wide as the font's "B"; the terminal's grid uses the same measure.
    myCellWidth = metrics.horizontalAdvance(QLatin1Char('B'));
    // The width counts cells, not characters: e.g. two wide characters and one combining mark give
    // 4 cells.
    int cells = 0;
    for (const uint c : myText.toUcs4())
        cells += characterWidth(c);
    const qreal width = myCellWidth * cells;
    const qreal height = metrics.height();
    if (width != myPaintedWidth) {
        myPaintedWidth = width;
        emit paintedWidthChanged();
    }
    if (height != myPaintedHeight) {
        myPaintedHeight = height;
        emit paintedHeightChanged();
    }
    setImplicitSize(width, height);
    myDirty = true;
    update();
}

QSGNode* MonoText::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(oldNode);
    // With nothing to show, or no window to make a texture in, the old node is deleted and none is
    // returned.
    if (myText.isEmpty() || myPaintedWidth <= 0 || myPaintedHeight <= 0 || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode();
        // The node takes ownership of the textures set on it.
        node->setOwnsTexture(true);
        // A fresh node has no texture yet, so one must be drawn.
        myDirty = true;
    }
    if (myDirty) {
        myDirty = false;
        const qreal ratio = window()->effectiveDevicePixelRatio();
        // The image is sized in device pixels, rounded up, and carries the ratio so the painter
        // works in logical units.
        QImage image(int(std::ceil(myPaintedWidth * ratio)), int(std::ceil(myPaintedHeight * ratio)),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setFont(myFont);
        painter.setPen(myColor);
        const qreal baseline = QFontMetricsF(myFont).ascent();
        if (myLatin) {
            // Latin text: every glyph on its own cell, so columns line up whatever the font's
            // kerning would do.
            for (int i = 0; i < myText.size(); ++i)
                painter.drawText(QPointF(i * myCellWidth, baseline), QString(myText.at(i)));
        } else {
            // Other scripts go through the general text layout one character at a time, each
            // placed on its cell, wide characters on two, combining marks with the character
            // they belong to.
            const QVector<uint> characters = myText.toUcs4();
            int cell = 0;
            for (int i = 0; i < characters.size();) {
                int end = i + 1;
                // A character collects the zero-width marks that follow it, so they are drawn in
                // the same call.
                while (end < characters.size() && characterWidth(characters[end]) == 0)
                    ++end;
                // A leading zero-width character with nothing before it still takes one cell.
                const int cells = qMax(1, characterWidth(characters[i]));
                painter.drawText(QRectF(cell * myCellWidth, 0, cells * myCellWidth,
                                        myPaintedHeight),
                                 Qt::AlignHCenter | Qt::AlignTop,
                                 QString::fromUcs4(characters.constData() + i, end - i));
                cell += cells;
                i = end;
            }
        }
        painter.end();
        node->setTexture(window()->createTextureFromImage(image));
    }
    // The rect is in logical pixels, whatever the texture's device size.
    node->setRect(QRectF(0, 0, myPaintedWidth, myPaintedHeight));
    return node;
}
