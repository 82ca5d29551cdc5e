#pragma once
// OpenGL ES 2 with the extension enums the frame path names. GL_BGRA is the
// BGRA upload and read-back format (GL_EXT_texture_format_BGRA8888,
// GL_EXT_read_format_bgra).
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#ifndef GL_BGRA
#define GL_BGRA GL_BGRA_EXT
#endif

// Whether the GL_EXTENSIONS string of the current context names the
// extension (a whole word of the list).
bool GLHasExtension(const char* name);
