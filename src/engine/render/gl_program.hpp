#pragma once
// Building OpenGL programs from vertex and fragment source, shared by the
// scene renderer and the interface pass. A shader that does not compile or a
// program that does not link is a fault of the build, so it stops the game
// with the driver's log.

#include <epoxy/gl.h>

#include <string_view>

namespace engine {

// The linked program; `owner` starts the stop message ("renderer", "interface").
GLuint link_shader_program(const char* vertex_source, const char* fragment_source, std::string_view owner);

}  // namespace engine
