# The engine's thread pool and the CPU count that sizes it.
covermap_add_test(raster_pool_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/thread_pool_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_count_test.cpp
  LIBS platform_raster)
