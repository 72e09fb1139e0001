# The whole program in-process on the virtual display with the real device:
# start-up to the first frame, the cover-map generation, the running frame rate.
add_executable(program_bench ${CMAKE_CURRENT_LIST_DIR}/program_bench.cpp)
target_link_libraries(program_bench PRIVATE app_scene app_shell app_devices app_support app_resources
  platform_d3d9 platform_d3dx9 platform_gdi platform_user platform_display platform_kernel
  benchmark::benchmark_main)
target_include_directories(program_bench PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(program_bench PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
