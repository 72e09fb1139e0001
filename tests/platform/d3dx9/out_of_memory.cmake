# Out of memory along the program's start-up, by failing each allocation in
# turn (tests/support/allocation_failure.cpp replaces operator new for this
# binary only).
covermap_add_test(out_of_memory_tests
  SOURCES
    ${PROJECT_SOURCE_DIR}/tests/support/allocation_failure.cpp
    ${CMAKE_CURRENT_LIST_DIR}/out_of_memory_test.cpp
  LIBS platform_d3dx9 platform_d3d9 platform_raster platform_shader platform_user platform_gdi platform_display
       platform_kernel)
target_compile_definitions(out_of_memory_tests PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
