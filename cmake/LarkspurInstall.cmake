# What `cmake --install` puts under the prefix, and the Debian package made from it:
#   bin/larkspur, the prompt hook programs in libexec/larkspur (the program finds them there),
#   share/applications/<id>.desktop, share/icons/hicolor/{scalable,NxN}/apps/<id>.{svg,png},
#   share/metainfo/<id>.metainfo.xml, share/man/man1/larkspur.1.gz, and the copyright file and
#   changelog.gz in share/doc/larkspur.
set(LARKSPUR_APP_ID "org.tessaly.Larkspur")
set(LARKSPUR_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(LARKSPUR_HOOK_PROGRAMS Larkspur--ask-pass-hook Larkspur--ask-yesno-hook)

set(LARKSPUR_SCREENSHOT_BASE_URL "" CACHE STRING
    "Web address where docs/screenshots is published; the AppStream metadata lists the screenshots only with one")
set(LARKSPUR_PACKAGE_MAINTAINER "Larkspur developers <larkspur@tessaly.org>" CACHE STRING
    "Maintainer field of the Debian package")

set(dist "${PROJECT_SOURCE_DIR}/dist")
set(distOut "${PROJECT_BINARY_DIR}/dist")

# The PNG icons are drawn from the one SVG at build time, so the tree holds no second copy of
# the artwork that could drift from it.
find_program(LARKSPUR_RSVG_CONVERT rsvg-convert)
if(NOT LARKSPUR_RSVG_CONVERT)
    message(FATAL_ERROR "rsvg-convert not found: install librsvg2-bin (scripts/setup does this)")
endif()
set(dataFiles "")
foreach(size ${LARKSPUR_ICON_SIZES})
    set(png "${distOut}/icons/${size}x${size}/${LARKSPUR_APP_ID}.png")
    add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${distOut}/icons/${size}x${size}"
        COMMAND ${LARKSPUR_RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio
                --output "${png}" "${dist}/${LARKSPUR_APP_ID}.svg"
        DEPENDS "${dist}/${LARKSPUR_APP_ID}.svg"
        COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
    list(APPEND dataFiles "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# Manual pages are installed compressed; -n leaves the time out, so equal sources give equal bytes.
find_program(LARKSPUR_GZIP gzip REQUIRED)
add_custom_command(OUTPUT "${distOut}/larkspur.1.gz"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${distOut}"
    COMMAND ${LARKSPUR_GZIP} -9 -n -c "${dist}/larkspur.1" > "${distOut}/larkspur.1.gz"
    DEPENDS "${dist}/larkspur.1"
    COMMENT "Compressing the manual page")
list(APPEND dataFiles "${distOut}/larkspur.1.gz")

# The release date is that of the commit built, so that rebuilding the same tree gives the
# same metadata and changelog.
execute_process(COMMAND git log -1 "--format=%cs%n%cD"
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE commitDates OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE dateResult)
if(dateResult EQUAL 0 AND commitDates MATCHES "^([0-9]+-[0-9]+-[0-9]+)\n(.+)$")
    set(releaseDate "${CMAKE_MATCH_1}")
    # git writes the day of the month without a leading zero; a Debian changelog has two digits.
    string(REGEX REPLACE "^([A-Za-z]+), ([0-9]) " "\\1, 0\\2 " changelogDate "${CMAKE_MATCH_2}")
else()
    string(TIMESTAMP releaseDate "%Y-%m-%d" UTC)
    string(TIMESTAMP changelogDate "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(metainfo "${distOut}/${LARKSPUR_APP_ID}.metainfo.xml")
add_custom_command(OUTPUT "${metainfo}"
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${dist}/${LARKSPUR_APP_ID}.metainfo.xml.in
            -DOUTPUT=${metainfo} -DVERSION=${LARKSPUR_PACKAGE_VERSION} -DDATE=${releaseDate}
            "-DSCREENSHOT_BASE_URL=${LARKSPUR_SCREENSHOT_BASE_URL}"
            -P ${PROJECT_SOURCE_DIR}/cmake/LarkspurMetainfo.cmake
    DEPENDS "${dist}/${LARKSPUR_APP_ID}.metainfo.xml.in" "${PROJECT_SOURCE_DIR}/cmake/LarkspurMetainfo.cmake"
    COMMENT "Writing the AppStream metadata" VERBATIM)
list(APPEND dataFiles "${metainfo}")

# The copyright file and the changelog, where a Debian package keeps them.
set(docDir "${CMAKE_INSTALL_DATAROOTDIR}/doc/larkspur")
add_custom_command(OUTPUT "${distOut}/copyright"
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${distOut}/copyright
            -DFONTS_COMPILED_IN=$<NOT:$<BOOL:${LARKSPUR_SYSTEM_FONTS}>>
            -P ${PROJECT_SOURCE_DIR}/cmake/LarkspurCopyright.cmake
    DEPENDS "${dist}/copyright" "${dist}/copyright-fonts" "${PROJECT_SOURCE_DIR}/cmake/LarkspurCopyright.cmake"
    COMMENT "Writing the copyright file" VERBATIM)
list(APPEND dataFiles "${distOut}/copyright")
set(LARKSPUR_CHANGELOG_DATE "${changelogDate}")
configure_file("${dist}/changelog.in" "${distOut}/changelog" @ONLY)
add_custom_command(OUTPUT "${distOut}/changelog.gz"
    COMMAND ${LARKSPUR_GZIP} -9 -n -c "${distOut}/changelog" > "${distOut}/changelog.gz"
    DEPENDS "${distOut}/changelog"
    COMMENT "Compressing the changelog")
list(APPEND dataFiles "${distOut}/changelog.gz")

add_custom_target(larkspur_data ALL DEPENDS ${dataFiles})

install(TARGETS larkspur RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS ${LARKSPUR_HOOK_PROGRAMS} RUNTIME DESTINATION "${LARKSPUR_HOOK_INSTALL_DIR}")
install(FILES "${dist}/${LARKSPUR_APP_ID}.desktop" DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${dist}/${LARKSPUR_APP_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${metainfo}" DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")
install(FILES "${distOut}/larkspur.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${distOut}/copyright" "${distOut}/changelog.gz" DESTINATION "${docDir}")

# The Debian package (scripts/package). Shared libraries (Qt, libgit2, the C library's
# forkpty) are found by dpkg-shlibdeps; what the program only reaches at run time is listed:
# the Qt Quick modules the documents import, git, the fonts the interface draws with and the
# terminal's monospace font.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "larkspur")
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_VERSION "${LARKSPUR_PACKAGE_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Git client that guides you through your branching workflow")
# Lines of the extended description are kept short, as Debian's tools show them unwrapped.
set(CPACK_PACKAGE_DESCRIPTION
    "Larkspur keeps your Git repositories and their submodules in one list and\n"
    "shows, for the selected one, what is left to do: changes to commit, an update\n"
    "to bring in, a branch to merge or to publish. It stages single lines,\n"
    "commits, updates, merges and pushes along the branching workflow stored in\n"
    "the repository (feature branches, git-flow, or none), and opens a terminal\n"
    "in the repository.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${LARKSPUR_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION "${LARKSPUR_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LARKSPUR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "vcs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(LARKSPUR_RUNTIME_DEPENDS
    git
    qml-module-qtqml qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtquick-layouts
    qml-module-qtquick-controls qml-module-qtquick-controls2 qml-module-qtquick-dialogs
    qml-module-qt-labs-settings
    fonts-font-awesome fonts-roboto-unhinted fonts-dejavu-core)
string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${LARKSPUR_RUNTIME_DEPENDS}")
# ssh-keygen makes a new key and xdg-open shows a folder; Larkspur works without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssh-client, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE "xz")
include(CPack)
