# Points, lines and the fill modes: the diamond-exit rule against a scalar
# model, point squares and sizes, sprite coordinates, on both engines.
covermap_add_test(raster_primitive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/primitive_rasterization_test.cpp
  LIBS platform_raster platform_shader)
