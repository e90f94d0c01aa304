#pragma once

#include <QDateTime>

namespace bw {

struct Sm19Result
{
    double stability = 0.0;  // days
    double difficulty = 0.0; // 0..1
    QDateTime nextReviewTime;
    int lapseIncrement = 0; // 1 after a failed review (grade 0–2)
    bool operator==(const Sm19Result&) const = default;
};

// The SM-19 scheduler on R = exp(−k · t / S): pure functions; the due times
// are measured from the system clock (or from the given time).
class Sm19Algorithm
{
public:
    Sm19Algorithm() = delete;

    [[nodiscard]] static Sm19Result calculateNextReview(int lapses, int grade, bool isFirstReview, double difficulty,
                                                        double stability, double elapsedDays, double k,
                                                        double targetRetention);
    [[nodiscard]] static Sm19Result calculateNextReview(int lapses, int grade, bool isFirstReview, double difficulty,
                                                        double stability, double elapsedDays, double k,
                                                        double targetRetention, const QDateTime& now);
    [[nodiscard]] static QDateTime calculateFirstReviewTime(double k, double initialStability, double targetRetention);
    [[nodiscard]] static QDateTime calculateFirstReviewTime(double k, double initialStability, double targetRetention,
                                                            const QDateTime& now);
    [[nodiscard]] static double updateDifficulty(int grade, double difficulty, double retrievability);
    [[nodiscard]] static double calculateSInc(int grade, double difficulty, double retrievability, double stability);
    [[nodiscard]] static double calculatePLS(int lapses);
    [[nodiscard]] static double calculateInterval(double stability, double k, double targetRetention);
};

class WmScoreUtil
{
public:
    WmScoreUtil() = delete;

    // 0.1 · 70^(score / 100) days, the score clamped to 0–100.
    [[nodiscard]] static double scoreToInitialStability(int score);
};

} // namespace bw
