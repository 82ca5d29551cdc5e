/*
 * Pins down the conventions of the matrix functions by applying matrices to points and comparing
 * the results: element layout, clip-space mapping, order of composition and inversion. Mixing up
 * storage order or operand order would change the expected coordinates.
 */
#include "platform/gl/GLKMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Allows a small error because sine and cosine of a float pi do not give exact zeros and ones.
void expectVector(const GLKVector4& actual, float x, float y, float z, float w) {
    EXPECT_NEAR(actual.x, x, 1e-5f);
    EXPECT_NEAR(actual.y, y, 1e-5f);
    EXPECT_NEAR(actual.z, z, 1e-5f);
    EXPECT_NEAR(actual.w, w, 1e-5f);
}

TEST(GLKMath, MatricesAreColumnMajorWithTheTranslationInTheLastColumn) {
    const GLKMatrix4 translation = GLKMatrix4MakeTranslation(3, 4, 5);
    // The first digit is the column and the second the row. The flat index is 4 * column + row, so
    // m[13] is column 3, row 1: the y translation.
    EXPECT_EQ(translation.m30, 3);
    EXPECT_EQ(translation.m[13], 4);
    EXPECT_EQ(translation.m32, 5);
    expectVector(GLKMatrix4MultiplyVector4(translation, GLKVector4Make(1, 1, 1, 1)), 4, 5, 6, 1);
    EXPECT_EQ(GLKMatrix4Identity.m00, 1);
    EXPECT_EQ(GLKMatrix4Identity.m33, 1);
}

TEST(GLKMath, OrthoMapsTheFrameOntoClipSpace) {
    // The mask transform's form: y up, near and far swapped.
    const GLKMatrix4 ortho = GLKMatrix4MakeOrtho(0, 64, 0, 36, 1, -1);
    // For x the mapping is 2 * x / 64 - 1, so 0 gives -1 and 64 gives 1.
    expectVector(GLKMatrix4MultiplyVector4(ortho, GLKVector4Make(0, 0, 0, 1)), -1, -1, 0, 1);
    expectVector(GLKMatrix4MultiplyVector4(ortho, GLKVector4Make(64, 36, 0, 1)), 1, 1, 0, 1);
}

TEST(GLKMath, ComposedStepsApplyTheRightOperandFirst) {
    const GLKMatrix4 scaleThenMove =
        GLKMatrix4Multiply(GLKMatrix4MakeTranslation(10, 0, 0), GLKMatrix4MakeScale(2, 2, 2));
    // Scale first, then move: 1 * 2 + 10 = 12.
    expectVector(GLKMatrix4MultiplyVector4(scaleThenMove, GLKVector4Make(1, 1, 0, 1)), 12, 2, 0, 1);
    // Translate multiplies on the right: the new step happens first.
    const GLKMatrix4 moveThenScale = GLKMatrix4Translate(GLKMatrix4MakeScale(2, 2, 2), 10, 0, 0);
    // Move first, then scale: (1 + 10) * 2 = 22.
    expectVector(GLKMatrix4MultiplyVector4(moveThenScale, GLKVector4Make(1, 1, 0, 1)), 22, 2, 0, 1);
    const GLKMatrix4 flip = GLKMatrix4MakeXRotation(float(M_PI));
    expectVector(GLKMatrix4MultiplyVector4(flip, GLKVector4Make(0, 1, 0, 1)), 0, -1, 0, 1);
    const GLKMatrix4 quarterTurn = GLKMatrix4Rotate(GLKMatrix4Identity, float(M_PI / 2), 0, 0, 1);
    expectVector(GLKMatrix4MultiplyVector4(quarterTurn, GLKVector4Make(1, 0, 0, 1)), 0, 1, 0, 1);
}

TEST(GLKMath, InvertUndoesAndReportsSingularMatrices) {
    bool invertible = false;
    // Takes (5, 6, 7) to ((5 + 1) * 2, (6 + 2) * 4, 7 + 3) = (12, 32, 10), which the inverse must
    // undo.
    const GLKMatrix4 matrix = GLKMatrix4Translate(GLKMatrix4MakeScale(2, 4, 1), 1, 2, 3);
    const GLKMatrix4 inverse = GLKMatrix4Invert(matrix, &invertible);
    EXPECT_TRUE(invertible);
    expectVector(GLKMatrix4MultiplyVector4(GLKMatrix4Multiply(inverse, matrix), GLKVector4Make(5, 6, 7, 1)),
                 5, 6, 7, 1);
    // Scaling x by 0 makes the determinant 0. The flag is still true from the call above, so false
    // shows that it was written.
    GLKMatrix4Invert(GLKMatrix4MakeScale(0, 1, 1), &invertible);
    EXPECT_FALSE(invertible);
}

}  // namespace
