// Device images against the scalar model: the heights the model reads from a
// source image, the texels it is asked about for each direction, and a tally
// of how the device's bytes compare with its answers there.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cover_map_model.h"
#include "running_scene.h"

cover_model::HeightImage heightsOf(const SurfacePixels& source);

// 64 texels for direction k: the four corners, three texels on each edge and
// 48 inside, the latter two sets different for every direction.
std::vector<std::pair<int, int>> sampleTexels(int k);

struct ModelComparison {
    int compared = 0;
    int mismatches = 0;
    // What the model expected: no light, some, all of it.
    int dark = 0;
    int partial = 0;
    int lit = 0;
    std::string firstMismatches;  // a few, one a line
    // The ray steps drawn into the images compared.
    std::vector<int> steps = cover_model::allSteps();

    // Compares channel c of `image` with direction k's model at k's sample texels.
    void add(const cover_model::HeightImage& heights, int k, const SurfacePixels& image, int c);
};
