# The capture overlay: painting a frame in the process, and whole sessions of the program
# beside Flameshot on a virtual display, timed from outside.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui Test)
pkg_check_modules(XCB_OVERLAY_BENCH REQUIRED IMPORTED_TARGET xcb xcb-xtest)

add_executable(bench_overlay_paint ${CMAKE_CURRENT_LIST_DIR}/overlay/bench_overlay_paint.cpp)
target_include_directories(bench_overlay_paint PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_overlay_paint PRIVATE tolva_capture benchmark::benchmark Qt6::Test)
target_compile_definitions(bench_overlay_paint PRIVATE
    TOLVA_IMAGES_DIR="${PROJECT_SOURCE_DIR}/images")
set_target_properties(bench_overlay_paint PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_overlay_session ${CMAKE_CURRENT_LIST_DIR}/overlay/bench_overlay_session.cpp
                                     ${PROJECT_SOURCE_DIR}/tests/support/XvfbServer.cpp
                                     ${PROJECT_SOURCE_DIR}/tests/support/XScreen.cpp)
target_include_directories(bench_overlay_session PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_overlay_session PRIVATE benchmark::benchmark Qt6::Gui
                      PkgConfig::XCB_OVERLAY_BENCH)
target_compile_definitions(bench_overlay_session PRIVATE
    TOLVA_PROGRAM="${TOLVA_BIN_DIR}/TolvaScreenShot")
set_target_properties(bench_overlay_session PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_overlay_session TolvaScreenShot)
