# Clipboard, image writers, save dialog and pop-up menu: what ending a capture needs.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(XCB_FINISH REQUIRED IMPORTED_TARGET xcb)

add_library(tolva_ui_finish STATIC
    ${CMAKE_CURRENT_LIST_DIR}/ImageWriters.h ${CMAKE_CURRENT_LIST_DIR}/ImageWriters.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Clipboard.h ${CMAKE_CURRENT_LIST_DIR}/Clipboard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ClipboardKeeper.h
    ${CMAKE_CURRENT_LIST_DIR}/Dialogs.h ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Menus.h ${CMAKE_CURRENT_LIST_DIR}/Menus.cpp
)
set_target_properties(tolva_ui_finish PROPERTIES AUTOMOC ON)
target_include_directories(tolva_ui_finish PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolva_ui_finish PUBLIC tolva_ui Qt6::Widgets Qt6::Gui
                      PRIVATE PkgConfig::LIBDEFLATE PkgConfig::LIBJPEG PkgConfig::XCB_FINISH)
tolva_sanitize(tolva_ui_finish)
# The PNG filters and pixel unpacking are loops the compiler vectorises at -O3.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/ImageWriters.cpp PROPERTIES COMPILE_OPTIONS -O3)
