# The batch shader executor on the program's hottest pixel program (the ray
# pass of media/hlsl.fx), with a bilinear sampler and with a trivial one.
add_executable(shader_executor_bench ${CMAKE_CURRENT_LIST_DIR}/shader_executor_bench.cpp)
target_link_libraries(shader_executor_bench PRIVATE platform_shader benchmark::benchmark_main)
target_compile_definitions(shader_executor_bench PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
