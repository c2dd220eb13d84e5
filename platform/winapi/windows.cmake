# Window enumeration and window facts: the functions, the X11 backend and the in-memory tree
# that unit tests install.
find_package(Qt6 REQUIRED COMPONENTS Core)
pkg_check_modules(TOLVA_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)

add_library(tolva_winapi_windows STATIC
    ${CMAKE_CURRENT_LIST_DIR}/Windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowSystem_memory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WindowSystem_x11.cpp)
target_include_directories(tolva_winapi_windows PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolva_winapi_windows PRIVATE Qt6::Core PkgConfig::TOLVA_XCB)
tolva_sanitize(tolva_winapi_windows)
