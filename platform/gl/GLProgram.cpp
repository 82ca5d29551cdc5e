/*
 * Compiles two shaders, binds attribute names to locations and links the result into one GL
 * program. The order matters: construction compiles and attaches, addAttribute then fixes the
 * locations, and link makes them take effect. A shader that fails to compile leaves a zero handle,
 * which link later turns into a refusal. The context current at construction is kept so that the
 * destructor can delete the GL objects there.
 */
#include "platform/gl/GLProgram.h"

#include <algorithm>

#include "platform/gl/EAGLContext.h"

namespace {

// The length GL reports counts the terminating zero, so 1 means an empty log. The text is cut at
// the first zero to keep the terminator out of the string.
std::string shaderInfoLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::string log(static_cast<size_t>(length), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

std::string programInfoLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1) return {};
    std::string log(static_cast<size_t>(length), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    return log;
}

}  // namespace

GLProgram::GLProgram(const std::string& vertexShaderString,
                     const std::string& fragmentShaderString)
    : context_(EAGLContext::currentContext()) {
    program_ = glCreateProgram();
    vertexShader_ = compileShader(GL_VERTEX_SHADER, vertexShaderString, vertexShaderLog_);
    fragmentShader_ = compileShader(GL_FRAGMENT_SHADER, fragmentShaderString, fragmentShaderLog_);
    if (vertexShader_) glAttachShader(program_, vertexShader_);
    if (fragmentShader_) glAttachShader(program_, fragmentShader_);
}

GLProgram::~GLProgram() {
    // The last reference may go on a thread where another context, or none, is current; the
    // section switches to the right one and back.
    EAGLContextSection section(context_);
    if (!section.isCurrent()) return;
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    if (program_) glDeleteProgram(program_);
}

// Returns 0 on failure with the shader already deleted. The log is fetched before that deletion,
// and also on success, when it may hold warnings.
GLuint GLProgram::compileShader(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    if (!shader) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    log = shaderInfoLog(shader);
    if (status != GL_TRUE) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// A name's position in attributes_ is its location: the first one added gets 0, the second 1.
// Adding a name again changes nothing, so later locations do not shift.
void GLProgram::addAttribute(const std::string& attributeName) {
    if (std::find(attributes_.begin(), attributes_.end(), attributeName) != attributes_.end()) {
        return;
    }
    attributes_.push_back(attributeName);
    glBindAttribLocation(program_, static_cast<GLuint>(attributes_.size() - 1),
                         attributeName.c_str());
}

GLuint GLProgram::attributeIndex(const std::string& attributeName) const {
    auto found = std::find(attributes_.begin(), attributes_.end(), attributeName);
    if (found == attributes_.end()) return static_cast<GLuint>(-1);
    return static_cast<GLuint>(found - attributes_.begin());
}

// Locations exist only once the program has linked.
GLint GLProgram::uniformIndex(const std::string& uniformName) const {
    return glGetUniformLocation(program_, uniformName.c_str());
}

bool GLProgram::link() {
    if (!vertexShader_ || !fragmentShader_) {
        programLog_ = "not linked: a shader did not compile";
        return false;
    }
    glLinkProgram(program_);
    GLint status = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &status);
    programLog_ = programInfoLog(program_);
    if (status != GL_TRUE) return false;
    // Linked programs keep their code; the shader objects are no longer needed.
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    // Zeroed so that the destructor does not delete the handles again.
    vertexShader_ = 0;
    fragmentShader_ = 0;
    initialized_ = true;
    return true;
}

void GLProgram::use() const { glUseProgram(program_); }

// Replaces the link log with the validation log.
void GLProgram::validate() {
    glValidateProgram(program_);
    programLog_ = programInfoLog(program_);
}
