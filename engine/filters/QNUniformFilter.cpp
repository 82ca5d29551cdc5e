/*
 * Turns a table of bindings into properties at construction and into float uniforms at render
 * time, so a filter with plain parameters needs little more than its table.
 */
#include "engine/filters/QNUniformFilter.h"

#include "platform/gl/GLProgram.h"

QNUniformFilter::QNUniformFilter(const std::string& fragmentShaderString, std::vector<QNUniformBinding> bindings)
    : QNUniformFilter(kQNGLBaseFilterVertexShaderString, fragmentShaderString, std::move(bindings)) {}

QNUniformFilter::QNUniformFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString,
                                 std::vector<QNUniformBinding> bindings)
    : QNGLBaseFilter(vertexShaderString, fragmentShaderString), bindings_(std::move(bindings)) {
    // Reads bindings_ and not the parameter, whose contents were moved away in the initialiser
    // list.
    for (const auto& binding : bindings_) defineProperty(binding.propertyName, binding.initialValue);
}

void QNUniformFilter::renderInner(const CVPixelBufferRef&, const CVPixelBufferRef&) {
    const GLProgram& program = *getFilterProgram();
    for (const auto& binding : bindings_) {
        filtersupport::uniform1f(program, binding.uniformName.c_str(), propertyValue(binding.propertyName));
    }
}
