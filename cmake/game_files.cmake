# Generates the base folder beside the built game: textures, manifests, the
# interface font and the authored files of gamefiles/.

set(GAME_BASE_FOLDER ${CMAKE_BINARY_DIR}/game)
set(GAME_FONT_SOURCE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf)
set(GAME_FILES_STAMP ${CMAKE_BINARY_DIR}/generated/game_files.stamp)
file(GLOB_RECURSE AUTHORED_GAME_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/gamefiles/*)

add_custom_command(
  OUTPUT ${GAME_FILES_STAMP}
  COMMAND game_files ${GAME_BASE_FOLDER} ${CMAKE_SOURCE_DIR}/gamefiles ${GAME_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E touch ${GAME_FILES_STAMP}
  DEPENDS game_files ${AUTHORED_GAME_FILES} ${GAME_FONT_SOURCE}
  COMMENT "Generating the game files in ${GAME_BASE_FOLDER}")
add_custom_target(game_base_folder ALL DEPENDS ${GAME_FILES_STAMP})

# The game's own tests run the program against the generated folder and pack
# it; the test targets are defined after this file, hence the deferred call.
function(game_files_test_dependencies)
  if(TARGET app_tests)
    add_dependencies(app_tests game_base_folder pak_packer)
  endif()
  if(TARGET armory_tests)
    add_dependencies(armory_tests game_base_folder)
  endif()
  if(TARGET preview_tests)
    add_dependencies(preview_tests game_base_folder)
  endif()
endfunction()
cmake_language(DEFER CALL game_files_test_dependencies)
