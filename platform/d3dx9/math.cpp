// The D3DX vector and matrix helpers, row-vector convention: a point p is
// transformed as p × M, so M1 × M2 applies M1 first. All arithmetic is in
// single precision, in the order the formulas are written.
#include <d3dx9math.h>

#include <cmath>

namespace {

// Implements vector arithmetic, matrix products and the builders for transform, view and
// projection matrices. Both matrix operators and D3DXMatrixMultiply go through one product
// function, and the simple transforms start from an identity matrix and overwrite a few cells.
// Results are computed into a temporary before being stored, so an output may also be an input of
// the same call. The pointer functions return pOut, which allows calls to be nested, and check no
// pointer for null.
D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++)
            out.m[row][col] = a.m[row][0] * b.m[0][col] + a.m[row][1] * b.m[1][col] + a.m[row][2] * b.m[2][col] +
                              a.m[row][3] * b.m[3][col];
    return out;
}

D3DXMATRIX identity() {
    return D3DXMATRIX(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

}  // namespace

D3DXVECTOR3& D3DXVECTOR3::operator+=(const D3DXVECTOR3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator-=(const D3DXVECTOR3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
}

D3DXVECTOR3& D3DXVECTOR3::operator*=(FLOAT f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
}

// Divides by a copy of f, so `v /= v.x` uses the original x for all three components. A zero
// divisor is not caught and gives infinities or NaNs.
D3DXVECTOR3& D3DXVECTOR3::operator/=(FLOAT f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
}

D3DXVECTOR3 D3DXVECTOR3::operator+() const { return *this; }
D3DXVECTOR3 D3DXVECTOR3::operator-() const { return D3DXVECTOR3(-x, -y, -z); }
D3DXVECTOR3 D3DXVECTOR3::operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
D3DXVECTOR3 D3DXVECTOR3::operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
D3DXVECTOR3 D3DXVECTOR3::operator*(FLOAT f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
D3DXVECTOR3 D3DXVECTOR3::operator/(FLOAT f) const { return D3DXVECTOR3(x / f, y / f, z / f); }
// Exact comparison without tolerance: results that differ only by rounding are unequal, 0 equals
// -0, and a vector containing NaN is not even equal to itself.
bool D3DXVECTOR3::operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
bool D3DXVECTOR3::operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
D3DXVECTOR3 operator*(FLOAT f, const D3DXVECTOR3& v) { return D3DXVECTOR3(f * v.x, f * v.y, f * v.z); }

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const { return product(*this, mat); }

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    *this = product(*this, mat);
    return *this;
}

// Compares values cell by cell rather than raw bytes, so 0 equals -0 and a NaN anywhere makes the
// matrices unequal.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++)
            if (m[row][col] != mat.m[row][col]) return false;
    return true;
}

bool D3DXMATRIX::operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }

FLOAT WINAPI D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    return pV1->x * pV2->x + pV1->y * pV2->y + pV1->z * pV2->z;
}

// The order of the inputs sets the sign: (1,0,0) with (0,1,0) gives (0,0,1), and swapping them
// gives (0,0,-1).
D3DXVECTOR3* WINAPI D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    // Computed into a temporary first: pOut may be one of the inputs.
    D3DXVECTOR3 v(pV1->y * pV2->z - pV1->z * pV2->y, pV1->z * pV2->x - pV1->x * pV2->z,
                  pV1->x * pV2->y - pV1->y * pV2->x);
    *pOut = v;
    return pOut;
}

FLOAT WINAPI D3DXVec3Length(const D3DXVECTOR3* pV) { return std::sqrt(D3DXVec3Dot(pV, pV)); }

D3DXVECTOR3* WINAPI D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    FLOAT length = D3DXVec3Length(pV);
    // A vector without length has no direction; returning zeros avoids dividing 0 by 0. Otherwise
    // (3,0,4) has length 5 and becomes (0.6, 0, 0.8).
    if (length == 0.0f) {
        *pOut = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXVECTOR3(pV->x / length, pV->y / length, pV->z / length);
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    *pOut = identity();
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    *pOut = product(*pM1, *pM2);
    return pOut;
}

