// The D3DX vector and matrix helpers: layouts, products and the view and
// projection matrices, against results worked out by hand.
#include <d3dx9math.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXMATRIX fromRows(const float (&rows)[4][4]) {
    D3DXMATRIX mat;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) mat.m[r][c] = rows[r][c];
    return mat;
}

void expectMatrix(const D3DXMATRIX& actual, const float (&expected)[4][4], float tolerance = 0.0f) {
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            if (tolerance == 0.0f)
                EXPECT_EQ(actual.m[r][c], expected[r][c]) << "element _" << r + 1 << c + 1;
            else
                EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "element _" << r + 1 << c + 1;
        }
}

// A point as a row vector (x, y, z, 1) times the matrix, divided by w.
D3DXVECTOR3 transformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& mat, float* pW = nullptr) {
    float out[4];
    for (int c = 0; c < 4; c++) out[c] = p.x * mat.m[0][c] + p.y * mat.m[1][c] + p.z * mat.m[2][c] + mat.m[3][c];
    if (pW) *pW = out[3];
    return D3DXVECTOR3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

void expectVector(const D3DXVECTOR3& actual, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
    EXPECT_NEAR(actual.z, z, tolerance);
}

const float kCounting[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
// Scales x, y, z by 1, 2, 3 and adds (1, 1, 1).
const float kScaleShift[4][4] = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1}};

TEST(D3DXMatrix, IdentityOverwritesEveryElement) {
    D3DXMATRIX mat = fromRows(kCounting);
    EXPECT_EQ(D3DXMatrixIdentity(&mat), &mat);
    expectMatrix(mat, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

TEST(D3DXMatrix, MultiplyTakesRowsOfTheFirstTimesColumnsOfTheSecond) {
    D3DXMATRIX a = fromRows(kCounting), b = fromRows(kScaleShift), out;
    EXPECT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
    // Row r of a × b: (a0 + a3, 2·a1 + a3, 3·a2 + a3, a3).
    const float ab[4][4] = {{5, 8, 13, 4}, {13, 20, 29, 8}, {21, 32, 45, 12}, {29, 44, 61, 16}};
    expectMatrix(out, ab);
    // b × a: rows 0 to 2 pick scaled rows of a, row 3 sums them all.
    D3DXMatrixMultiply(&out, &b, &a);
    expectMatrix(out, {{1, 2, 3, 4}, {10, 12, 14, 16}, {27, 30, 33, 36}, {28, 32, 36, 40}});
    // The operator gives the same product, in the same order.
    expectMatrix(a * b, ab);
    D3DXMATRIX c = a;
    c *= b;
    expectMatrix(c, ab);
    EXPECT_TRUE(a * b == c);
    EXPECT_TRUE(a * b != b * a);
}

TEST(D3DXMatrix, MultiplyMayWriteOverEitherInput) {
    const float ab[4][4] = {{5, 8, 13, 4}, {13, 20, 29, 8}, {21, 32, 45, 12}, {29, 44, 61, 16}};
    D3DXMATRIX a = fromRows(kCounting), b = fromRows(kScaleShift);
    D3DXMatrixMultiply(&a, &a, &b);
    expectMatrix(a, ab);
    a = fromRows(kCounting);
    D3DXMatrixMultiply(&b, &a, &b);
    expectMatrix(b, ab);
    // Squaring in place: element _11 of the counting matrix squared is 1+10+27+52.
    a = fromRows(kCounting);
    D3DXMatrixMultiply(&a, &a, &a);
    EXPECT_EQ(a._11, 90.0f);
    EXPECT_EQ(a._44, 13 * 4 + 14 * 8 + 15 * 12 + 16 * 16.0f);
}

TEST(D3DXMatrix, ProductAppliesTheLeftMatrixFirst) {
    D3DXMATRIX translate, scale;
    D3DXMatrixTranslation(&translate, 1, 2, 3);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    // (1, 0, 0) moved to (2, 2, 3), then scaled to (4, 6, 12) ...
    expectVector(transformPoint(D3DXVECTOR3(1, 0, 0), translate * scale), 4, 6, 12, 0);
    // ... or scaled to (2, 0, 0), then moved to (3, 2, 3).
    expectVector(transformPoint(D3DXVECTOR3(1, 0, 0), scale * translate), 3, 2, 3, 0);
    expectMatrix(translate, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    expectMatrix(scale, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}});
}

TEST(D3DXMatrix, RotationsPlaceCosineAndSineAsTheRowConventionNeeds) {
    const float a = 0.5f;
    const float c = std::cos(a), s = std::sin(a);
    D3DXMATRIX mat;
    D3DXMatrixRotationX(&mat, a);
    expectMatrix(mat, {{1, 0, 0, 0}, {0, c, s, 0}, {0, -s, c, 0}, {0, 0, 0, 1}});
    D3DXMatrixRotationY(&mat, a);
    expectMatrix(mat, {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}});
    D3DXMatrixRotationZ(&mat, a);
    expectMatrix(mat, {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
}

TEST(D3DXMatrix, QuarterTurnsMoveTheAxesOntoEachOther) {
    struct Case {
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, FLOAT);
        D3DXVECTOR3 from, to;
    } cases[] = {
        {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},  {D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},
        {D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}}, {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},  {D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
    };
    for (const Case& test : cases) {
        D3DXMATRIX mat;
        test.rotation(&mat, D3DX_PI / 2);
        expectVector(transformPoint(test.from, mat), test.to.x, test.to.y, test.to.z, 1e-6f);
        // The opposite angle turns back.
        test.rotation(&mat, -D3DX_PI / 2);
        expectVector(transformPoint(test.to, mat), test.from.x, test.from.y, test.from.z, 1e-6f);
    }
}

TEST(D3DXMatrix, LookAtAlongAnAxisIsARigidMove) {
    struct Case {
        D3DXVECTOR3 eye, at, up;
        float rows[4][4];
    } cases[] = {
        // Looking along +z from z = -5: only the translation remains.
        {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}},
        // Looking along -x from x = 5: x axis (0, 0, 1), y axis (0, 1, 0), z axis (-1, 0, 0).
        {{5, 0, 0}, {0, 0, 0}, {0, 1, 0}, {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 5, 1}}},
        // From +z towards the origin: x flips to -x, the eye is 3 in front.
        {{0, 0, 3}, {0, 0, 0}, {0, 1, 0}, {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 3, 1}}},
        // A longer up vector changes nothing; the eye off the origin shifts the last row.
        {{1, 2, -4}, {1, 2, 6}, {0, 7, 0}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, -2, 4, 1}}},
    };
    for (const Case& test : cases) {
        D3DXMATRIX mat;
        EXPECT_EQ(D3DXMatrixLookAtLH(&mat, &test.eye, &test.at, &test.up), &mat);
        expectMatrix(mat, test.rows);
    }
}

