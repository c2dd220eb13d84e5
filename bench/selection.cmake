# The window list: building it from a real X server, and one lookup in a long list.
find_package(Qt6 REQUIRED COMPONENTS Core)
pkg_check_modules(XCB_SELECTION_BENCH REQUIRED IMPORTED_TARGET xcb)

add_executable(bench_selection ${CMAKE_CURRENT_LIST_DIR}/selection/bench_selection.cpp
                               ${PROJECT_SOURCE_DIR}/tests/support/XvfbServer.cpp
                               ${PROJECT_SOURCE_DIR}/tests/support/TestWindows.cpp)
target_include_directories(bench_selection PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_selection PRIVATE tolva_selection tolva_winapi_windows
                      benchmark::benchmark PkgConfig::XCB_SELECTION_BENCH)
set_target_properties(bench_selection PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
tolva_sanitize(bench_selection)
