/*
 * Shows a splash image between start() and stop(). Before it is shown, the image is moved near the
 * centre of the screen that holds the window position saved by the last run. The owner publishes
 * the single instance through theSplashWrapper so that other code can stop it.
 */
#include "qsplashwrapper.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QSplashScreen>

QSplashWrapper* theSplashWrapper = nullptr;

namespace {
bool readInt(const QSettings& settings, const QString& key, int* value)
{
    bool ok = false;
    *value = settings.value(key).toInt(&ok);
    return ok;
}
} // namespace

QPoint getPreviousScreenCenter()
{
    const QSettings settings;
    int x = 0;
    int y = 0;
    // Both coordinates must be stored and numeric; otherwise the null point tells the caller to
    // leave the splash where Qt placed it.
    if (!readInt(settings, QStringLiteral("x"), &x) || !readInt(settings, QStringLiteral("y"), &y))
        return QPoint();
    const QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        return QPoint();
    const QRect geometry = screen->geometry();
    // Midpoint of the inclusive edges, e.g. a screen spanning x 1920..3839 and y 0..1079 gives
    // (2879, 539).
    return QPoint((geometry.left() + geometry.right()) / 2,
                  (geometry.top() + geometry.bottom()) / 2);
}

QSplashWrapper::QSplashWrapper()
    : splash(new QSplashScreen(QPixmap(QStringLiteral(":/splash.png"))))
{
    const QPoint center = getPreviousScreenCenter();
    // isNull means (0, 0), so a screen whose centre lies exactly at the origin is treated like no
    // saved position.
    if (!center.isNull())
        splash->move(center - QPoint(200, 100));
}

QSplashWrapper::~QSplashWrapper()
{
    delete splash;
}

void QSplashWrapper::start()
{
    splash->show();
    splash->showMessage(QStringLiteral("Starting Larkspur"), Qt::AlignLeft, Qt::black);
}

void QSplashWrapper::stop()
{
    splash->hide();
}
