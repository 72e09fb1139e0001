# The effect framework against a recording device, the program's effect file,
# effect files with errors, and the program's passes on the software device.
covermap_add_test(effect_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/recording_device.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_parameters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_passes_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_states_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_media_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_corpus_device_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_asm_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader_from_source_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/effect_error_buffer_test.cpp
  LIBS platform_d3dx9 platform_d3d9 platform_raster platform_shader platform_user platform_gdi platform_display
       platform_kernel)
target_compile_definitions(effect_tests PRIVATE COVERMAP_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media"
  COVERMAP_CORPUS_DIR="${PROJECT_SOURCE_DIR}/tests/platform/shader/effects")
