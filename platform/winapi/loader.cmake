# Loading a library by name over the dynamic linker. Static and position independent, so
# that the addon carries it inside itself.
add_library(tolva_winapi_loader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/LibraryLoader.cpp ${CMAKE_CURRENT_LIST_DIR}/LibraryLoader.h)
target_include_directories(tolva_winapi_loader PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(tolva_winapi_loader PUBLIC ${CMAKE_DL_LIBS})
# "winmm.dll" is the media library, under the file name its build gives it.
target_compile_definitions(tolva_winapi_loader PRIVATE
    TOLVA_MCI_FILE_NAME="$<TARGET_FILE_NAME:tolva_mci>")
set_target_properties(tolva_winapi_loader PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden)
