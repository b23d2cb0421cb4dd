# Generates the game's sounds and the audio manifest into the base folder
# beside the built game.

# The encoder calls libvorbis and libogg directly, beside libvorbisenc.
pkg_check_modules(VORBIS_CODEC REQUIRED IMPORTED_TARGET vorbis ogg)
target_link_libraries(sound_files PRIVATE PkgConfig::VORBIS_CODEC)

set(SOUND_FILES_STAMP ${CMAKE_BINARY_DIR}/generated/sound_files.stamp)

add_custom_command(
  OUTPUT ${SOUND_FILES_STAMP}
  COMMAND sound_files ${CMAKE_BINARY_DIR}/game
  COMMAND ${CMAKE_COMMAND} -E touch ${SOUND_FILES_STAMP}
  DEPENDS sound_files
  COMMENT "Generating the game's sounds in ${CMAKE_BINARY_DIR}/game")
add_custom_target(game_sounds ALL DEPENDS ${SOUND_FILES_STAMP})

# Tests that read the generated sounds or run the game need them first; the
# test targets are defined after this file, hence the deferred call.
function(sound_files_test_dependencies)
  foreach(area app catalogues run_world)
    if(TARGET ${area}_tests)
      add_dependencies(${area}_tests game_sounds)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL sound_files_test_dependencies)

# The engine's sound loading is tested on files written by the same encoder.
# The audio self-test's tests write a sound without samples with it.
function(sound_files_encoder_for_engine_tests)
  foreach(area engine run_world)
    if(TARGET ${area}_tests)
      target_sources(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/sound_files/vorbis_file.cpp)
      target_include_directories(${area}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/sound_files)
      target_link_libraries(${area}_tests PRIVATE PkgConfig::VORBIS_CODEC)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL sound_files_encoder_for_engine_tests)
