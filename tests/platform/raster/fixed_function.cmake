# The fixed-function vertex stage (lighting, fog, texture coordinates) against
# a model, and HAL against REF over random fixed-function states.
covermap_add_test(raster_fixed_function_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/fixed_function_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ff_differential_test.cpp
  LIBS platform_raster platform_shader)
