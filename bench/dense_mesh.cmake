# The lit scene program over meshes of small triangles: frame time and the
# lanes the pixel stage spends per covered pixel.
add_executable(dense_mesh_bench ${CMAKE_CURRENT_LIST_DIR}/dense_mesh_bench.cpp)
target_link_libraries(dense_mesh_bench PRIVATE platform_raster platform_shader benchmark::benchmark_main)
target_compile_definitions(dense_mesh_bench PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
