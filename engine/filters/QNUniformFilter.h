#pragma once
// A one-pass filter whose parameters map one to one onto float uniforms:
// each render uploads every listed property to its uniform. The colour,
// stylising and animated filters build on it and add their own uniforms by
// overriding renderInner and calling this one first.
#include <string>
#include <vector>

#include "engine/filters/QNFilterSupport.h"

struct QNUniformBinding {
    std::string propertyName;
    std::string uniformName;
    double initialValue = 0;
};

class QNUniformFilter : public QNGLBaseFilter {
public:
    QNUniformFilter(const std::string& fragmentShaderString, std::vector<QNUniformBinding> bindings);
    QNUniformFilter(const std::string& vertexShaderString, const std::string& fragmentShaderString,
                    std::vector<QNUniformBinding> bindings);

protected:
    void renderInner(const CVPixelBufferRef& destination, const CVPixelBufferRef& source) override;

private:
    std::vector<QNUniformBinding> bindings_;
};
