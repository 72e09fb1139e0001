// The sampled terrain and its mesh: determinism, the grid's layout and span,
// the height range and features, normals, texture coordinates and winding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "tools/terrain_generator/height_field.h"
#include "tools/terrain_generator/terrain_shape.h"

namespace terrain {
namespace {

double lengthOf(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector3 minus(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The order of the arguments decides the sign: (0, 0, 1) x (1, 0, 0) is (0, 1, 0), pointing up,
// and swapping them points down. The winding test relies on this.
Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Generated once for the whole file: the demo's terrain, its grid and mesh.
class StandardTerrain : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, and each uses the one before it,
    // so they must not be reordered.
    struct Generated {
        TerrainShape shape = TerrainShape::standard();
        HeightField field = sampleHeightField(shape, kGridSize);
        TerrainMesh mesh = buildMesh(field);
    };
    // The test framework makes a new fixture object for each test. The static inside keeps the
    // costly generation to one run, and returning it as const keeps one test from changing what
    // the next one sees.
    static const Generated& generated() {
        static const Generated instance;
        return instance;
    }
    const TerrainShape* shape_ = &generated().shape;
    const HeightField* field_ = &generated().field;
    const TerrainMesh* mesh_ = &generated().mesh;
};

TEST_F(StandardTerrain, TwoRunsGiveTheSameHeightsAndFeatures) {
    const TerrainShape again = TerrainShape::standard();
    const HeightField fieldAgain = sampleHeightField(again, kGridSize);
    // Exact equality is meant: the same computation must give the same bits, so no tolerance is
    // allowed.
    EXPECT_EQ(fieldAgain.heights, field_->heights);
    ASSERT_EQ(again.peaks().size(), shape_->peaks().size());
    for (std::size_t i = 0; i < again.peaks().size(); ++i) {
        EXPECT_EQ(again.peaks()[i].x, shape_->peaks()[i].x);
        EXPECT_EQ(again.peaks()[i].z, shape_->peaks()[i].z);
    }
}

TEST_F(StandardTerrain, GridIsFineAndSpansEightUnitsEvenly) {
    EXPECT_GE(field_->size, 129);
    const auto count = static_cast<std::size_t>(field_->size) * static_cast<std::size_t>(field_->size);
    // The three lists run in parallel, one entry per grid point, and the loops below index them
    // without further checks.
    ASSERT_EQ(mesh_->positions.size(), count);
    ASSERT_EQ(mesh_->normals.size(), count);
    ASSERT_EQ(mesh_->texCoords.size(), count);
    // There is one step fewer than there are points: 129 points on a side make 128 steps of
    // 0.0625.
    const double spacing = 8.0 / (field_->size - 1);
    for (int row = 0; row < field_->size; ++row) {
        for (int column = 0; column < field_->size; ++column) {
            // Points are stored row by row. The column runs along x and the row along z.
            const Vector3& p = mesh_->positions[static_cast<std::size_t>(row * field_->size + column)];
            ASSERT_DOUBLE_EQ(p.x, -4.0 + column * spacing) << column << "," << row;
            ASSERT_DOUBLE_EQ(p.z, -4.0 + row * spacing) << column << "," << row;
            // The height is compared exactly because the mesh should carry over the sampled value
            // and not compute it again.
            ASSERT_EQ(p.y, field_->at(column, row));
        }
    }
    EXPECT_DOUBLE_EQ(mesh_->positions.front().x, -4.0);
    EXPECT_DOUBLE_EQ(mesh_->positions.back().x, 4.0);
    EXPECT_DOUBLE_EQ(mesh_->positions.back().z, 4.0);
}

TEST_F(StandardTerrain, HeightsStayWithinTheGroundAndTheTopAndUseTheRange) {
    // Both results are iterators into the heights, so the list must not be empty.
    const auto [low, high] = std::minmax_element(field_->heights.begin(), field_->heights.end());
    EXPECT_GE(*low, 0.0);
    EXPECT_LT(*high, TerrainShape::kMaxHeight);
    EXPECT_GT(*high, 1.2);
    EXPECT_LT(*low, 0.1);
}

TEST_F(StandardTerrain, FeaturesStandOutOfTheGround) {
    const Crater& crater = shape_->crater();
    const double floor = shape_->height(crater.x, crater.z);
    double lowestRim = 10.0;
    for (int k = 0; k < 16; ++k) {
        // Points round the rim's crest from a table of directions, no trigonometry needed.
        static const double kDirections[16][2] = {{1, 0},  {0.92, 0.38},   {0.71, 0.71},   {0.38, 0.92},
                                                  {0, 1},  {-0.38, 0.92},  {-0.71, 0.71},  {-0.92, 0.38},
                                                  {-1, 0}, {-0.92, -0.38}, {-0.71, -0.71}, {-0.38, -0.92},
                                                  {0, -1}, {0.38, -0.92},  {0.71, -0.71},  {0.92, -0.38}};
        // Taking the lowest of the sixteen points means that the whole rim has to stand above the
        // floor, not just its best side.
        lowestRim = std::min(lowestRim, shape_->height(crater.x + crater.radius * kDirections[k][0],
                                                       crater.z + crater.radius * kDirections[k][1]));
    }
    EXPECT_GT(lowestRim - floor, 0.4) << "the rim must cast a shadow into the crater";

    EXPECT_GE(shape_->peaks().size(), 5u);
    // Each peak stands well above a ring inside its own foot, whatever slope it sits on.
    for (const Peak& peak : shape_->peaks()) {
        const double top = shape_->height(peak.x, peak.z);
        for (const auto& [dx, dz] : {std::pair{1.0, 0.0}, std::pair{-1.0, 0.0}, std::pair{0.0, 1.0},
                                     std::pair{0.0, -1.0}, std::pair{0.71, 0.71}, std::pair{-0.71, -0.71}}) {
            // The ring lies at 0.7 of the peak's radius, still on its slope. A peak of height 1
            // must rise more than 0.4 above each of the six points.
            const double foot = shape_->height(peak.x + 0.7 * peak.radius * dx, peak.z + 0.7 * peak.radius * dz);
            EXPECT_GT(top - foot, 0.4 * peak.height) << "peak at " << peak.x << "," << peak.z;
        }
    }
    ASSERT_EQ(shape_->ridges().size(), 2u);
    for (const Ridge& ridge : shape_->ridges()) {
        const CrestPoint& middle = ridge.crest[ridge.crest.size() / 2];
        // The comparison point lies one and a half widths from the crest along z, so the check
        // measures the ridge's own rise and not the height of the land under it.
        EXPECT_GT(shape_->height(middle.x, middle.z) - shape_->height(middle.x, middle.z + 1.5 * ridge.width), 0.4);
    }
}

TEST_F(StandardTerrain, NormalsAreUnitAndPointUp) {
    for (const Vector3& normal : mesh_->normals) {
        ASSERT_NEAR(lengthOf(normal), 1.0, 1e-12);
        ASSERT_GT(normal.y, 0.0);
    }
}

// Inside the grid a normal is the central difference of the surface over one
// cell each way, to rounding.
TEST_F(StandardTerrain, NormalsAreTheCentralDifferencesOfTheSurface) {
    const double spacing = field_->spacing();
    // The outermost points are left out because a step outward from them would leave the grid.
    for (int row = 1; row + 1 < field_->size; ++row) {
        for (int column = 1; column + 1 < field_->size; ++column) {
            const double x = -4.0 + column * spacing, z = -4.0 + row * spacing;
            // The slope is taken from the shape itself and not from the stored heights, so the
            // sampling and the normals are checked together.
            const double slopeX = (shape_->height(x + spacing, z) - shape_->height(x - spacing, z)) / (2 * spacing);
            const double slopeZ = (shape_->height(x, z + spacing) - shape_->height(x, z - spacing)) / (2 * spacing);
            // For a surface y = h(x, z) the upward normal is (-dh/dx, 1, -dh/dz) before scaling. A
            // slope of 1 along x alone leans it back to about (-0.707, 0.707, 0).
            const Vector3 expected{-slopeX, 1.0, -slopeZ};
            const double length = lengthOf(expected);
            const Vector3& normal = mesh_->normals[static_cast<std::size_t>(row * field_->size + column)];
            ASSERT_NEAR(normal.x, expected.x / length, 1e-9) << column << "," << row;
            ASSERT_NEAR(normal.y, expected.y / length, 1e-9) << column << "," << row;
            ASSERT_NEAR(normal.z, expected.z / length, 1e-9) << column << "," << row;
        }
    }
}

// Against a fine difference of the surface itself the grid normal must agree
// closely everywhere: a jump or a crease in the surface would show here. The
// worst places are narrow valleys, which one cell cannot resolve fully.
TEST_F(StandardTerrain, NormalsAgreeWithTheFineSurfaceSlope) {
    constexpr double kStep = 1e-4;
    double worst = 1.0;
    double sum = 0.0;
    for (std::size_t index = 0; index < mesh_->positions.size(); ++index) {
        const Vector3& p = mesh_->positions[index];
        // Pulling border points in by one step keeps both samples of each difference within the
        // terrain's span.
        const double x = std::clamp(p.x, -4.0 + kStep, 4.0 - kStep), z = std::clamp(p.z, -4.0 + kStep, 4.0 - kStep);
        const double slopeX = (shape_->height(x + kStep, z) - shape_->height(x - kStep, z)) / (2 * kStep);
        const double slopeZ = (shape_->height(x, z + kStep) - shape_->height(x, z - kStep)) / (2 * kStep);
        const Vector3 fine{-slopeX, 1.0, -slopeZ};
        // The mesh normal has length one, so dividing by the other length alone gives the cosine
        // of the angle between them. The limit of 0.95 for the worst point allows about 18
        // degrees, and 0.999 for the average under 3.
        const double agreement = dot(fine, mesh_->normals[index]) / lengthOf(fine);
        worst = std::min(worst, agreement);
        sum += agreement;
    }
    EXPECT_GT(worst, 0.95);
    EXPECT_GT(sum / static_cast<double>(mesh_->positions.size()), 0.999);
}

TEST_F(StandardTerrain, TextureCoordinatesRunFromZeroToOneAlongXAndZ) {
    // The limits start at the wrong ends, so the first point replaces them.
    double lowU = 1, highU = 0, lowV = 1, highV = 0;
    for (std::size_t i = 0; i < mesh_->positions.size(); ++i) {
        const TexCoord& t = mesh_->texCoords[i];
        ASSERT_NEAR(t.u, (mesh_->positions[i].x + 4.0) / 8.0, 1e-12);
        ASSERT_NEAR(t.v, (mesh_->positions[i].z + 4.0) / 8.0, 1e-12);
        lowU = std::min(lowU, t.u), highU = std::max(highU, t.u);
        lowV = std::min(lowV, t.v), highV = std::max(highV, t.v);
    }
    // The ends are compared exactly, without the tolerance used above, so that the texture reaches
    // right to the border.
    EXPECT_EQ(lowU, 0.0);
    EXPECT_EQ(highU, 1.0);
    EXPECT_EQ(lowV, 0.0);
    EXPECT_EQ(highV, 1.0);
}

// Clockwise seen from above means, in the platform's left-handed space, that
// (b - a) x (c - a) points up: the side the viewer sees is the front.
TEST_F(StandardTerrain, FacesCoverTheGroundOnceAndFaceUp) {
    // Each cell is split into two triangles, so a grid with 129 points on a side has 2 * 128 * 128
    // = 32768 faces.
    const std::size_t cells = static_cast<std::size_t>(field_->size - 1) * static_cast<std::size_t>(field_->size - 1);
    ASSERT_EQ(mesh_->faces.size(), 2 * cells);
    double groundArea = 0.0;
    for (const Face& face : mesh_->faces) {
        // The indices are checked before use, since a bad one would read outside the positions.
        ASSERT_LT(face.a, mesh_->positions.size());
        ASSERT_LT(face.b, mesh_->positions.size());
        ASSERT_LT(face.c, mesh_->positions.size());
        const Vector3& a = mesh_->positions[face.a];
        const Vector3 normal = cross(minus(mesh_->positions[face.b], a), minus(mesh_->positions[face.c], a));
        ASSERT_GT(normal.y, 0.0);
        // The face must also lie on the same side as the normal stored at its first corner, or
        // lighting and winding would disagree.
        ASSERT_GT(dot(normal, mesh_->normals[face.a]), 0.0);
        // The y part of the cross product is twice the triangle's area as seen from above. Summed
        // over all faces this must be the ground's 8 * 8 = 64, so a cell left out or covered twice
        // changes the total.
        groundArea += normal.y / 2.0;
    }
    EXPECT_NEAR(groundArea, 64.0, 1e-9);
}

// A tilted plane made in code: every difference, one-sided at the border or
// central inside, sees the same slope, so every normal is the plane's.
TEST(TinyField, PlaneGivesThePlanesNormalEverywhere) {
    // Three points on a side over a span of 2 give a spacing of 1, so the factors 0.5 and 0.25 in
    // the heights are the slopes themselves. The heights run from 0.25 to 1.75.
    HeightField plane;
    plane.size = 3;
    plane.halfSpan = 1.0;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            plane.heights.push_back(0.5 * (column - 1.0) + 0.25 * (row - 1.0) + 1.0);
    const TerrainMesh mesh = buildMesh(plane);
    // The length of (-0.5, 1, -0.25) before scaling, about 1.146.
    const double length = std::sqrt(0.25 + 1.0 + 0.0625);
    for (const Vector3& normal : mesh.normals) {
        EXPECT_NEAR(normal.x, -0.5 / length, 1e-15);
        EXPECT_NEAR(normal.y, 1.0 / length, 1e-15);
        EXPECT_NEAR(normal.z, -0.25 / length, 1e-15);
    }
    // Two by two cells with two triangles each.
    ASSERT_EQ(mesh.faces.size(), 8u);
    // First cell: near-left, far-left, near-right.
    EXPECT_EQ(mesh.faces[0].a, 0u);
    // With three points in a row, index 3 is the point one row further along z from 0. Going 0, 3,
    // 1 turns clockwise seen from above, and the second face shares the edge between 1 and 3.
    EXPECT_EQ(mesh.faces[0].b, 3u);
    EXPECT_EQ(mesh.faces[0].c, 1u);
    EXPECT_EQ(mesh.faces[1].a, 1u);
    EXPECT_EQ(mesh.faces[1].b, 3u);
    EXPECT_EQ(mesh.faces[1].c, 4u);
}

}  // namespace
}  // namespace terrain
