tolva_add_test(test_cursor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_cursor.cpp
    LIBS tolva_ui tolva_qt_test_main Qt6::Test)
