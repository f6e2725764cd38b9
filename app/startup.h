#pragma once

class QQmlApplicationEngine;
class QQuickItem;

extern QQmlApplicationEngine* theEngine;
extern QQuickItem* theWindow;

// Builds the object graph, runs the event loop and writes the persisted state back; the
// program's exit code.
int runLarkspur(int argc, char* argv[]);

// The two halves around the event loop, for whoever runs the loop itself (the window's tests
// and benchmark): build the models, the controller and the window from the settings (the
// application object and libgit2 must be up), and write the settings back and delete it all.
void startLarkspur();
void stopLarkspur();
