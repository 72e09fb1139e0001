# Pixel formats, texture sampling and the fixed-function texture stages.
covermap_add_test(raster_sampling_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/formats_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sampling_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cube_volume_sampling_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sampling_fast_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/stages_test.cpp
  LIBS platform_raster)
