# Meshes (the mesh object, its vertex formats and optimisation) and textures
# from image files (PNG through libpng, JPEG through libjpeg, BMP and TGA).
find_package(meshoptimizer CONFIG REQUIRED)
# The tests measure vertex-cache efficiency with the same library.
set_target_properties(meshoptimizer::meshoptimizer PROPERTIES IMPORTED_GLOBAL TRUE)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET GLOBAL libjpeg)

target_sources(platform_d3dx9 PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/image_decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode_bmp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode_jpeg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode_png.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_decode_tga.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_object.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_optimize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mesh_vertex_format.cpp)
target_link_libraries(platform_d3dx9 PRIVATE PkgConfig::LIBPNG PkgConfig::LIBJPEG meshoptimizer::meshoptimizer)
