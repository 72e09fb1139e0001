# The engine's thread pool: the cost of a run, by items and threads.
add_executable(thread_pool_bench ${CMAKE_CURRENT_LIST_DIR}/thread_pool_bench.cpp)
target_link_libraries(thread_pool_bench PRIVATE platform_raster benchmark::benchmark_main)
target_include_directories(thread_pool_bench PRIVATE ${PROJECT_SOURCE_DIR})
