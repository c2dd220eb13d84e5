tolva_add_test(test_graphics SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_graphics.cpp
               LIBS tolva_ui tolva_qt_test_main)
tolva_add_test(test_forms SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_forms.cpp
               LIBS tolva_ui tolva_qt_test_main)
set_target_properties(test_forms PROPERTIES AUTOMOC ON)
