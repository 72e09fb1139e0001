# Pixel routines built at run time: their cache, their declines and
# fallbacks, each against the reference engine.
covermap_add_test(raster_pixel_routine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_routines_test.cpp
  LIBS platform_raster platform_shader)