// The offsets belong in the fourth row because points are row vectors: a point's w of 1 adds that
// row to the result, while a direction with w = 0 is unaffected.
D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
    *pOut = identity();
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixScaling(D3DXMATRIX* pOut, FLOAT sx, FLOAT sy, FLOAT sz) {
    *pOut = identity();
    pOut->_11 = sx;
    pOut->_22 = sy;
    pOut->_33 = sz;
    return pOut;
}

// Angle is in radians. A positive quarter turn takes +y to +z, since row 2 becomes (0, 0, 1, 0).
D3DXMATRIX* WINAPI D3DXMatrixRotationX(D3DXMATRIX* pOut, FLOAT Angle) {
    FLOAT c = std::cos(Angle);
    FLOAT s = std::sin(Angle);
    *pOut = identity();
    pOut->_22 = c;
    pOut->_23 = s;
    pOut->_32 = -s;
    pOut->_33 = c;
    return pOut;
}

// The signs are mirrored compared with the X and Z rotations, so that a positive quarter turn
// takes +z to +x.
D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT Angle) {
    FLOAT c = std::cos(Angle);
    FLOAT s = std::sin(Angle);
    *pOut = identity();
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

// A positive quarter turn takes +x to +y.
D3DXMATRIX* WINAPI D3DXMatrixRotationZ(D3DXMATRIX* pOut, FLOAT Angle) {
    FLOAT c = std::cos(Angle);
    FLOAT s = std::sin(Angle);
    *pOut = identity();
    pOut->_11 = c;
    pOut->_12 = s;
    pOut->_21 = -s;
    pOut->_22 = c;
    return pOut;
}

// Builds the view axes with z pointing from the eye to the target, and stores them as columns. If
// the eye equals the target, or pUp is parallel to the view direction, a cross product vanishes
// and the matrix has zero axes.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                                      const D3DXVECTOR3* pUp) {
    const D3DXVECTOR3& eye = *pEye;
    D3DXVECTOR3 zaxis = *pAt - eye;
    D3DXVec3Normalize(&zaxis, &zaxis);
    D3DXVECTOR3 xaxis;
    D3DXVec3Cross(&xaxis, pUp, &zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    D3DXVECTOR3 yaxis;
    // Needs no normalizing: z and x are already perpendicular unit vectors.
    D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f,  //
                       xaxis.y, yaxis.y, zaxis.y, 0.0f,  //
                       xaxis.z, yaxis.z, zaxis.z, 0.0f,  //
                       -D3DXVec3Dot(&xaxis, &eye), -D3DXVec3Dot(&yaxis, &eye), -D3DXVec3Dot(&zaxis, &eye), 1.0f);
    return pOut;
}

// Maps view depth zn to 0 and zf to 1 after the division by w, which receives the view z through
// the 1 in row 3. With zn = 1 and zf = 101 the factors are 1.01 and -1.01: z = 101 gives 102.01 -
// 1.01 = 101, divided by 101 is 1. zn must differ from zf and Aspect must not be zero.
D3DXMATRIX* WINAPI D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT Aspect, FLOAT zn, FLOAT zf) {
    // fovy is the full vertical angle in radians, hence the half. A right angle gives yScale 1,
    // and with Aspect 2 an xScale of 0.5.
    FLOAT yScale = 1.0f / std::tan(fovy / 2.0f);
    FLOAT xScale = yScale / Aspect;
    *pOut = D3DXMATRIX(xScale, 0.0f, 0.0f, 0.0f,          //
                       0.0f, yScale, 0.0f, 0.0f,          //
                       0.0f, 0.0f, zf / (zf - zn), 1.0f,  //
                       0.0f, 0.0f, -zn * zf / (zf - zn), 0.0f);
    return pOut;
}
