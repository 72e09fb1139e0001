# Fill rate of the rendering engine: full-screen quads into 512 x 512 targets.
add_executable(raster_fill_bench ${CMAKE_CURRENT_LIST_DIR}/raster_fill_bench.cpp)
target_link_libraries(raster_fill_bench PRIVATE platform_raster platform_shader benchmark::benchmark_main)
target_compile_definitions(raster_fill_bench PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
