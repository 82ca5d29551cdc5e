#pragma once
// A shader program: a vertex and a fragment shader compiled on construction,
// attribute names bound to locations in the order they are added, then linked.
//
// Construct, add attributes, link and use it while its context is current
// (inside an EAGLContextSection). The program remembers that context and
// deletes its GL objects there when the last reference goes, from any thread.
// A failed compile or link is not an error value: initialized() stays false
// and the three logs tell why.
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/GLES.h"

class EAGLContext;

class GLProgram {
public:
    GLProgram(const std::string& vertexShaderString, const std::string& fragmentShaderString);
    ~GLProgram();
    GLProgram(const GLProgram&) = delete;
    GLProgram& operator=(const GLProgram&) = delete;

    // Binds the name to the next attribute location; only before link().
    void addAttribute(const std::string& attributeName);
    // The location bound to the name by addAttribute, or GLuint(-1).
    GLuint attributeIndex(const std::string& attributeName) const;
    // -1 when the uniform does not exist or was optimised away.
    GLint uniformIndex(const std::string& uniformName) const;

    bool link();
    void use() const;
    void validate();

    bool initialized() const { return initialized_; }
    GLuint program() const { return program_; }

    const std::string& vertexShaderLog() const { return vertexShaderLog_; }
    const std::string& fragmentShaderLog() const { return fragmentShaderLog_; }
    const std::string& programLog() const { return programLog_; }

private:
    GLuint compileShader(GLenum type, const std::string& source, std::string& log);

    std::shared_ptr<EAGLContext> context_;
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    std::vector<std::string> attributes_;
    bool initialized_ = false;
    std::string vertexShaderLog_;
    std::string fragmentShaderLog_;
    std::string programLog_;
};
