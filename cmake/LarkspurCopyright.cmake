# Writes the machine-readable copyright file of the installation (run as a script by the build):
#   cmake -DSOURCE_DIR=<source tree> -DOUTPUT=<out> -DFONTS_COMPILED_IN=<ON|OFF> -P LarkspurCopyright.cmake
# A build that carries the fonts in the binary redistributes them, so their notices and licenses
# come along; a build that loads them from Debian's font packages has only the project's own.
foreach(required SOURCE_DIR OUTPUT FONTS_COMPILED_IN)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "LarkspurCopyright.cmake needs -D${required}=...")
    endif()
endforeach()

file(READ "${SOURCE_DIR}/dist/copyright" text)
if(FONTS_COMPILED_IN)
    file(READ "${SOURCE_DIR}/dist/copyright-fonts" fonts)
    string(APPEND text "${fonts}")
endif()
file(WRITE "${OUTPUT}.tmp" "${text}")
# Only a real change touches the output, so the install step does not copy it again.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
