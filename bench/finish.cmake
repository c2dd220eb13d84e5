# Saving and clipboard figures for a 4K capture.
find_package(Qt6 REQUIRED COMPONENTS Widgets Gui)
pkg_check_modules(LIBPNG_BENCH REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(XCB_BENCH REQUIRED IMPORTED_TARGET xcb)

add_executable(bench_finish ${CMAKE_CURRENT_LIST_DIR}/finish/bench_finish.cpp
                            ${PROJECT_SOURCE_DIR}/tests/support/XvfbServer.cpp)
target_include_directories(bench_finish PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_finish PRIVATE tolva_ui_finish benchmark::benchmark
                      PkgConfig::LIBPNG_BENCH PkgConfig::XCB_BENCH Qt6::Widgets)
set_target_properties(bench_finish PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
target_compile_definitions(bench_finish PRIVATE
    TOLVA_KEEPER="${TOLVA_BIN_DIR}/TolvaClipboardKeeper")
add_dependencies(bench_finish TolvaClipboardKeeper)
