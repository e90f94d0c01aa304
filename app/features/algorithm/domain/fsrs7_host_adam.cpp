/*
 * Holds the arithmetic that moves the trainer's weights after a batch and keeps them usable. The
 * training loop adds the gradient of the prior penalty to that of the loss, hands the sum to the
 * Adam step, and clips the weights before the next batch reads them. One table, indexed like the
 * weights, supplies both the limits for clipping and the spreads for the penalty. The two moment
 * vectors and the step count live on between steps, so they must stay with one run.
 */
#include "app/features/algorithm/domain/fsrs7_host_adam.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "platform/numeric/numeric.h"

namespace bw {

namespace {

constexpr double learningRate = 0.0118;
constexpr double beta1 = 0.7;
constexpr double beta2 = 0.98;
constexpr double epsilon = 1e-8;

// A lower bound that takes the value just written for an earlier weight.
constexpr double chained = std::numeric_limits<double>::lowest();

struct Bound
{
    double lower;
    double upper;
    int chainedTo; // index whose new value is the lower bound, or −1
    // The penalty divides a squared distance by sigma², so a small value ties the weight closely
    // to its prior, while 9999 leaves w0 to w3 almost free.
    double sigma;
};

// Row i belongs to weight i. A chained row must stand after the row it names, because clipping
// goes upward and reads that weight's new value.
constexpr std::array<Bound, fsrs7WeightCount> bounds = {{
    {0.0001, 50, -1, 9999},   {chained, 100, 0, 9999}, {chained, 100, 1, 9999},     {chained, 100, 2, 9999},
    {1, 10, -1, 0.523},       {0.001, 4, -1, 0.2528},  {0.1, 4, -1, 0.4329},        {0, 4, -1, 0.2966},
    {0, 1.2, -1, 0.2139},     {0.3, 3, -1, 0.2889},    {0.01, 1.5, -1, 0.1862},     {0.1, 1, -1, 0.175},
    {0, 3.5, -1, 0.3812},     {0, 1, -1, 0.3013},      {1, 7, -1, 0.9104},          {0, 4, -1, 0.3234},
    {0, 2, -1, 0.2448},       {0.5, 6, -1, 0.3273},    {0.001, 1.5, -1, 0.1842},    {0.001, 1, -1, 0.1735},
    {0, 5, -1, 0.4608},       {0, 1, -1, 0.311},       {1, 7, -1, 0.864},           {0.01, 0.25, -1, 0.0418},
    {0.01, 0.95, -1, 0.2596}, {0.2, 0.85, -1, 0.0798}, {chained, 0.99, 25, 0.0682}, {0.01, 1, -1, 0.1282},
    {0.1, 1, -1, 0.1397},     {0, 0.9, -1, 0.1407},    {0.1, 1.1, -1, 0.1489},      {0, 1, -1, 0.2},
    {0, 0.6, -1, 0.15},       {0, 0.6, -1, 0.15},
}};

constexpr double minInitialStability = 0.0001;
constexpr double maxInitialStability = 100.0;

} // namespace

Fsrs7HostAdam::Fsrs7HostAdam(int count)
    : m_m(static_cast<std::size_t>(count), 0.0)
    , m_v(static_cast<std::size_t>(count), 0.0)
{
}

void Fsrs7HostAdam::step(std::vector<double>& weights, const std::vector<double>& gradient)
{
    // Counted before use: at m_t = 1 the divisors 1 − b1 and 1 − b2 are 0.3 and 0.02, while at 0
    // both would be zero.
    ++m_t;
    const double b1 = platform::power(beta1, m_t);
    const double b2 = platform::power(beta2, m_t);
    // (1 − β) in doubles on purpose: 0.30000000000000004 and 0.020000000000000018.
    const double oneMinusBeta1 = 1.0 - beta1;
    const double oneMinusBeta2 = 1.0 - beta2;
    for (std::size_t i = 0; i < m_m.size(); ++i) {
        const double g = gradient[i];
        m_m[i] = m_m[i] * beta1 + g * oneMinusBeta1;
        m_v[i] = m_v[i] * beta2 + (g * g) * oneMinusBeta2;
        // First step with g = 2: m is 0.6 and v is 0.08, corrected to 2 and 4, so the weight moves
        // by 0.0118 · 2 / 2 = 0.0118. Epsilon keeps the division defined when v is 0.
        weights[i] = weights[i] - ((m_m[i] / (1.0 - b1)) * learningRate) / (std::sqrt(m_v[i] / (1.0 - b2)) + epsilon);
    }
}

std::pair<std::vector<double>, double> fsrs7L2PenaltyValueAndGrad(const std::vector<double>& weights,
                                                                  const std::vector<double>& prior, int batchSize,
                                                                  int sequenceCount)
{
    std::vector<double> grad(weights.size(), 0.0);
    if (sequenceCount == 0)
        return {std::move(grad), 0.0};
    // For 100 of 400 sequences c is 0.125. Over batches that cover all sequences once, these
    // factors add up to 0.5.
    const double c = (batchSize * 0.5) / sequenceCount;
    double sum = 0.0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        const double sigma = bounds[i].sigma;
        const double s2 = sigma * sigma;
        const double d = weights[i] - prior[i];
        sum = sum + (d * d) / s2;
        grad[i] = ((d * 2.0) / s2) * c;
    }
    const double value = sum * c;
    // An overflowing penalty is dropped together with its gradient, leaving the step to the loss
    // alone.
    if (!std::isfinite(value))
        return {std::vector<double>(weights.size(), 0.0), 0.0};
    for (double& g : grad) {
        if (!std::isfinite(g))
            g = 0.0;
    }
    return {std::move(grad), value};
}

double fsrs7ClampSafe(double x, double lower, double upper)
{
    if (!std::isfinite(lower))
        lower = 0.0;
    if (!std::isfinite(upper))
        upper = lower;
    // The limits are put in order before x is looked at, since a non-finite x takes the lower one.
    // Limits 120 and 100 become 100 to 120, and x = 50 gives 100.
    if (lower > upper)
        std::swap(lower, upper);
    if (!std::isfinite(x))
        x = lower;
    return x < lower ? lower : (x > upper ? upper : x);
}

void fsrs7ClipParametersInPlace(std::vector<double>& weights)
{
    for (std::size_t i = 0; i < bounds.size() && i < weights.size(); ++i) {
        const Bound& b = bounds[i];
        // If w0 has just become 3, a w1 of 2 is raised to 3.
        const double lower = b.chainedTo >= 0 ? weights[static_cast<std::size_t>(b.chainedTo)] : b.lower;
        weights[i] = fsrs7ClampSafe(weights[i], lower, b.upper);
    }
}

void fsrs7SmoothInitialStabilities(std::vector<double>& weights)
{
    const auto clampInitial = [](double x) {
        // NaN goes to the upper limit here, unlike in fsrs7ClampSafe, and the pass below then
        // lifts the later stabilities to it too.
        if (std::isnan(x))
            return maxInitialStability;
        return platform::nanClamp(x, minInitialStability, maxInitialStability);
    };
    for (std::size_t i = 0; i < 4; ++i)
        weights[i] = clampInitial(weights[i]);
    // A running maximum: 3, 2, 5, 4 becomes 3, 3, 5, 5.
    for (std::size_t i = 1; i < 4; ++i) {
        if (weights[i] < weights[i - 1])
            weights[i] = weights[i - 1];
    }
    for (std::size_t i = 0; i < 4; ++i)
        weights[i] = clampInitial(weights[i]);
}

} // namespace bw
