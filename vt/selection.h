#pragma once

#include <QObject>
#include <QVector>

class Screen;

// The mouse selection in content lines (scrollback included); both ends are inclusive cells.
class Selection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int startX READ startX WRITE setStartX NOTIFY startXChanged)
    Q_PROPERTY(int startY READ startY WRITE setStartY NOTIFY startYChanged)
    Q_PROPERTY(int endX READ endX WRITE setEndX NOTIFY endXChanged)
    Q_PROPERTY(int endY READ endY WRITE setEndY NOTIFY endYChanged)
    Q_PROPERTY(bool enable READ enable WRITE setEnable NOTIFY enableChanged)
public:
    explicit Selection(Screen* screen);

    int startX() const { return myStartX; }
    int startY() const { return myStartY; }
    int endX() const { return myEndX; }
    int endY() const { return myEndY; }
    bool enable() const { return myEnable; }
    void setStartX(int x);
    void setStartY(int y);
    void setEndX(int x);
    void setEndY(int y);
    void setEnable(bool enable);
    void set(int startX, int startY, int endX, int endY);

    // The selected text, rows joined by "\n" except where a row wraps into the next.
    QString text() const;

    Q_INVOKABLE void sendToClipboard() const;
    Q_INVOKABLE void sendToSelection() const;
    Q_INVOKABLE void pasteFromClipboard();
    Q_INVOKABLE void pasteFromSelection();

    // Called by the screen: content lines moved up by `lines`.
    void shiftUp(int lines);
    // Called by the screen at each dispatch: a change inside the selected rows ends it.
    void checkContent();

signals:
    void startXChanged();
    void startYChanged();
    void endXChanged();
    void endYChanged();
    void enableChanged();

private:
    void snapshot();

    Screen* myScreen;
    int myStartX = 0;
    int myStartY = 0;
    int myEndX = 0;
    int myEndY = 0;
    bool myEnable = false;
    // Versions of the selected rows when the selection was made.
    QVector<quint64> myVersions;
};