TEST(D3DXMatrix, LookAtTiltedTowardsATargetAboveTheOrigin) {
    const D3DXVECTOR3 eye(0, 0, -13), at(0, 0.3f, 0), up(0, 1, 0);
    D3DXMATRIX mat;
    D3DXMatrixLookAtLH(&mat, &eye, &at, &up);
    // z axis (0, 0.3, 13) / l; x axis (1, 0, 0); y axis = z × x = (0, 13, -0.3) / l.
    const float l = std::sqrt(0.09f + 169.0f);
    const float zy = 0.3f / l, zz = 13.0f / l;
    expectMatrix(mat, {{1, 0, 0, 0}, {0, zz, zy, 0}, {0, -zy, zz, 0}, {0, -13 * zy, 13 * zz, 1}}, 1e-6f);
    // The eye lands on the origin and the target straight ahead at its distance.
    expectVector(transformPoint(eye, mat), 0, 0, 0, 1e-5f);
    expectVector(transformPoint(at, mat), 0, 0, l, 1e-5f);
}

TEST(D3DXMatrix, LookAtWithoutADirectionStaysFinite) {
    const D3DXVECTOR3 up(0, 1, 0);
    const D3DXVECTOR3 eyes[] = {{0, 0.3f, 0}, {0, -2, 0}};  // on the target, and on the line of the up vector
    for (const D3DXVECTOR3& eye : eyes) {
        const D3DXVECTOR3 at(0, 0.3f, 0);
        D3DXMATRIX mat;
        D3DXMatrixLookAtLH(&mat, &eye, &at, &up);
        for (int i = 0; i < 16; i++) EXPECT_TRUE(std::isfinite(((const float*)mat)[i])) << i;
    }
}

