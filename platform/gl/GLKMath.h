#pragma once
// GLKit's vector and matrix values. A GLKMatrix4 is 16 floats in column-major
// order (m[4 * column + row], so m30, m31, m32 hold the translation), ready for
// glUniformMatrix4fv without transposing. The operations follow GLKit: the
// "Make" forms build a matrix, Rotate/Translate/Scale multiply the given
// matrix on the right by the new step.

union GLKVector2 {
    struct { float x, y; };
    struct { float s, t; };
    float v[2];
};

union GLKVector3 {
    struct { float x, y, z; };
    struct { float r, g, b; };
    float v[3];
};

union GLKVector4 {
    struct { float x, y, z, w; };
    struct { float r, g, b, a; };
    float v[4];
};

union GLKMatrix4 {
    struct {
        float m00, m01, m02, m03;
        float m10, m11, m12, m13;
        float m20, m21, m22, m23;
        float m30, m31, m32, m33;
    };
    float m[16];
};

inline constexpr GLKMatrix4 GLKMatrix4Identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

inline GLKVector2 GLKVector2Make(float x, float y) { return {{x, y}}; }
inline GLKVector3 GLKVector3Make(float x, float y, float z) { return {{x, y, z}}; }
inline GLKVector4 GLKVector4Make(float x, float y, float z, float w) { return {{x, y, z, w}}; }

// Arguments in column-major order, as the matrix stores them.
GLKMatrix4 GLKMatrix4Make(float m00, float m01, float m02, float m03,
                          float m10, float m11, float m12, float m13,
                          float m20, float m21, float m22, float m23,
                          float m30, float m31, float m32, float m33);
GLKMatrix4 GLKMatrix4MakeOrtho(float left, float right, float bottom, float top,
                               float nearZ, float farZ);
GLKMatrix4 GLKMatrix4MakePerspective(float fovyRadians, float aspect, float nearZ, float farZ);
GLKMatrix4 GLKMatrix4MakeLookAt(float eyeX, float eyeY, float eyeZ,
                                float centerX, float centerY, float centerZ,
                                float upX, float upY, float upZ);
GLKMatrix4 GLKMatrix4MakeTranslation(float tx, float ty, float tz);
GLKMatrix4 GLKMatrix4MakeScale(float sx, float sy, float sz);
GLKMatrix4 GLKMatrix4MakeRotation(float radians, float x, float y, float z);
GLKMatrix4 GLKMatrix4MakeXRotation(float radians);
GLKMatrix4 GLKMatrix4MakeYRotation(float radians);
GLKMatrix4 GLKMatrix4MakeZRotation(float radians);

// left x right: right is applied to a vector first.
GLKMatrix4 GLKMatrix4Multiply(const GLKMatrix4& left, const GLKMatrix4& right);
GLKMatrix4 GLKMatrix4Translate(const GLKMatrix4& matrix, float tx, float ty, float tz);
GLKMatrix4 GLKMatrix4Scale(const GLKMatrix4& matrix, float sx, float sy, float sz);
GLKMatrix4 GLKMatrix4Rotate(const GLKMatrix4& matrix, float radians, float x, float y, float z);
// False in *isInvertible (when given) and the identity for a singular matrix.
GLKMatrix4 GLKMatrix4Invert(const GLKMatrix4& matrix, bool* isInvertible);
GLKMatrix4 GLKMatrix4Transpose(const GLKMatrix4& matrix);
GLKVector4 GLKMatrix4MultiplyVector4(const GLKMatrix4& matrix, const GLKVector4& vector);
GLKVector3 GLKMatrix4MultiplyVector3(const GLKMatrix4& matrix, const GLKVector3& vector);
