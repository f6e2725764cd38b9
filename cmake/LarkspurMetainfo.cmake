# Writes the AppStream metadata from its template (run as a script by the build):
#   cmake -DTEMPLATE=<in> -DOUTPUT=<out> -DVERSION=<version> -DDATE=<yyyy-mm-dd>
#         [-DSCREENSHOT_BASE_URL=<https://...>] -P LarkspurMetainfo.cmake
# Software centres take screenshots only from the web, so without a place where the pictures
# of docs/screenshots are published the metadata lists none.
foreach(required TEMPLATE OUTPUT VERSION DATE)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "LarkspurMetainfo.cmake needs -D${required}=...")
    endif()
endforeach()

file(READ "${TEMPLATE}" text)
if(SCREENSHOT_BASE_URL STREQUAL "")
    string(REGEX REPLACE "  <screenshots>.*</screenshots>\n" "" text "${text}")
else()
    string(REGEX REPLACE "/+$" "" SCREENSHOT_BASE_URL "${SCREENSHOT_BASE_URL}")
endif()
set(LARKSPUR_SCREENSHOT_BASE_URL "${SCREENSHOT_BASE_URL}")
set(LARKSPUR_PACKAGE_VERSION "${VERSION}")
set(LARKSPUR_RELEASE_DATE "${DATE}")
string(CONFIGURE "${text}" text @ONLY)
file(WRITE "${OUTPUT}.tmp" "${text}")
# Only a real change touches the output, so the install step does not copy it again.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
