#pragma once

#include <QLoggingCategory>

// The terminal logs under its own categories so that start-up can silence its chatter
// ("vt.*.debug=false") without touching the rest of the program.
Q_DECLARE_LOGGING_CATEGORY(lcParser)
Q_DECLARE_LOGGING_CATEGORY(lcCursor)
