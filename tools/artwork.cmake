# The generator of the pictures in images/. Its output is committed; a test checks that it
# still draws exactly those files.
find_package(Qt6 REQUIRED COMPONENTS Gui)
find_package(ZLIB REQUIRED)

add_executable(make-artwork ${CMAKE_CURRENT_LIST_DIR}/make-artwork.cpp)
target_link_libraries(make-artwork PRIVATE Qt6::Gui ZLIB::ZLIB)
tolva_sanitize(make-artwork)

# Redraws the committed pictures: cmake --build <build dir> --target artwork
add_custom_target(artwork
    COMMAND make-artwork ${PROJECT_SOURCE_DIR}/images
    COMMENT "Drawing images/copyscreen.ani and images/glass.png"
    VERBATIM)
