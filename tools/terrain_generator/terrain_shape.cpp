// The terrain's features and how they combine. Every profile has zero slope
// where it meets the ground, so the surface is smooth and its normals vary
// continuously; the light's long shadows then fall from crests, rims and tips.
#include "tools/terrain_generator/terrain_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tools/terrain_generator/value_noise.h"

namespace terrain {

namespace {

constexpr std::uint64_t kSeed = 0x7e77a1b5eed5ULL;
constexpr double kGroundLevel = 0.16;
constexpr double kGroundRoughness = 0.07;
// Above the knee, heights are compressed towards kMaxHeight instead of clipped.
constexpr double kKnee = 1.15;

// 1 at s = 0, 0 from s = 1 on, flat at both ends.
double fall(double s) {
    if (s >= 1.0) return 0.0;
    return 1.0 - s * s * (3.0 - 2.0 * s);
}

// Like fall, but narrow at the top: a peak reads as a peak, not a dome.
double spike(double s) {
    if (s >= 1.0) return 0.0;
    const double rest = 1.0 - s;
    return rest * rest * rest * (1.0 + 3.0 * s);
}

double rise(double t) { return t * t * (3.0 - 2.0 * t); }

// Catmull-Rom through the control points, sampled finely enough that the
// polyline's corners are far below a grid cell.
Ridge makeRidge(const std::vector<CrestPoint>& controls, double width) {
    constexpr int kSamplesPerSpan = 24;
    Ridge ridge;
    ridge.width = width;
    const auto at = [&](std::ptrdiff_t index) {
        return controls[static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(controls.size()) - 1))];
    };
    for (std::ptrdiff_t span = 0; span + 1 < static_cast<std::ptrdiff_t>(controls.size()); ++span) {
        const CrestPoint p0 = at(span - 1), p1 = at(span), p2 = at(span + 1), p3 = at(span + 2);
        for (int step = 0; step < kSamplesPerSpan; ++step) {
            const double t = static_cast<double>(step) / kSamplesPerSpan;
            const double t2 = t * t, t3 = t2 * t;
            const auto blend = [&](double a, double b, double c, double d) {
                return 0.5 * (2.0 * b + (c - a) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t2 +
                              (3.0 * b - a - 3.0 * c + d) * t3);
            };
            ridge.crest.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.z, p1.z, p2.z, p3.z),
                                   blend(p0.height, p1.height, p2.height, p3.height)});
        }
    }
    ridge.crest.push_back(controls.back());
    return ridge;
}

double distanceToCrest(const Ridge& ridge, double x, double z) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < ridge.crest.size(); ++i) {
        const CrestPoint& a = ridge.crest[i];
        const CrestPoint& b = ridge.crest[i + 1];
        const double ex = b.x - a.x, ez = b.z - a.z;
        const double length2 = ex * ex + ez * ez;
        const double t = std::clamp(length2 > 0.0 ? ((x - a.x) * ex + (z - a.z) * ez) / length2 : 0.0, 0.0, 1.0);
        const double dx = x - (a.x + ex * t), dz = z - (a.z + ez * t);
        best = std::min(best, dx * dx + dz * dz);
    }
    return std::sqrt(best);
}

// Each crest segment raises a ridge of its own height; they are combined by a
// smooth maximum (a mean weighted by the fourth power). Taking the height at
// the nearest crest point instead would jump inside bends, where two distant
// parts of the crest are equally near.
double ridgeHeight(const Ridge& ridge, double width, double x, double z) {
    double weighted = 0.0, weights = 0.0;
    const double width2 = width * width;
    for (std::size_t i = 0; i + 1 < ridge.crest.size(); ++i) {
        const CrestPoint& a = ridge.crest[i];
        const CrestPoint& b = ridge.crest[i + 1];
        const double ex = b.x - a.x, ez = b.z - a.z;
        const double length2 = ex * ex + ez * ez;
        const double t = std::clamp(length2 > 0.0 ? ((x - a.x) * ex + (z - a.z) * ez) / length2 : 0.0, 0.0, 1.0);
        const double dx = x - (a.x + ex * t), dz = z - (a.z + ez * t);
        const double distance2 = dx * dx + dz * dz;
        if (distance2 >= width2) continue;
        const double rise = (a.height + (b.height - a.height) * t) * fall(std::sqrt(distance2) / width);
        const double rise2 = rise * rise;
        weighted += rise2 * rise2 * rise;
        weights += rise2 * rise2;
    }
    return weights > 0.0 ? weighted / weights : 0.0;
}

}  // namespace

