# The connection manager's test builder module (tests/support/connect_builder). Included from
# tests/support/CMakeLists.txt; it may also be given as CMAKE_PROJECT_INCLUDE. When the
# connect test program exists at the end of configuration, it is told where the module is
# (ZTSQL_CONNECT_BUILDER_PATH), which also turns its builder tests on.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/connect_builder
                 ${CMAKE_BINARY_DIR}/tests/support/connect_builder)

function(ztsql_connect_builder_wire)
  if(TARGET connect_tests)
    add_dependencies(connect_tests CBZOZ)
    target_compile_definitions(connect_tests PRIVATE
                               ZTSQL_CONNECT_BUILDER_PATH="$<TARGET_FILE:CBZOZ>")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ztsql_connect_builder_wire)
