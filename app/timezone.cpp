/*
 * Puts the system zone file in TZ when TZ is unset, then rereads the zone.
 */
#include "timezone.h"

#include <cstdlib>
#include <ctime>

void pinLocalTimeZone()
{
    if (std::getenv("TZ"))
        return;
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
