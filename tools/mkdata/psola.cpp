// SPDX-License-Identifier: GPL-2.0-or-later
// Speech given another melody and pace, by pitch-synchronous overlap-add.
#include "psola.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace art {
namespace {

// Below this share of the loudest stretch's power, a stretch counts as silence.
constexpr double silence = 1e-3;
// The least normalised autocorrelation of a voiced stretch.
constexpr double voiced_correlation = 0.6;

// The normalised autocorrelation of the `length` samples from `start` with
// those `lag` later; `squares` holds the running sum of the squared samples.
double correlation(const Wave& w, const std::vector<double>& squares, size_t start, size_t length, size_t lag)
{
    double sum = 0.0;
    for (size_t i = start; i < start + length; ++i) sum += static_cast<double>(w.s[i]) * w.s[i + lag];
    const double power = (squares[start + length] - squares[start]) *
                         (squares[start + lag + length] - squares[start + lag]);
    return power > 0.0 ? sum / std::sqrt(power) : 0.0;
}

// The pitch in Hz of the stretch from `start`, or 0 when it is not voiced.
// Of the lags that correlate almost as well as the best, the shortest: a
// voice correlates as well two periods on as one.
double pitch_of(const Wave& w, const std::vector<double>& squares, size_t start, size_t length, size_t min_lag,
                size_t max_lag)
{
    std::vector<double> r(max_lag + 2, 0.0);
    for (size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) r[lag] = correlation(w, squares, start, length, lag);
    const double best = *std::max_element(r.begin() + static_cast<std::ptrdiff_t>(min_lag), r.end() - 1);
    if (best < voiced_correlation) return 0.0;
    for (size_t lag = min_lag; lag <= max_lag; ++lag) {
        if (r[lag] < 0.9 * best || r[lag] < r[lag - 1] || r[lag] < r[lag + 1]) continue;
        // The peak between the samples, through a parabola.
        const double bend = r[lag - 1] - 2 * r[lag] + r[lag + 1];
        const double offset = bend < 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / bend : 0.0;
        return w.rate / (static_cast<double>(lag) + offset);
    }
    return 0.0;
}

// Voiced stretches shorter than three values are taken for errors.
void drop_short_runs(std::vector<double>& hz)
{
    for (size_t i = 0; i < hz.size();) {
        size_t end = i;
        while (end < hz.size() && hz[end] > 0.0) ++end;
        if (end - i < 3) std::fill(hz.begin() + static_cast<std::ptrdiff_t>(i), hz.begin() + static_cast<std::ptrdiff_t>(end), 0.0);
        i = end + 1;
    }
}

struct Mark {
    size_t at;      // the sample the period is centred on
    size_t period;  // in samples
    bool voiced;
};

// One mark a period in voiced speech, each on the highest point of the
// smoothed wave near where the period before it ends, so that every mark
// sits at the same place in its period; one every 5 ms elsewhere.
std::vector<Mark> pitch_marks(const Wave& w, const PitchTrack& pitch)
{
    std::vector<float> smooth(w.s.size());
    LowPass low;
    for (size_t i = 0; i < w.s.size(); ++i) smooth[i] = low.run(w.s[i], 900.0, w.rate, 1.0f);
    const auto unvoiced_period = static_cast<size_t>(0.005 * w.rate);
    std::vector<Mark> marks;
    bool voiced = false;
    for (size_t t = 0; t < w.s.size();) {
        const double hz = pitch.at(static_cast<double>(t) / w.rate);
        if (hz <= 0.0) {
            marks.push_back({t, unvoiced_period, false});
            t += unvoiced_period;
            voiced = false;
            continue;
        }
        const auto period = static_cast<size_t>(std::lround(w.rate / hz));
        const size_t from = voiced ? t - period / 4 : t, to = std::min(w.s.size(), voiced ? t + period / 4 + 1 : t + period);
        const auto highest = std::max_element(smooth.begin() + static_cast<std::ptrdiff_t>(from),
                                              smooth.begin() + static_cast<std::ptrdiff_t>(to));
        const auto at = static_cast<size_t>(highest - smooth.begin());
        marks.push_back({at, period, true});
        t = at + period;
        voiced = true;
    }
    return marks;
}

// Where in the original each sample of the result comes from: the result's
// time at every sample of the original, rising.
std::vector<double> result_times(const Wave& w, const Reshaping& how)
{
    std::vector<double> at(w.s.size() + 1, 0.0);
    for (size_t i = 0; i < w.s.size(); ++i) at[i + 1] = at[i] + how.stretch(w.time(i));
    return at;
}

double original_time(const std::vector<double>& result_at, double t)
{
    const auto after = std::upper_bound(result_at.begin(), result_at.end(), t);
    if (after == result_at.end()) return static_cast<double>(result_at.size());
    const auto i = static_cast<size_t>(after - result_at.begin()) - 1;
    return static_cast<double>(i) + (t - result_at[i]) / (result_at[i + 1] - result_at[i]);
}

const Mark& nearest(const std::vector<Mark>& marks, double at)
{
    const auto after = std::lower_bound(marks.begin(), marks.end(), at,
                                        [](const Mark& m, double t) { return static_cast<double>(m.at) < t; });
    if (after == marks.begin()) return *after;
    if (after == marks.end()) return marks.back();
    return at - static_cast<double>((after - 1)->at) < static_cast<double>(after->at) - at ? *(after - 1) : *after;
}

}  // namespace

