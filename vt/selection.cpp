/*
 * Tracks a selection as two inclusive cells in content lines of the current buffer, builds its
 * text and ends it when the selected rows change. Each setter records the versions of the rows
 * between the two ends; checkContent compares them with the rows' current versions and disables
 * the selection on any mismatch, while shiftUp renumbers the rows without treating the move as a
 * change. The clipboard calls act only when the application is a QGuiApplication.
 */
#include "selection.h"

#include "screen.h"
#include "screendata.h"

#include <QClipboard>
#include <QGuiApplication>

Selection::Selection(Screen* screen)
    : QObject(screen)
    , myScreen(screen)
{
}

void Selection::setStartX(int x)
{
    if (x == myStartX)
        return;
    myStartX = x;
    emit startXChanged();
    // Every change of an end takes a new snapshot, so the stored versions belong to the rows the
    // selection spans now.
    snapshot();
}

void Selection::setStartY(int y)
{
    if (y == myStartY)
        return;
    myStartY = y;
    emit startYChanged();
    snapshot();
}

void Selection::setEndX(int x)
{
    if (x == myEndX)
        return;
    myEndX = x;
    emit endXChanged();
    snapshot();
}

void Selection::setEndY(int y)
{
    if (y == myEndY)
        return;
    myEndY = y;
    emit endYChanged();
    snapshot();
}

void Selection::setEnable(bool enable)
{
    if (enable == myEnable)
        return;
    myEnable = enable;
    emit enableChanged();
    snapshot();
}

void Selection::set(int startX, int startY, int endX, int endY)
{
    setStartX(startX);
    setStartY(startY);
    setEndX(endX);
    setEndY(endY);
    // Enabling comes last; when the selection was already enabled, the setters above have already
    // taken the snapshot.
    setEnable(true);
}

QString Selection::text() const
{
    if (!myEnable)
        return QString();
    const ScreenData* data = myScreen->currentScreenData();
    int sx = myStartX, sy = myStartY, ex = myEndX, ey = myEndY;
    // The ends are put in order so that a selection dragged upward or leftward gives the same
    // text; (5,3) to (2,1) becomes (2,1) to (5,3).
    if (sy > ey || (sy == ey && sx > ex)) {
        std::swap(sx, ex);
        std::swap(sy, ey);
    }
    sy = qMax(0, sy);
    ey = qMin(ey, data->contentHeight() - 1);
    QString result;
    for (int line = sy; line <= ey; ++line) {
        const Block& block = data->contentLine(line);
        const int from = line == sy ? sx : 0;
        // endX is inclusive, hence the + 1.
        const int to = line == ey ? ex + 1 : block.width();
        QString part = block.text(from, to);
        // A wrapped row keeps its trailing spaces and gets no newline, so a long line comes back
        // joined as one.
        const bool continues = line < ey && block.wrapped();
        if (!continues) {
            int end = part.size();
            while (end > 0 && part.at(end - 1) == QLatin1Char(' '))
                --end;
            part.truncate(end);
        }
        result += part;
        if (line < ey && !continues)
            result += QLatin1Char('\n');
    }
    return result;
}

void Selection::sendToClipboard() const
{
    if (auto app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        app->clipboard()->setText(text(), QClipboard::Clipboard);
}

void Selection::sendToSelection() const
{
    if (auto app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The primary selection exists only on some platforms; elsewhere nothing is copied.
        if (app->clipboard()->supportsSelection())
            app->clipboard()->setText(text(), QClipboard::Selection);
    }
}

void Selection::pasteFromClipboard()
{
    if (auto app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        myScreen->writeToPty(app->clipboard()->text(QClipboard::Clipboard).toUtf8());
}

void Selection::pasteFromSelection()
{
    if (auto app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        myScreen->writeToPty(app->clipboard()->text(QClipboard::Selection).toUtf8());
}

void Selection::snapshot()
{
    myVersions.clear();
    if (!myEnable)
        return;
    const ScreenData* data = myScreen->currentScreenData();
    const int from = qMax(0, qMin(myStartY, myEndY));
    const int to = qMin(data->contentHeight() - 1, qMax(myStartY, myEndY));
    for (int line = from; line <= to; ++line)
        myVersions.append(data->contentLine(line).version());
}

void Selection::shiftUp(int lines)
{
    if (!myEnable || lines <= 0)
        return;
    if (qMin(myStartY, myEndY) - lines < 0) {
        setEnable(false);
        return;
    }
    // The rows themselves did not change; only their numbers did.
    const QVector<quint64> versions = myVersions;
    setStartY(myStartY - lines);
    setEndY(myEndY - lines);
    myVersions = versions;
}

void Selection::checkContent()
{
    if (!myEnable)
        return;
    const ScreenData* data = myScreen->currentScreenData();
    const int from = qMax(0, qMin(myStartY, myEndY));
    for (int i = 0; i < myVersions.size(); ++i) {
        const int line = from + i;
        // A row that no longer exists or whose version changed ends the selection.
        if (line >= data->contentHeight() || data->contentLine(line).version() != myVersions[i]) {
            setEnable(false);
            return;
        }
    }
}
