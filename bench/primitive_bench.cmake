# Points and lines: wireframe, line lists and point sprites, frames and
# fragments per second per thread.
add_executable(primitive_bench ${CMAKE_CURRENT_LIST_DIR}/primitive_bench.cpp)
target_link_libraries(primitive_bench PRIVATE platform_raster platform_shader benchmark::benchmark_main)
