# The helper that keeps a capture on the clipboard once the program has exited.
pkg_check_modules(XCB_KEEPER REQUIRED IMPORTED_TARGET xcb)

add_executable(TolvaClipboardKeeper ${CMAKE_CURRENT_LIST_DIR}/clipboard-keeper.cpp)
target_include_directories(TolvaClipboardKeeper PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(TolvaClipboardKeeper PRIVATE PkgConfig::XCB_KEEPER)
set_target_properties(TolvaClipboardKeeper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TOLVA_BIN_DIR})
tolva_sanitize(TolvaClipboardKeeper)
