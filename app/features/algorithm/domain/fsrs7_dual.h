#pragma once

#include <array>
#include <cmath>
#include <cstddef>

#include "app/features/algorithm/domain/fsrs7_memory_state.h"

// The trainer's hot functions are built twice, for AVX2 and for the base
// instruction set, and the processor's own picks one when the program starts.
// Without fused multiply-add (contraction is off for this code) both give the
// same bits; the wider vectors only do four of the 34 derivatives at once.
// Not under a sanitizer: the picks run while the program is loaded, before
// the sanitizer's runtime is set up, and their first instrumented access
// kills the program before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)                  \
    && !defined(__SANITIZE_THREAD__)
#define BW_FSRS7_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define BW_FSRS7_VECTOR_CLONES
#endif

namespace bw {

// A value with its partial derivatives by the 34 weights (forward-mode
// differentiation for the trainer). Plain values on the stack, no heap: the
// trainer makes a few hundred of these per review.
struct Fsrs7Dual
{
    using Grad = std::array<double, fsrs7WeightCount>;

    double value = 0.0;
    Grad grad{};

    [[nodiscard]] static Fsrs7Dual constant(double c) noexcept { return {c, Grad{}}; }
    [[nodiscard]] static Fsrs7Dual variable(int index, double v) noexcept
    {
        Fsrs7Dual d{v, Grad{}};
        d.grad[static_cast<std::size_t>(index)] = 1.0;
        return d;
    }

    [[nodiscard]] static Fsrs7Dual add(const Fsrs7Dual& a, const Fsrs7Dual& b) noexcept
    {
        Fsrs7Dual r{a.value + b.value, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = a.grad[i] + b.grad[i];
        return r;
    }

    [[nodiscard]] static Fsrs7Dual mul(const Fsrs7Dual& a, const Fsrs7Dual& b) noexcept
    {
        Fsrs7Dual r{a.value * b.value, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = a.grad[i] * b.value + b.grad[i] * a.value;
        return r;
    }

    [[nodiscard]] static Fsrs7Dual div(const Fsrs7Dual& a, const Fsrs7Dual& b) noexcept
    {
        const double bb = b.value * b.value;
        Fsrs7Dual r{a.value / b.value, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = (a.grad[i] * b.value - b.grad[i] * a.value) / bb;
        return r;
    }

    [[nodiscard]] static Fsrs7Dual addConst(Fsrs7Dual a, double c) noexcept
    {
        a.value = a.value + c;
        return a;
    }

    [[nodiscard]] static Fsrs7Dual mulConst(const Fsrs7Dual& a, double c) noexcept
    {
        Fsrs7Dual r{a.value * c, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = a.grad[i] * c;
        return r;
    }

    [[nodiscard]] static Fsrs7Dual neg(const Fsrs7Dual& a) noexcept { return mulConst(a, -1.0); }

    // c − a
    [[nodiscard]] static Fsrs7Dual constSub(const Fsrs7Dual& a, double c) noexcept
    {
        Fsrs7Dual r{c - a.value, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = -a.grad[i];
        return r;
    }

    [[nodiscard]] static Fsrs7Dual exp(const Fsrs7Dual& a) noexcept
    {
        const double e = std::exp(a.value);
        Fsrs7Dual r{e, {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = a.grad[i] * e;
        return r;
    }

    [[nodiscard]] static Fsrs7Dual ln(const Fsrs7Dual& a) noexcept
    {
        Fsrs7Dual r{std::log(a.value), {}};
        for (std::size_t i = 0; i < r.grad.size(); ++i)
            r.grad[i] = a.grad[i] / a.value;
        return r;
    }

    [[nodiscard]] static Fsrs7Dual pow(const Fsrs7Dual& a, const Fsrs7Dual& b) noexcept { return exp(mul(b, ln(a))); }

    // Outside the bounds the result is the bound as a constant; a NaN passes.
    [[nodiscard]] static Fsrs7Dual clamp(const Fsrs7Dual& a, double lo, double hi) noexcept
    {
        if (a.value < lo)
            return constant(lo);
        if (a.value > hi)
            return constant(hi);
        return a;
    }

    [[nodiscard]] static Fsrs7Dual clampMax(const Fsrs7Dual& a) noexcept { return a.value > 60.0 ? constant(60.0) : a; }
};

// Note the order: the fast stability comes second here.
struct Fsrs7MemoryStateDual
{
    Fsrs7Dual S;
    Fsrs7Dual S_fast;
    Fsrs7Dual D;
};

} // namespace bw
