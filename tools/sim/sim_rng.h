// A small seeded generator whose sequence is the same on every machine and
// standard library, so a fault run can be played again from its seed.
#pragma once

#include <cstdint>

namespace pbxsim {

class Rng {
public:
    explicit Rng(uint64_t seed = 1) : state_(seed) {}
    uint64_t Next() {
        // splitmix64
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 to bound - 1; 0 for a bound of 0 or less.
    int Below(int bound) { return bound <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
    // true with the given chance.
    bool Chance(double rate) {
        if (rate <= 0.0) return false;
        if (rate >= 1.0) return true;
        return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0) < rate;
    }

private:
    uint64_t state_;
};

}  // namespace pbxsim
