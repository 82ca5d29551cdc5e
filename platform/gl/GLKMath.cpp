/*
 * Builds and combines 4x4 matrices by handing the arithmetic to GLM and returning the result as
 * plain GLK values. Operations on existing matrices copy the 16 floats into a glm::mat4, compute
 * there and copy back, so the inputs are never changed and no state is kept between calls. Angles
 * are in radians throughout.
 */
#include "platform/gl/GLKMath.h"

#include <cstring>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

namespace {

// GLM's matrices are column-major too, so both sides copy as 16 floats.
glm::mat4 toGLM(const GLKMatrix4& matrix) { return glm::make_mat4(matrix.m); }

GLKMatrix4 fromGLM(const glm::mat4& matrix) {
    GLKMatrix4 result;
    std::memcpy(result.m, glm::value_ptr(matrix), sizeof result.m);
    return result;
}

}  // namespace

// The arguments go straight into storage order, so m30, m31 and m32 land at indexes 12 to 14.
GLKMatrix4 GLKMatrix4Make(float m00, float m01, float m02, float m03,
                          float m10, float m11, float m12, float m13,
                          float m20, float m21, float m22, float m23,
                          float m30, float m31, float m32, float m33) {
    return {{m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}};
}

// Opposite planes must differ, since their distances are divisors. With left 0, right 100, bottom
// 0 and top 50, the point (0, 0) goes to (-1, -1) and (100, 50) to (1, 1).
GLKMatrix4 GLKMatrix4MakeOrtho(float left, float right, float bottom, float top,
                               float nearZ, float farZ) {
    return fromGLM(glm::ortho(left, right, bottom, top, nearZ, farZ));
}

GLKMatrix4 GLKMatrix4MakePerspective(float fovyRadians, float aspect, float nearZ, float farZ) {
    return fromGLM(glm::perspective(fovyRadians, aspect, nearZ, farZ));
}

// The up vector must not be parallel to the line from eye to centre: the side axis is their cross
// product, which would have no length.
GLKMatrix4 GLKMatrix4MakeLookAt(float eyeX, float eyeY, float eyeZ,
                                float centerX, float centerY, float centerZ,
                                float upX, float upY, float upZ) {
    return fromGLM(glm::lookAt(glm::vec3(eyeX, eyeY, eyeZ), glm::vec3(centerX, centerY, centerZ),
                               glm::vec3(upX, upY, upZ)));
}

GLKMatrix4 GLKMatrix4MakeTranslation(float tx, float ty, float tz) {
    return fromGLM(glm::translate(glm::mat4(1.0f), glm::vec3(tx, ty, tz)));
}

GLKMatrix4 GLKMatrix4MakeScale(float sx, float sy, float sz) {
    return fromGLM(glm::scale(glm::mat4(1.0f), glm::vec3(sx, sy, sz)));
}

// The axis may have any length but zero, as it is normalised first: (0, 0, 5) turns like (0, 0,
// 1).
GLKMatrix4 GLKMatrix4MakeRotation(float radians, float x, float y, float z) {
    return fromGLM(glm::rotate(glm::mat4(1.0f), radians, glm::normalize(glm::vec3(x, y, z))));
}

GLKMatrix4 GLKMatrix4MakeXRotation(float radians) { return GLKMatrix4MakeRotation(radians, 1, 0, 0); }
GLKMatrix4 GLKMatrix4MakeYRotation(float radians) { return GLKMatrix4MakeRotation(radians, 0, 1, 0); }
GLKMatrix4 GLKMatrix4MakeZRotation(float radians) { return GLKMatrix4MakeRotation(radians, 0, 0, 1); }

GLKMatrix4 GLKMatrix4Multiply(const GLKMatrix4& left, const GLKMatrix4& right) {
    return fromGLM(toGLM(left) * toGLM(right));
}

// The step happens in the matrix's own coordinates: a matrix that scales by 2, translated by 3,
// moves points by 6.
GLKMatrix4 GLKMatrix4Translate(const GLKMatrix4& matrix, float tx, float ty, float tz) {
    return fromGLM(glm::translate(toGLM(matrix), glm::vec3(tx, ty, tz)));
}

GLKMatrix4 GLKMatrix4Scale(const GLKMatrix4& matrix, float sx, float sy, float sz) {
    return fromGLM(glm::scale(toGLM(matrix), glm::vec3(sx, sy, sz)));
}

GLKMatrix4 GLKMatrix4Rotate(const GLKMatrix4& matrix, float radians, float x, float y, float z) {
    return fromGLM(glm::rotate(toGLM(matrix), radians, glm::normalize(glm::vec3(x, y, z))));
}

// The determinant is compared with exactly zero, so a nearly singular matrix is still inverted and
// may give very large values.
GLKMatrix4 GLKMatrix4Invert(const GLKMatrix4& matrix, bool* isInvertible) {
    const glm::mat4 value = toGLM(matrix);
    const bool invertible = glm::determinant(value) != 0.0f;
    if (isInvertible) *isInvertible = invertible;
    return invertible ? fromGLM(glm::inverse(value)) : GLKMatrix4Identity;
}

GLKMatrix4 GLKMatrix4Transpose(const GLKMatrix4& matrix) {
    return fromGLM(glm::transpose(toGLM(matrix)));
}

GLKVector4 GLKMatrix4MultiplyVector4(const GLKMatrix4& matrix, const GLKVector4& vector) {
    const glm::vec4 result = toGLM(matrix) * glm::vec4(vector.x, vector.y, vector.z, vector.w);
    return GLKVector4Make(result.x, result.y, result.z, result.w);
}

// With w taken as 0 the translation column drops out, which suits directions; a position needs
// GLKMatrix4MultiplyVector4 with w = 1.
GLKVector3 GLKMatrix4MultiplyVector3(const GLKMatrix4& matrix, const GLKVector3& vector) {
    const glm::vec4 result = toGLM(matrix) * glm::vec4(vector.x, vector.y, vector.z, 0.0f);
    return GLKVector3Make(result.x, result.y, result.z);
}
