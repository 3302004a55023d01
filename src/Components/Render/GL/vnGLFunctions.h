/*
 * Generates no code by itself: it brings in the GL ES 2 types and defines one macro that applies a
 * macro supplied by the user to a row per GL function. A user defines X, expands
 * VN_GL_FUNCTIONS(X) and gets, row by row, whatever X makes of the four parts, such as a function
 * pointer member or a forwarding function. Expansion follows the order of the rows, so tables
 * filled by position agree only when they come from the same list. The rows are core ES 2
 * functions; the multisample calls that FrameBufferObject makes have none.
 */
#pragma once

// The GL entry points the render engine uses, as one list:
// X(result, name without "gl", (parameters), (arguments)).
// The dispatch table, the real table and the wrappers are all built from it,
// so a test recorder built from it too sees every call.

#include <GLES2/gl2.h>

// Parameters and arguments are parenthesised so that their commas do not split a row: X sees four
// parts however many parameters there are. With X(result, name, params, args), the DepthMask row
// can become result gl##name params { return table.name args; }, and the same body suits void
// rows, since C++ lets a void function return a void call. Arguments must repeat the parameter
// names in order. A new row needs a trailing backslash unless it is last, and group headings must
// be block comments, because a line comment would swallow the rows spliced after it.
#define VN_GL_FUNCTIONS(X)                                                                                  \
    /* state and frame */                                                                                   \
    X(void, Enable, (GLenum cap), (cap))                                                                    \
    X(void, Disable, (GLenum cap), (cap))                                                                   \
    X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))                                \
    X(void, BlendEquation, (GLenum mode), (mode))                                                           \
    X(void, DepthFunc, (GLenum func), (func))                                                               \
    X(void, DepthMask, (GLboolean flag), (flag))                                                            \
    X(void, ColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),                   \
      (red, green, blue, alpha))                                                                            \
    X(void, CullFace, (GLenum mode), (mode))                                                                \
    X(void, FrontFace, (GLenum mode), (mode))                                                               \
    X(void, LineWidth, (GLfloat width), (width))                                                            \
    X(void, PolygonOffset, (GLfloat factor, GLfloat units), (factor, units))                                \
    X(void, PixelStorei, (GLenum pname, GLint param), (pname, param))                                       \
    X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))             \
    X(void, ClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha),                          \
      (red, green, blue, alpha))                                                                            \
    X(void, Clear, (GLbitfield mask), (mask))                                                               \
    X(void, Finish, (), ())                                                                                 \
    X(void, GetIntegerv, (GLenum pname, GLint * data), (pname, data))                                       \
    X(GLenum, GetError, (), ())                                                                             \
    X(const GLubyte*, GetString, (GLenum name), (name))                                                     \
    /* textures */                                                                                          \
    X(void, ActiveTexture, (GLenum texture), (texture))                                                     \
    X(void, GenTextures, (GLsizei n, GLuint * textures), (n, textures))                                     \
    X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))                             \
    X(void, BindTexture, (GLenum target, GLuint texture), (target, texture))                                \
    X(void, TexImage2D,                                                                                     \
      (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,       \
       GLenum format, GLenum type, const void* pixels),                                                     \
      (target, level, internalformat, width, height, border, format, type, pixels))                         \
    X(void, TexSubImage2D,                                                                                  \
      (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,             \
       GLenum format, GLenum type, const void* pixels),                                                     \
      (target, level, xoffset, yoffset, width, height, format, type, pixels))                               \
    X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))              \
    X(void, GenerateMipmap, (GLenum target), (target))                                                      \
    /* frame and render buffers */                                                                          \
    X(void, GenFramebuffers, (GLsizei n, GLuint * framebuffers), (n, framebuffers))                         \
    X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))                 \
    X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))                    \
    X(void, FramebufferTexture2D,                                                                           \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),                    \
      (target, attachment, textarget, texture, level))                                                      \
    X(void, FramebufferRenderbuffer,                                                                        \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer),                   \
      (target, attachment, renderbuffertarget, renderbuffer))                                               \
    X(GLenum, CheckFramebufferStatus, (GLenum target), (target))                                            \
    X(void, GenRenderbuffers, (GLsizei n, GLuint * renderbuffers), (n, renderbuffers))                      \
    X(void, DeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))              \
    X(void, BindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))                 \
    X(void, RenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),     \
      (target, internalformat, width, height))                                                              \
    X(void, ReadPixels,                                                                                     \
      (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels),          \
      (x, y, width, height, format, type, pixels))                                                          \
    /* vertex buffers and drawing */                                                                        \
    X(void, GenBuffers, (GLsizei n, GLuint * buffers), (n, buffers))                                        \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))                                \
    X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer))                                   \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),                   \
      (target, size, data, usage))                                                                          \
    X(void, VertexAttribPointer,                                                                            \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),   \
      (index, size, type, normalized, stride, pointer))                                                     \
    X(void, EnableVertexAttribArray, (GLuint index), (index))                                               \
    X(void, DisableVertexAttribArray, (GLuint index), (index))                                              \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count))                    \
    X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices),                   \
      (mode, count, type, indices))                                                                         \
    /* shaders and programs */                                                                              \
    X(GLuint, CreateShader, (GLenum type), (type))                                                          \
    X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length), \
      (shader, count, string, length))                                                                      \
    X(void, CompileShader, (GLuint shader), (shader))                                                       \
    X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint * params), (shader, pname, params))            \
    X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei * length, GLchar * infoLog),         \
      (shader, bufSize, length, infoLog))                                                                   \
    X(void, DeleteShader, (GLuint shader), (shader))                                                        \
    X(GLuint, CreateProgram, (), ())                                                                        \
    X(void, AttachShader, (GLuint program, GLuint shader), (program, shader))                               \
    X(void, LinkProgram, (GLuint program), (program))                                                       \
    X(void, GetProgramiv, (GLuint program, GLenum pname, GLint * params), (program, pname, params))         \
    X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei * length, GLchar * infoLog),       \
      (program, bufSize, length, infoLog))                                                                  \
    X(void, DeleteProgram, (GLuint program), (program))                                                     \
    X(void, UseProgram, (GLuint program), (program))                                                        \
    X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name))                     \
    X(GLint, GetAttribLocation, (GLuint program, const GLchar* name), (program, name))                      \
    X(void, Uniform1i, (GLint location, GLint v0), (location, v0))                                          \
    X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0))                                        \
    X(void, Uniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))                        \
    X(void, Uniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), (location, v0, v1, v2))        \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))    \
    X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),   \
      (location, count, transpose, value))                                                                  \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),   \
      (location, count, transpose, value))
