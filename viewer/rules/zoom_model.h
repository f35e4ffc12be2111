// The window's zoom state: the step factor of the zoom buttons, the size the picture is shown at, the
// step on its way to the screen, whether "fit" stays on for the next image, and whether the zoom
// panel's settings are open. No widgets: the window draws what the model decides and tells it what
// it drew.
#ifndef ARCVANE_VIEWER_ZOOM_MODEL_H
#define ARCVANE_VIEWER_ZOOM_MODEL_H

#include <QSize>

#include "zoom_rules.h"

namespace arcvane::viewer {

class ZoomModel {
public:
    static constexpr double kDefaultScale = 1.3;

    // ---- The zoom step factor (the panel's edit and track bar) ----
    double Scale() const { return scale_; }
    void SetScale(double scale) { scale_ = scale; }
    // The factor the edit held when it got the focus; a rejected value puts it back.
    double SavedScale() const { return savedScale_; }
    void SaveScale(double scale) { savedScale_ = scale; }

    // ---- The size the picture is shown at ----
    QSize DisplaySize() const { return display_; }
    void SetDisplaySize(int width, int height) { display_ = QSize(width, height); }

    // ---- Zoom steps ----
    // Aims a zoom in or out by the step factor about an anchor of the view; `offsetX` and `offsetY` are
    // the picture's top left corner measured from the anchor. The target's offsets say where the
    // corner goes after the step, again from the anchor.
    const ZoomStep &Aim(bool zoomIn, int offsetX, int offsetY);
    // Aims at a size that keeps no anchor (actual size, fit).
    const ZoomStep &AimAt(int width, int height);
    // Fit: the largest size of the image's aspect ratio that the view holds with its margins.
    const ZoomStep &AimAtFit(int viewWidth, int viewHeight, double aspectRatio);
    const ZoomStep &Target() const { return target_; }
    // A step is drawn only when both sides stay strictly between 100 and 4084 pixels.
    bool TargetAllowed() const { return ZoomStepAllowed(target_.width, target_.height); }
    // The target has been drawn: it becomes the shown size.
    void TargetShown() { display_ = QSize(target_.width, target_.height); }

    // ---- Fit for the images that follow ----
    // On after the user fits the view, off after any other zoom of theirs.
    bool FitMode() const { return fitMode_; }
    void SetFitMode(bool on) { fitMode_ = on; }
    // Whether a newly opened image of imageWidth x imageHeight is fitted to a view of viewWidth x
    // viewHeight: when fit is on, or when `fitLargeImages` is and the image does not fit the view.
    bool FitsOnOpening(int imageWidth, int imageHeight, int viewWidth, int viewHeight, bool fitLargeImages) const;

    // ---- The zoom panel's settings (edit and track bar) shown or not ----
    bool SettingsOpen() const { return settingsOpen_; }
    void SetSettingsOpen(bool open) { settingsOpen_ = open; }

private:
    double scale_ = kDefaultScale;
    double savedScale_ = 0.0;
    QSize display_{0, 0};
    ZoomStep target_;
    bool fitMode_ = false;
    bool settingsOpen_ = false;
};

} // namespace arcvane::viewer

#endif
