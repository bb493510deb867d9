// SPDX-License-Identifier: GPL-2.0-or-later
// How far apart two colours look, for normal and colour-blind eyes.
#include "colour_vision.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo_test {
namespace {

using Matrix = std::array<std::array<double, 3>, 3>;

// Each row makes one output channel from linear red, green and blue. The rows sum to 1 within
// rounding, so greys stay grey under every simulation.
constexpr Matrix identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr Matrix protan = {{{0.152286, 1.052583, -0.204868}, {0.114503, 0.786281, 0.099216}, {-0.003882, -0.048116, 1.051998}}};
constexpr Matrix deutan = {{{0.367322, 0.860646, -0.227968}, {0.280085, 0.672501, 0.047413}, {-0.011820, 0.042940, 0.968881}}};
constexpr Matrix tritan = {{{1.255528, -0.076749, -0.178779}, {-0.078411, 0.930809, 0.147602}, {0.004733, 0.691367, 0.303900}}};

const Matrix& simulation(Vision v)
{
    switch (v) {
    case Vision::protanopia: return protan;
    case Vision::deuteranopia: return deutan;
    case Vision::tritanopia: return tritan;
    default: return identity;
    }
}

// Undoes the sRGB curve, since mixing channels and weighing luminance only hold for linear light.
// Byte 10 (0.039) takes the straight part, byte 11 (0.043) the power.
double linear(uint8_t v)
{
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Below (6/29)^3 a straight line replaces the cube root, whose slope grows without bound near
// zero. The two meet at 6/29.
double lab_f(double t)
{
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}

// atan2 gives -180 to 180, but the hue arithmetic in ciede2000 expects 0 to 360: -90 becomes 270.
double degrees(double radians)
{
    const double d = radians * 180.0 / std::numbers::pi;
    return d < 0 ? d + 360.0 : d;
}

double radians(double deg)
{
    return deg * std::numbers::pi / 180.0;
}

}  // namespace

const char* vision_name(Vision v)
{
    switch (v) {
    case Vision::protanopia: return "protanopia";
    case Vision::deuteranopia: return "deuteranopia";
    case Vision::tritanopia: return "tritanopia";
    default: return "normal vision";
    }
}

Lab seen(const Rgb8& c, Vision v)
{
    const double lin[3] = {linear(c[0]), linear(c[1]), linear(c[2])};
    const Matrix& m = simulation(v);
    double rgb[3];
    // The simulation can leave the displayable range: pure green under protan gives red 1.052583,
    // cut to 1.
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(m[i][0] * lin[0] + m[i][1] * lin[1] + m[i][2] * lin[2], 0.0, 1.0);
    const double x = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    const double y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    // Dividing by the white point brings white to about 1 in all three, hence L near 100 and a and
    // b near 0.
    const double fx = lab_f(x / 0.95047), fy = lab_f(y), fz = lab_f(z / 1.08883);
    return Lab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Sharma, Wu and Dalal's formulation, with kL = kC = kH = 1.
double ciede2000(const Lab& x, const Lab& y)
{
    const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
    const double c_mean7 = std::pow((c1 + c2) / 2, 7);
    // Stretches a for dull colours: g is 0.5 for two greys and nears 0 as chroma grows well past
    // 25.
    const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
    const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
    // A grey has no hue; 0 stands in for it.
    const double h1 = (a1 == 0 && x.b == 0) ? 0 : degrees(std::atan2(x.b, a1));
    const double h2 = (a2 == 0 && y.b == 0) ? 0 : degrees(std::atan2(y.b, a2));
    const double dl = y.l - x.l, dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        // Takes the short way round the circle: from 350 to 10 is -340, which becomes 20.
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    // Turns the hue angle into a distance, comparable with dl and dc.
    const double dhh = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
    const double l_mean = (x.l + y.l) / 2, cp_mean = (cp1 + cp2) / 2;
    // If either colour is grey, its hue is 0 and the sum is simply the other's hue.
    double h_mean = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::fabs(h1 - h2) <= 180) h_mean = (h1 + h2) / 2;
        else h_mean = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(radians(h_mean - 30)) + 0.24 * std::cos(radians(2 * h_mean)) +
                     0.32 * std::cos(radians(3 * h_mean + 6)) - 0.20 * std::cos(radians(4 * h_mean - 63));
    // Peaks at hue 275, in the blues, and fades on both sides. Through rt it makes chroma and hue
    // differences interact there.
    const double d_theta = 30 * std::exp(-std::pow((h_mean - 275) / 25, 2));
    const double cp_mean7 = std::pow(cp_mean, 7);
    const double rc = 2 * std::sqrt(cp_mean7 / (cp_mean7 + std::pow(25.0, 7)));
    // Is 1 at mid lightness and grows towards black and white, so the same dl counts for less
    // there: about 1.75 at a mean of 100.
    const double sl = 1 + 0.015 * std::pow(l_mean - 50, 2) / std::sqrt(20 + std::pow(l_mean - 50, 2));
    const double sc = 1 + 0.045 * cp_mean, sh = 1 + 0.015 * cp_mean * t;
    const double rt = -std::sin(radians(2 * d_theta)) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dhh / sh, 2) + rt * (dc / sc) * (dhh / sh));
}

// The order of the colours does not matter. The 0.05 keeps the divisor above zero, and black
// against white gives 1.05 / 0.05 = 21.
double contrast_ratio(const Rgb8& x, const Rgb8& y)
{
    const auto luminance = [](const Rgb8& c) {
        return 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
    };
    const double a = luminance(x), b = luminance(y);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

}  // namespace kivo_test
