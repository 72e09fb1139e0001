# The fast paths of the ray pass (the draw's sampler with its channel mask,
# the one-channel multiplicative merge) against the reference routes.
covermap_add_test(raster_fast_path_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/draw_sampler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/merge_fast_path_test.cpp
  LIBS platform_raster platform_shader)
