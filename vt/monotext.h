/*
 * Declares a Qt Quick item that shows one run of text on the terminal's grid of equal cells. Text,
 * font, colour and the latin switch are settable; the painted size is read-only and follows from
 * the text's cell count and the font's line height.
 */
#pragma once

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QString>

// One run of monospaced text, laid out on the terminal's cell grid and drawn through its own
// texture node.
class MonoText : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal paintedWidth READ paintedWidth NOTIFY paintedWidthChanged)
    Q_PROPERTY(qreal paintedHeight READ paintedHeight NOTIFY paintedHeightChanged)
    Q_PROPERTY(bool latin READ latin WRITE setLatin NOTIFY latinChanged)
public:
    explicit MonoText(QQuickItem* parent = nullptr);

    QString text() const { return myText; }
    void setText(const QString& text);
    QFont font() const { return myFont; }
    void setFont(const QFont& font);
    QColor color() const { return myColor; }
    void setColor(const QColor& color);
    // Cells in the text times the advance of "B" in the font, updated on a text or font change.
    qreal paintedWidth() const { return myPaintedWidth; }
    qreal paintedHeight() const { return myPaintedHeight; }
    // On, each UTF-16 unit is drawn in its own cell; off, characters are drawn with their marks,
    // wide ones over two cells.
    bool latin() const { return myLatin; }
    void setLatin(bool latin);

signals:
    void textChanged();
    void fontChanged();
    void colorChanged();
    void paintedWidthChanged();
    void paintedHeightChanged();
    void latinChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void relayout();

    QString myText;
    QFont myFont;
    QColor myColor = Qt::white;
    bool myLatin = true;
    // Advance of "B" in myFont, set by relayout().
    qreal myCellWidth = 0;
    qreal myPaintedWidth = 0;
    qreal myPaintedHeight = 0;
    // Set when the texture must be drawn again on the next updatePaintNode().
    bool myDirty = true;
};
