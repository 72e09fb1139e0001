// The landscape as a continuous function of ground position: gentle noise,
// two ridges, a crater and scattered peaks, laid out from a fixed seed. The
// mesh and the texture both sample it, so they agree wherever they meet.
#pragma once

#include <cstdint>
#include <vector>

namespace terrain {

struct Peak {
    double x = 0.0, z = 0.0;
    double radius = 0.0;
    double height = 0.0;
};

struct CrestPoint {
    double x = 0.0, z = 0.0;
    double height = 0.0;
};

// A ridge is a crest line (a fine polyline along a smooth curve) and a width.
struct Ridge {
    std::vector<CrestPoint> crest;
    double width = 0.0;
};

struct Crater {
    double x = 0.0, z = 0.0;
    double radius = 0.0;
    double rimHeight = 0.0;
};

class TerrainShape {
public:
    // Ground spans [-kHalfSpan, kHalfSpan] in x and z; y is up.
    static constexpr double kHalfSpan = 4.0;
    // Heights lie in [0, kMaxHeight): the top is approached smoothly, never clipped.
    static constexpr double kMaxHeight = 1.5;

    // The demo's terrain; the same every time.
    static TerrainShape standard();

    double height(double x, double z) const;
    // 1 on the crater floor, falling to 0 at the rim's crest and beyond.
    double craterInterior(double x, double z) const;

    const std::vector<Peak>& peaks() const { return peaks_; }
    const std::vector<Ridge>& ridges() const { return ridges_; }
    const Crater& crater() const { return crater_; }

private:
    TerrainShape() = default;

    std::uint64_t seed_ = 0;
    std::vector<Peak> peaks_;
    std::vector<Ridge> ridges_;
    Crater crater_;
};

}  // namespace terrain