TerrainShape TerrainShape::standard() {
    TerrainShape shape;
    shape.seed_ = kSeed;
    shape.crater_ = {-1.7, 1.5, 1.05, 0.5};
    // A long sinuous ridge across the field and a shorter one near the front
    // edge: under a low light each throws a shadow across the plain beside it.
    shape.ridges_.push_back(makeRidge({{-3.7, -2.9, 0.1},
                                       {-2.6, -1.9, 0.6},
                                       {-1.3, -1.2, 0.95},
                                       {0.1, -1.5, 0.75},
                                       {1.2, -0.5, 1.05},
                                       {1.9, 0.9, 0.85},
                                       {2.3, 2.2, 0.5},
                                       {2.6, 3.7, 0.1}},
                                      0.75));
    shape.ridges_.push_back(makeRidge({{0.3, -3.8, 0.1}, {1.2, -3.0, 0.7}, {2.4, -2.4, 0.9}, {3.7, -2.2, 0.15}}, 0.55));
    // One massif that catches snow, then smaller peaks wherever they leave the
    // other features readable.
    shape.peaks_.push_back({0.4, 2.6, 1.15, 1.5});
    Random random(kSeed);
    constexpr int kScatteredPeaks = 7;
    for (int attempt = 0; attempt < 500 && shape.peaks_.size() < 1 + kScatteredPeaks; ++attempt) {
        Peak peak;
        peak.x = random.uniform(-3.4, 3.4);
        peak.z = random.uniform(-3.4, 3.4);
        peak.radius = random.uniform(0.5, 0.95);
        peak.height = random.uniform(0.4, 1.0);
        const double cx = peak.x - shape.crater_.x, cz = peak.z - shape.crater_.z;
        bool clear = std::sqrt(cx * cx + cz * cz) > 2.0 * shape.crater_.radius + 0.5 * peak.radius;
        for (const Peak& other : shape.peaks_) {
            const double dx = peak.x - other.x, dz = peak.z - other.z;
            clear = clear && std::sqrt(dx * dx + dz * dz) > 0.8 * (peak.radius + other.radius);
        }
        for (const Ridge& ridge : shape.ridges_)
            clear = clear && distanceToCrest(ridge, peak.x, peak.z) > 0.6 * ridge.width + peak.radius;
        if (clear) shape.peaks_.push_back(peak);
    }
    return shape;
}

double TerrainShape::craterInterior(double x, double z) const {
    const double dx = x - crater_.x, dz = z - crater_.z;
    const double s = std::sqrt(dx * dx + dz * dz) / crater_.radius;
    return fall(s);
}

double TerrainShape::height(double x, double z) const {
    double land = kGroundLevel + kGroundRoughness * fractalNoise(0.55 * x, 0.55 * z, 4, seed_);
    // Widths and radii breathe with a slow noise, so no outline is a clean circle or band.
    const double wobble = 1.0 + 0.3 * fractalNoise(1.7 * x, 1.7 * z, 3, seed_ + 202);
    for (std::size_t i = 0; i < ridges_.size(); ++i) {
        const double rise = ridgeHeight(ridges_[i], ridges_[i].width * wobble, x, z);
        if (rise <= 0.0) continue;
        // Noise along the crest breaks it into saddles and knolls.
        land += rise * (1.0 + 0.18 * fractalNoise(1.3 * x, 1.3 * z, 3, seed_ + 101 + i));
    }
    for (const Peak& peak : peaks_) {
        const double dx = x - peak.x, dz = z - peak.z;
        land += peak.height * spike(std::sqrt(dx * dx + dz * dz) / (peak.radius * wobble));
    }

    // The crater replaces most of the land inside it by a flat floor and steep
    // inner walls, and adds a rim whose outer flank runs out over one radius.
    const double dx = x - crater_.x, dz = z - crater_.z;
    const double s = std::sqrt(dx * dx + dz * dz) / crater_.radius;
    double y = land;
    if (s < 1.0) {
        const double wall = rise(s * s);
        y = land * (0.25 + 0.75 * wall) + crater_.rimHeight * wall;
    } else {
        y = land + crater_.rimHeight * fall(s - 1.0);
    }

    if (y > kKnee) {
        const double room = kMaxHeight - kKnee;
        const double t = (y - kKnee) / room;
        y = kKnee + room * t / (1.0 + t);
    }
    return y;
}

}  // namespace terrain
