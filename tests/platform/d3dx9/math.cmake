# The D3DX vector and matrix helpers against hand-computed results.
covermap_add_test(d3dx9_math_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/math_test.cpp
  LIBS platform_d3dx9)
