# The vector and matrix helpers.
target_sources(platform_d3dx9 PRIVATE ${CMAKE_CURRENT_LIST_DIR}/math.cpp)