TEST(D3DXMatrix, PerspectiveFovMapsTheNearAndFarPlanesToZeroAndOne) {
    // fovy = 2·atan(1/2): cot(fovy / 2) = 2.
    const float fovy = 2 * std::atan(0.5f);
    D3DXMATRIX mat;
    EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&mat, fovy, 4.0f, 1.0f, 100.0f), &mat);
    const float q = 100.0f / 99.0f;
    expectMatrix(mat, {{0.5f, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, q, 1}, {0, 0, -q, 0}}, 1e-6f);
    EXPECT_EQ(mat._34, 1.0f);
    EXPECT_EQ(mat._44, 0.0f);

    float w;
    expectVector(transformPoint(D3DXVECTOR3(0, 0, 1), mat, &w), 0, 0, 0, 1e-6f);
    EXPECT_EQ(w, 1.0f);
    expectVector(transformPoint(D3DXVECTOR3(0, 0, 100), mat, &w), 0, 0, 1, 1e-6f);
    EXPECT_EQ(w, 100.0f);
    // The top edge of the view at depth 10 is y = 5, the right edge x = 20.
    expectVector(transformPoint(D3DXVECTOR3(20, 5, 10), mat), 1, 1, (10 * q - q) / 10, 1e-6f);
}

TEST(D3DXMatrix, PerspectiveFovOfAQuarterTurnAtTheProgramsAspect) {
    D3DXMATRIX mat;
    D3DXMatrixPerspectiveFovLH(&mat, D3DX_PI / 4, 640.0f / 480.0f, 1.0f, 100.0f);
    const float yScale = 1.0f / std::tan(D3DX_PI / 8);  // 1 + sqrt(2)
    EXPECT_NEAR(mat._22, 1 + std::sqrt(2.0f), 1e-5f);
    EXPECT_NEAR(mat._11, yScale * 0.75f, 1e-5f);
    EXPECT_NEAR(mat._33, 100.0f / 99.0f, 1e-6f);
    EXPECT_NEAR(mat._43, -100.0f / 99.0f, 1e-6f);
}

TEST(D3DXVector, DotCrossLengthAndNormalize) {
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(D3DXVec3Dot(&a, &b), 32.0f);
    D3DXVECTOR3 out;
    EXPECT_EQ(D3DXVec3Cross(&out, &x, &y), &out);
    EXPECT_TRUE(out == z);
    D3DXVec3Cross(&out, &y, &x);
    EXPECT_TRUE(out == -z);
    D3DXVec3Cross(&out, &a, &b);  // (2·6 − 3·5, 3·4 − 1·6, 1·5 − 2·4)
    EXPECT_TRUE(out == D3DXVECTOR3(-3, 6, -3));
    D3DXVECTOR3 inPlace = a;
    D3DXVec3Cross(&inPlace, &inPlace, &b);
    EXPECT_TRUE(inPlace == D3DXVECTOR3(-3, 6, -3));

    const D3DXVECTOR3 v(3, 0, -4);
    EXPECT_EQ(D3DXVec3Length(&v), 5.0f);
    D3DXVec3Normalize(&out, &v);
    expectVector(out, 0.6f, 0, -0.8f, 1e-7f);
    const D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&out, &zero);
    EXPECT_TRUE(out == zero);
}

TEST(D3DXVector, ArithmeticOperators) {
    const D3DXVECTOR3 a(1, 2, 3), b(4, 6, 8);
    EXPECT_TRUE(a + b == D3DXVECTOR3(5, 8, 11));
    EXPECT_TRUE(b - a == D3DXVECTOR3(3, 4, 5));
    EXPECT_TRUE(a * 2 == D3DXVECTOR3(2, 4, 6));
    EXPECT_TRUE(2 * a == D3DXVECTOR3(2, 4, 6));
    EXPECT_TRUE(b / 2 == D3DXVECTOR3(2, 3, 4));
    EXPECT_TRUE(-a == D3DXVECTOR3(-1, -2, -3));
    EXPECT_TRUE(+a == a);
    EXPECT_TRUE(a != b);
    D3DXVECTOR3 c = a;
    c += b;
    EXPECT_TRUE(c == D3DXVECTOR3(5, 8, 11));
    c -= a;
    EXPECT_TRUE(c == b);
    c *= 0.5f;
    EXPECT_TRUE(c == D3DXVECTOR3(2, 3, 4));
    c /= 2;
    EXPECT_TRUE(c == D3DXVECTOR3(1, 1.5f, 2));
}

}  // namespace
