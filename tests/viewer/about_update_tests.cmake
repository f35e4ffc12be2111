# Qt Test programs for the About tab, the update check and the memory-stream demonstration: their plain
# classes, and the real window.
include(${CMAKE_SOURCE_DIR}/viewer/about_update.cmake)
find_package(Qt6 REQUIRED COMPONENTS Test)
find_program(ARCVANE_OPENSSL openssl)

add_executable(update_check_test
  ${CMAKE_CURRENT_LIST_DIR}/update_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_test_server.cpp)
target_link_libraries(update_check_test PRIVATE arcvane_about_update)
add_executable(system_info_test ${CMAKE_CURRENT_LIST_DIR}/system_info_test.cpp)
target_link_libraries(system_info_test PRIVATE arcvane_about_update)
target_include_directories(system_info_test PRIVATE ${CMAKE_SOURCE_DIR}/library)
add_executable(about_tools_window_test
  ${CMAKE_CURRENT_LIST_DIR}/about_tools_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_test_server.cpp)
target_link_libraries(about_tools_window_test PRIVATE arcvane_viewer_core)
add_executable(memory_stream_window_test ${CMAKE_CURRENT_LIST_DIR}/memory_stream_window_test.cpp)
target_link_libraries(memory_stream_window_test PRIVATE arcvane_viewer_core)

foreach(name update_check_test system_info_test about_tools_window_test memory_stream_window_test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE Qt6::Test)
  target_compile_definitions(${name} PRIVATE ARCVANE_OPENSSL="${ARCVANE_OPENSSL}")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endforeach()
