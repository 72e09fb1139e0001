# The engine's queue run in batches while recording goes on.
covermap_add_test(engine_batch_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/engine_batches_test.cpp
  LIBS platform_raster platform_shader)
