# The About texts, the system block, the update check and the window's format lists: plain classes the
# window uses.
find_package(Qt6 REQUIRED COMPONENTS Core Network)

add_library(arcvane_about_update STATIC
  ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_lists.cpp)
set_target_properties(arcvane_about_update PROPERTIES AUTOMOC ON)
target_include_directories(arcvane_about_update PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(arcvane_about_update PUBLIC arcvane_imaging Qt6::Core Qt6::Network)
