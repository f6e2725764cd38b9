#pragma once

// Names the system's zone file in TZ when TZ is unset. The C library otherwise checks the zone
// file on disk at every local-time conversion, which dominates reading a long history; with TZ
// set it reads the file once. Child processes see the same zone as before.
void pinLocalTimeZone();
