# The fonts come from Debian's packages at configure time; they are never part of the tree.
set(LARKSPUR_FONT_AWESOME "/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf"
    CACHE FILEPATH "Font Awesome 4.7 TrueType file")
set(LARKSPUR_FONT_ROBOTO "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
    CACHE FILEPATH "Roboto Regular TrueType file")

foreach(font LARKSPUR_FONT_AWESOME LARKSPUR_FONT_ROBOTO)
    if(NOT EXISTS "${${font}}")
        message(FATAL_ERROR "${font} not found at ${${font}}: install fonts-font-awesome and "
                            "fonts-roboto-unhinted (scripts/start and scripts/test do this)")
    endif()
endforeach()

# A distribution's package takes the fonts from its font packages at run time; a build of
# its own carries them in the binary. The program looks in its resources first, then in the
# files above.
option(LARKSPUR_SYSTEM_FONTS "Load the fonts from the files above at run time instead of compiling them in" OFF)

set(LARKSPUR_FONTS_DIR "${CMAKE_BINARY_DIR}/resources")
configure_file("${LARKSPUR_FONT_AWESOME}" "${LARKSPUR_FONTS_DIR}/fonts/awesome/fontawesome-webfont.ttf" COPYONLY)
configure_file("${LARKSPUR_FONT_ROBOTO}" "${LARKSPUR_FONTS_DIR}/fonts/roboto/Roboto-Regular.ttf" COPYONLY)
file(WRITE "${LARKSPUR_FONTS_DIR}/fonts.qrc.in"
"<RCC>
    <qresource prefix=\"/fonts\">
        <file>fonts/awesome/fontawesome-webfont.ttf</file>
        <file>fonts/roboto/Roboto-Regular.ttf</file>
    </qresource>
</RCC>
")
configure_file("${LARKSPUR_FONTS_DIR}/fonts.qrc.in" "${LARKSPUR_FONTS_DIR}/fonts.qrc" COPYONLY)
if(LARKSPUR_SYSTEM_FONTS)
    set(LARKSPUR_FONTS_QRC "")
else()
    set(LARKSPUR_FONTS_QRC "${LARKSPUR_FONTS_DIR}/fonts.qrc")
endif()
