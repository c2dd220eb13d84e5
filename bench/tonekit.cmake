# tonekit: setAudioFile, playAudio and the first frame on the device, beside aplay.
if(NOT TARGET tonekit)
    return()
endif()
find_package(Threads REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
add_executable(bench_tonekit ${CMAKE_CURRENT_LIST_DIR}/tonekit/bench_tonekit.cpp)
target_link_libraries(bench_tonekit PRIVATE benchmark::benchmark PkgConfig::SNDFILE Threads::Threads)
target_compile_definitions(bench_tonekit PRIVATE
    TONEKIT_ADDON="$<TARGET_FILE:tonekit>"
    TONEKIT_NODE="${TONEKIT_NODE}"
    TONEKIT_DRIVER="${CMAKE_CURRENT_LIST_DIR}/tonekit/driver.js")
set_target_properties(bench_tonekit PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
add_dependencies(bench_tonekit tonekit)
