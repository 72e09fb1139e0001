// Seeded hash, generator and value noise behind every random choice the
// terrain makes.
#include "tools/terrain_generator/value_noise.h"

#include <cmath>

namespace terrain {

namespace {

// Both steps, xor-shift and odd multiply, are reversible, so distinct inputs never collide; zero
// maps to zero.
std::uint64_t mix(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

// Lattice value in [-1, 1]; 53 bits so the double holds it exactly.
double latticeValue(std::int64_t ix, std::int64_t iz, std::uint64_t seed) {
    // Different multipliers keep (1, 2) and (2, 1) apart; negative indices wrap modulo 2^64, which
    // is well defined for unsigned values.
    const std::uint64_t key = mix(seed ^ mix(static_cast<std::uint64_t>(ix) * 0x9e3779b97f4a7c15ULL ^
                                             static_cast<std::uint64_t>(iz) * 0xc2b2ae3d27d4eb4fULL));
    return static_cast<double>(key >> 11) * (2.0 / 9007199254740992.0) - 1.0;
}

// Runs from 0 to 1 with fade(0.5) = 0.5; zero slope at both ends hides the joins between cells.
double fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }

}  // namespace

std::uint64_t Random::next() {
    // Stepping before mixing keeps a zero seed from yielding mix(0) = 0 first.
    state_ += 0x9e3779b97f4a7c15ULL;
    return mix(state_);
}

double Random::uniform(double low, double high) {
    const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
    return low + (high - low) * unit;
}

double valueNoise(double x, double z, std::uint64_t seed) {
    // Floor, not a bare cast, which truncates towards zero: x = -0.25 belongs to cell -1 with
    // fraction 0.75.
    const double fx = std::floor(x);
    const double fz = std::floor(z);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iz = static_cast<std::int64_t>(fz);
    const double tx = fade(x - fx);
    const double tz = fade(z - fz);
    const double v00 = latticeValue(ix, iz, seed);
    const double v10 = latticeValue(ix + 1, iz, seed);
    const double v01 = latticeValue(ix, iz + 1, seed);
    const double v11 = latticeValue(ix + 1, iz + 1, seed);
    const double near = v00 + (v10 - v00) * tx;
    const double far = v01 + (v11 - v01) * tx;
    return near + (far - near) * tz;
}

double fractalNoise(double x, double z, int octaves, std::uint64_t seed) {
    double sum = 0.0;
    double total = 0.0;
    double amplitude = 1.0;
    for (int octave = 0; octave < octaves; ++octave) {
        sum += amplitude * valueNoise(x, z, seed + static_cast<std::uint64_t>(octave));
        total += amplitude;
        // A 3-4-5 rotation and a doubling: exact constants, no trigonometry.
        const double rx = 2.0 * (0.8 * x - 0.6 * z) + 17.25;
        const double rz = 2.0 * (0.6 * x + 0.8 * z) - 9.5;
        // Assigned only now because rz needs the old x.
        x = rx;
        z = rz;
        amplitude *= 0.5;
    }
    // Dividing by the summed amplitudes (1.875 for four octaves) keeps the range; without octaves
    // it would be 0/0.
    return octaves > 0 ? sum / total : 0.0;
}

}  // namespace terrain
