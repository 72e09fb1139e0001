# Texture reads and fixed-function stages on one thread.
add_executable(texture_sampling_bench ${CMAKE_CURRENT_LIST_DIR}/texture_sampling_bench.cpp)
target_link_libraries(texture_sampling_bench PRIVATE platform_raster benchmark::benchmark_main)
