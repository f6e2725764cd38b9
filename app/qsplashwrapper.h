#pragma once

#include <QPoint>

class QSplashScreen;

// The splash screen shown until the main window document has completed.
class QSplashWrapper
{
public:
    QSplashWrapper();
    ~QSplashWrapper();
    QSplashWrapper(const QSplashWrapper&) = delete;
    QSplashWrapper& operator=(const QSplashWrapper&) = delete;

    void start();
    void stop();

private:
    QSplashScreen* splash;
};

extern QSplashWrapper* theSplashWrapper;

// The centre of the screen that holds the saved window position ("x", "y"), or the null point.
QPoint getPreviousScreenCenter();
