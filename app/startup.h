#pragma once

class QQmlApplicationEngine;
class QQuickItem;

extern QQmlApplicationEngine* theEngine;
extern QQuickItem* theWindow;

// Builds the object graph, runs the event loop and writes the persisted state back; the
// program's exit code.
int runLarkspur(int argc, char* argv[]);
