# The version text of the build, as `git describe` gives it when the tree is a clone; the
# program shows it and the package is named after it.
execute_process(COMMAND git describe --tags --always --dirty
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                OUTPUT_VARIABLE LARKSPUR_GIT_DESCRIBE OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE describeResult)
if(NOT describeResult EQUAL 0 OR LARKSPUR_GIT_DESCRIBE STREQUAL "")
    set(LARKSPUR_GIT_DESCRIBE "${PROJECT_VERSION}")
endif()

# A Debian version must start with a digit and may not hold "-" without a revision: a tag
# "v1.2" with 3 commits on top ("v1.2-3-gabcdef0") becomes "1.2+3.gabcdef0", an untagged
# clone ("abcdef0-dirty", only the commit) "<project version>+git.abcdef0.dirty".
string(REGEX REPLACE "^v" "" packageVersion "${LARKSPUR_GIT_DESCRIBE}")
if(packageVersion MATCHES "^[0-9a-f]+(-dirty)?$" OR NOT packageVersion MATCHES "^[0-9]")
    string(REPLACE "-" "." packageVersion "${packageVersion}")
    set(packageVersion "${PROJECT_VERSION}+git.${packageVersion}")
elseif(packageVersion MATCHES "^([0-9][^-]*)-(.*)$")
    string(REPLACE "-" "." packageTail "${CMAKE_MATCH_2}")
    set(packageVersion "${CMAKE_MATCH_1}+${packageTail}")
endif()
set(LARKSPUR_PACKAGE_VERSION "${packageVersion}")
