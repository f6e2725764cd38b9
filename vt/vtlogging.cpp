/*
 * Defines the parser and cursor logging categories declared in vtlogging.h.
 */
#include "vtlogging.h"

Q_LOGGING_CATEGORY(lcParser, "vt.parser")
Q_LOGGING_CATEGORY(lcCursor, "vt.cursor")
