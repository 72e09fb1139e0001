// Deterministic randomness for the terrain: a seeded integer hash, a small
// generator for feature placement, and smooth value noise summed in octaves.
// Only +, -, *, / and floor are used, so results never depend on the maths library.
#pragma once

#include <cstdint>

namespace terrain {

// splitmix64: the whole stream follows from the seed, on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    // Uniform in [low, high).
    double uniform(double low, double high);

private:
    std::uint64_t state_;
};

// Value noise in [-1, 1], C2-smooth (quintic fade between lattice values).
double valueNoise(double x, double z, std::uint64_t seed);

// Octaves of value noise, each twice the frequency and half the amplitude of
// the one before, rotated so lattice lines never line up; in [-1, 1].
double fractalNoise(double x, double z, int octaves, std::uint64_t seed);

}  // namespace terrain
