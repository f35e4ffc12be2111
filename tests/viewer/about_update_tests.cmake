# Qt Test programs for the About texts and the update check (no window needed).
include(${CMAKE_SOURCE_DIR}/viewer/about_update.cmake)
find_package(Qt6 REQUIRED COMPONENTS Test)
find_program(ARCVANE_OPENSSL openssl)

add_executable(update_check_test
  ${CMAKE_CURRENT_LIST_DIR}/update_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/https_test_server.cpp)
target_compile_definitions(update_check_test PRIVATE ARCVANE_OPENSSL="${ARCVANE_OPENSSL}")
add_executable(system_info_test ${CMAKE_CURRENT_LIST_DIR}/system_info_test.cpp)

foreach(name update_check_test system_info_test)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE arcvane_about_update Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/library)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endforeach()
