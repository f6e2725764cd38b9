#pragma once

class QString;

// Shows a modal "Fatal Error" box with the message, then ends the program through qFatal.
[[noreturn]] void fatalExitMsg(const QString& message);
