# The stencil test and operations, the scissor rectangle and depth bias on
# hand-worked pixels, on the reference engine and on HAL.
covermap_add_test(raster_stencil_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stencil_test.cpp
  LIBS platform_raster platform_shader)
