# The engine running out of memory while it records a call, by failing each
# allocation in turn (tests/support/allocation_failure.cpp replaces operator
# new for this binary only).
covermap_add_test(engine_out_of_memory_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/support/allocation_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_out_of_memory_test.cpp
  LIBS platform_raster platform_shader)