double PitchTrack::at(double seconds) const
{
    const auto i = static_cast<size_t>(std::max(0.0, std::round(seconds / step)));
    return i < hz.size() ? hz[i] : 0.0;
}

PitchTrack track_pitch(const Wave& w, double low_hz, double high_hz)
{
    const auto length = static_cast<size_t>(0.03 * w.rate);
    const auto min_lag = static_cast<size_t>(w.rate / high_hz), max_lag = static_cast<size_t>(std::ceil(w.rate / low_hz));
    std::vector<double> squares(w.s.size() + 1, 0.0);
    for (size_t i = 0; i < w.s.size(); ++i) squares[i + 1] = squares[i] + static_cast<double>(w.s[i]) * w.s[i];
    const size_t values = static_cast<size_t>(w.seconds() / PitchTrack::step) + 1;
    const auto start_of = [&](size_t k) {
        const auto centre = static_cast<size_t>(static_cast<double>(k) * PitchTrack::step * w.rate);
        return centre > length / 2 ? centre - length / 2 : 0;
    };
    const auto fits = [&](size_t start) { return start + length + max_lag + 2 <= w.s.size(); };
    double loudest = 0.0;
    for (size_t k = 0; k < values && fits(start_of(k)); ++k)
        loudest = std::max(loudest, squares[start_of(k) + length] - squares[start_of(k)]);
    PitchTrack track;
    track.hz.assign(values, 0.0);
    for (size_t k = 0; k < values; ++k) {
        const size_t start = start_of(k);
        if (!fits(start) || squares[start + length] - squares[start] < silence * loudest) continue;
        track.hz[k] = pitch_of(w, squares, start, length, min_lag, max_lag);
    }
    drop_short_runs(track.hz);
    return track;
}

Wave reshape(const Wave& w, const PitchTrack& pitch, const Reshaping& how)
{
    const std::vector<Mark> marks = pitch_marks(w, pitch);
    const std::vector<double> result_at = result_times(w, how);
    Wave out;
    out.rate = w.rate;
    out.s.assign(static_cast<size_t>(result_at.back()) + 1, 0.0f);
    for (double t = 0.0; t < result_at.back();) {
        const double from = original_time(result_at, t);
        const Mark& m = nearest(marks, from);
        // A period put closer to the last raises the pitch; its share of the
        // overlap falls with it, so that the voice keeps its power.
        const double raise = m.voiced ? std::pow(2.0, how.semitones(from / w.rate) / 12.0) : 1.0;
        const auto gain = static_cast<float>(1.0 / std::sqrt(raise));
        const auto centre = static_cast<std::ptrdiff_t>(std::lround(t));
        const auto half = static_cast<std::ptrdiff_t>(m.period);
        for (std::ptrdiff_t d = 1 - half; d < half; ++d) {
            const std::ptrdiff_t src = static_cast<std::ptrdiff_t>(m.at) + d, dst = centre + d;
            if (src < 0 || src >= static_cast<std::ptrdiff_t>(w.s.size()) || dst < 0 ||
                dst >= static_cast<std::ptrdiff_t>(out.s.size()))
                continue;
            const double hann = 0.5 + 0.5 * std::cos(std::numbers::pi * static_cast<double>(d) / static_cast<double>(half));
            out.s[static_cast<size_t>(dst)] += gain * static_cast<float>(hann) * w.s[static_cast<size_t>(src)];
        }
        t += static_cast<double>(m.period) / raise;
    }
    return out;
}

}  // namespace art
