// Two pictures side by side at one physical scale: both sides share the screen pixels a millimetre
// takes, and each picture is scaled by its own resolution, so that a 1000 ppi latent and a 500 ppi print
// show at the same size in millimetres. Also the steps of the millimetre rulers.
#ifndef ARCVANE_VIEWER_COMPARE_RULES_H
#define ARCVANE_VIEWER_COMPARE_RULES_H

namespace arcvane::viewer {

inline constexpr double kMillimetresPerInch = 25.4;

// Screen pixels one picture pixel takes when a millimetre takes `screenPixelsPerMm`, for a picture of
// `ppi` pixels per inch (above 0).
double PictureScale(double screenPixelsPerMm, double ppi);

// Ruler ticks every `tickMm` millimetres, numbered every `labelMm`: the smallest steps of 1, 2, 5, 10,
// 20, 50, ... mm that keep ticks at least `minTickGap` and numbers at least `minLabelGap` screen pixels
// apart.
struct RulerSteps {
    double tickMm = 1;
    double labelMm = 10;
};
RulerSteps RulerStepsFor(double screenPixelsPerMm, double minTickGap = 5, double minLabelGap = 40);

// The compare view's zoom: a step multiplies or divides the screen pixels per millimetre by 1.25,
// kept between 0.05 and 200.
double CompareZoomStep(double screenPixelsPerMm, bool zoomIn);

} // namespace arcvane::viewer

#endif
