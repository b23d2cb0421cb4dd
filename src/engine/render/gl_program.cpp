/*
 * Turns a vertex and a fragment source into one linked program and gives its name to the caller,
 * who owns it. Each source is compiled first, then both are attached and linked. A failed compile
 * or link reads the driver's log into a fixed buffer and stops the program with it, so a name that
 * is returned belongs to a linked program.
 */
#include "engine/render/gl_program.hpp"

#include <array>
#include <string>

#include "support/stop.hpp"

namespace engine {

namespace {

[[noreturn]] void stop_with_log(std::string_view owner, std::string_view what, const char* log) {
    support::stop(std::string(owner) + ": " + std::string(what) + ": " + log);
}

GLuint compile_shader(GLenum kind, const char* source, std::string_view owner) {
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::array<char, 4096> log{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
        stop_with_log(owner, "shader does not compile", log.data());
    }
    return shader;
}

}  // namespace

GLuint link_shader_program(const char* vertex_source, const char* fragment_source, std::string_view owner) {
    GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source, owner);
    GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment_source, owner);
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting an attached shader only flags it: the driver frees it together with the program, so
    // the caller has one object to delete.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        std::array<char, 4096> log{};
        glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
        stop_with_log(owner, "program does not link", log.data());
    }
    return program;
}

}  // namespace engine
