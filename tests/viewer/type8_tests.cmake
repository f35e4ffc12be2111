# Qt Test programs for the Type-8 signature tools.
find_package(Qt6 REQUIRED COMPONENTS Core Test)

add_executable(type8_rules_test ${CMAKE_CURRENT_LIST_DIR}/type8_rules_test.cpp)
set_target_properties(type8_rules_test PROPERTIES AUTOMOC ON)
target_include_directories(type8_rules_test PRIVATE ${CMAKE_SOURCE_DIR}/viewer)
target_link_libraries(type8_rules_test PRIVATE Qt6::Core Qt6::Test)
add_test(NAME type8_rules_test COMMAND type8_rules_test)
