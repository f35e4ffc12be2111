#include "compare_rules.h"

#include <algorithm>
#include <cmath>

namespace arcvane::viewer {

namespace {

// 1, 2, 5, 10, 20, 50, ... the first at least `least`.
double RoundStep(double least)
{
    for (double decade = 1;; decade *= 10)
        for (const double step : {1.0, 2.0, 5.0})
            if (step * decade >= least)
                return step * decade;
}

} // namespace

double PictureScale(double screenPixelsPerMm, double ppi)
{
    return screenPixelsPerMm * kMillimetresPerInch / ppi;
}

RulerSteps RulerStepsFor(double screenPixelsPerMm, double minTickGap, double minLabelGap)
{
    RulerSteps steps;
    if (!(screenPixelsPerMm > 0))
        return steps;
    steps.tickMm = RoundStep(minTickGap / screenPixelsPerMm);
    // Numbers on ticks: a step that is a whole number of ticks.
    double label = RoundStep(std::max(minLabelGap / screenPixelsPerMm, steps.tickMm));
    while (std::fmod(label, steps.tickMm) != 0)
        label = RoundStep(label * 1.01);
    steps.labelMm = label;
    return steps;
}

double CompareZoomStep(double screenPixelsPerMm, bool zoomIn)
{
    return std::clamp(zoomIn ? screenPixelsPerMm * 1.25 : screenPixelsPerMm / 1.25, 0.05, 200.0);
}

} // namespace arcvane::viewer
