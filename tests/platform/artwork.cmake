tolva_add_test(test_artwork
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_artwork.cpp
    LIBS Qt6::Gui GTest::gtest_main)
# The test runs the generator itself, as a developer would.
target_compile_definitions(test_artwork PRIVATE MAKE_ARTWORK="$<TARGET_FILE:make-artwork>")
add_dependencies(test_artwork make-artwork)
