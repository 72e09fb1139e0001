# HAL against REF over seeded random draws. The normal run covers a few
# thousand seeds; `make difftest CASES=N SEED=S` runs a
# longer range: its shards run side by side under ctest.
covermap_add_test(raster_differential_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_differential_test.cpp
  LIBS platform_raster platform_shader)

