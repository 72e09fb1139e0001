# Vertices a second through the fixed-function vertex stage.
add_executable(ff_vertex_bench ${CMAKE_CURRENT_LIST_DIR}/ff_vertex_bench.cpp)
target_link_libraries(ff_vertex_bench PRIVATE platform_raster benchmark::benchmark_main)
