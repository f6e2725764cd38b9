/*
 * Delays a busy overlay. start() arms a single-shot timer, created on first use. openScreen() puts
 * the shared application state into its scanning overlay with the text. stop(), or the destructor,
 * takes the overlay down again.
 */
#include "waitingscreen.h"

#include "appstate.h"

#include <QTimer>

WaitingScreen::WaitingScreen(QObject* parent, int delayMs, const QString& text)
    : QObject(parent)
    , myText(text)
{
    // A delay of zero or less arms nothing, so the owner must call start() itself.
    if (delayMs > 0)
        start(delayMs);
}

WaitingScreen::~WaitingScreen()
{
    // Only an opened screen clears the overlay, so a quick operation never touches the state.
    if (myOpened)
        stop();
}

void WaitingScreen::start(int delayMs)
{
    if (!myTimer) {
        myTimer = new QTimer(this);
        myTimer->setSingleShot(true);
        connect(myTimer, &QTimer::timeout, this, &WaitingScreen::openScreen);
    }
    myTimer->start(delayMs);
}

void WaitingScreen::openScreen()
{
    myOpened = true;
    if (theState) {
        theState->setProgress(0);
        theState->setProgressName(myText);
        theState->setMainOverlayState(AppState::MainStateScanning);
        theState->showStatusText(myText);
    }
    emit open();
}

void WaitingScreen::stop()
{
    if (theState)
        theState->setMainOverlayState(AppState::MainStateStateNone);
    if (myTimer)
        myTimer->stop();
    myOpened = false;
    // The operation's own result ("Fetch aborted.", "Saved stash") may already be in the line:
    // only the screen's own text gives way.
    if (theState && theState->statusLine() == myText)
        theState->showStatusText(QStringLiteral("Ready."));
    emit close();
}
