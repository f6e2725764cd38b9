# The interface documents, compiled ahead of time by qmlcachegen (Debian's
# qtdeclarative5-dev-tools): the program loads their compiled units and starts without parsing or
# compiling a document. Every program that shows the window links these objects.
find_package(Qt5QuickCompiler REQUIRED)
qtquick_compiler_add_resources(LARKSPUR_QML_RESOURCES ${PROJECT_SOURCE_DIR}/qml/qml.qrc)
add_library(larkspurqml OBJECT ${LARKSPUR_QML_RESOURCES})
target_link_libraries(larkspurqml PRIVATE Qt5::Core Qt5::Qml)
set_target_properties(larkspurqml PROPERTIES AUTOMOC OFF AUTORCC OFF)
