# Image writers, the clipboard object and its keeper, the save dialog and the pop-up menu.
pkg_check_modules(XCB_FINISH_TEST REQUIRED IMPORTED_TARGET xcb)

tolva_add_test(test_image_writers
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_image_writers.cpp
    LIBS tolva_ui_finish tolva_qt_test_main)

tolva_add_test(test_clipboard
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_clipboard.cpp
    LIBS tolva_ui_finish tolva_qt_test_main)

# Stands in for the program on its way out: assigns, hands over, exits.
add_executable(clipboard_client ${CMAKE_CURRENT_LIST_DIR}/clipboard_client.cpp)
target_link_libraries(clipboard_client PRIVATE tolva_ui_finish)
tolva_sanitize(clipboard_client)

tolva_add_test(test_clipboard_x11 DESKTOP
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_clipboard_x11.cpp
    LIBS Qt6::Gui PkgConfig::XCB_FINISH_TEST)
target_compile_definitions(test_clipboard_x11 PRIVATE
    CLIPBOARD_CLIENT="$<TARGET_FILE:clipboard_client>")
add_dependencies(test_clipboard_x11 clipboard_client TolvaClipboardKeeper)

tolva_add_test(test_dialogs_menus
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_dialogs_menus.cpp
    LIBS tolva_ui_finish tolva_qt_test_main Qt6::Test)
