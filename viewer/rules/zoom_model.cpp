#include "zoom_model.h"

namespace arcvane::viewer {

const ZoomStep &ZoomModel::Aim(bool zoomIn, int offsetX, int offsetY)
{
    const int width = display_.width(), height = display_.height();
    target_ = zoomIn ? ZoomInStep(width, height, offsetX, offsetY, scale_)
                     : ZoomOutStep(width, height, offsetX, offsetY, scale_);
    return target_;
}

const ZoomStep &ZoomModel::AimAt(int width, int height)
{
    target_ = {width, height, 0, 0};
    return target_;
}

const ZoomStep &ZoomModel::AimAtFit(int viewWidth, int viewHeight, double aspectRatio)
{
    const FitSize fit = FitViewSize(viewWidth, viewHeight, aspectRatio);
    return AimAt(fit.width, fit.height);
}

bool ZoomModel::FitsOnOpening(int imageWidth, int imageHeight, int viewWidth, int viewHeight,
                              bool fitLargeImages) const
{
    const bool large = imageWidth > viewWidth || imageHeight > viewHeight;
    return fitMode_ || (fitLargeImages && large);
}

} // namespace arcvane::viewer
