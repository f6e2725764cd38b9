/*
 * Holds one styled text run as QML properties that QML can read and bind to but never set, because
 * each property has a READ accessor and a NOTIFY signal and no WRITE. C++ code changes a run only
 * through the setters. Each property has its own change signal, so a binding refreshes only when
 * its own value changes.
 */
#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// One run of equally styled text on one line, as the rendering items show it. The screen keeps
// a pool of these and reuses them as runs come and go; setters only signal real changes.
class Text : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int index READ index NOTIFY indexChanged)
    Q_PROPERTY(int line READ line NOTIFY lineChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QColor foregroundColor READ foregroundColor NOTIFY foregroundColorChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(bool bold READ bold NOTIFY boldChanged)
    Q_PROPERTY(bool blinking READ blinking NOTIFY blinkingChanged)
    Q_PROPERTY(bool underline READ underline NOTIFY underlineChanged)
    Q_PROPERTY(bool latin READ latin NOTIFY latinChanged)
public:
    explicit Text(QObject* parent = nullptr);

    int index() const { return myIndex; }
    int line() const { return myLine; }
    bool visible() const { return myVisible; }
    QString text() const { return myText; }
    QColor foregroundColor() const { return myForegroundColor; }
    QColor backgroundColor() const { return myBackgroundColor; }
    bool bold() const { return myBold; }
    bool blinking() const { return myBlinking; }
    bool underline() const { return myUnderline; }
    bool latin() const { return myLatin; }

    // These setters are the only way to change a run; QML sees each change through the matching
    // NOTIFY signal.
    void setIndex(int index);
    void setLine(int line);
    void setVisible(bool visible);
    void setText(const QString& text);
    void setForegroundColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    void setBold(bool bold);
    void setBlinking(bool blinking);
    void setUnderline(bool underline);
    void setLatin(bool latin);

signals:
    void indexChanged();
    void lineChanged();
    void visibleChanged();
    void textChanged();
    void foregroundColorChanged();
    void backgroundColorChanged();
    void boldChanged();
    void blinkingChanged();
    void underlineChanged();
    void latinChanged();

private:
    int myIndex = 0;
    int myLine = 0;
    bool myVisible = false;
    QString myText;
    QColor myForegroundColor;
    QColor myBackgroundColor;
    bool myBold = false;
    bool myBlinking = false;
    bool myUnderline = false;
    // Unlike the other flags, latin starts out true.
    bool myLatin = true;
};
