/*
 * Draws an embedded logo, optionally on a rounded plate, and works out the rectangle a parent
 * should give it. The image loaded in the constructor supplies the proportions for boundsInParent,
 * and paint then fits it into whatever bounds were set. Built without CALVETRA_HAS_LOGO, the
 * constructor loads nothing and the resource lookups return null.
 */
#include "editor/QVStudioLogo.h"

#if CALVETRA_HAS_LOGO
 #include "QVLogoData.h"
#endif

#include <algorithm>
#include <cmath>

QVStudioLogo::QVStudioLogo()
{
    setInterceptsMouseClicks (false, false);
#if CALVETRA_HAS_LOGO
    image = juce::ImageCache::getFromMemory (QVLogoData::studio_logo_png, QVLogoData::studio_logo_pngSize);
#endif
}

const char* QVStudioLogo::embeddedResource (const char* name, int& sizeInBytes)
{
    sizeInBytes = 0;
#if CALVETRA_HAS_LOGO
    return QVLogoData::getNamedResource (name, sizeInBytes);
#else
    juce::ignoreUnused (name);
    return nullptr;
#endif
}

const char* QVStudioLogo::embeddedFilename (const char* name)
{
#if CALVETRA_HAS_LOGO
    return QVLogoData::getNamedResourceOriginalFilename (name);
#else
    juce::ignoreUnused (name);
    return nullptr;
#endif
}

juce::Rectangle<int> QVStudioLogo::boundsInParent (int parentWidth, int parentHeight) const
{
    if (! image.isValid() || image.getHeight() <= 0)
        return {};
    const float W = static_cast<float> (parentWidth);
    const float H = static_cast<float> (parentHeight);
    // Scaled by the parent's width, not its height: relHeight 0.036 in a parent 1000 px wide gives
    // 36 px.
    const float h = relHeight * W;
    const float w = h * static_cast<float> (image.getWidth()) / static_cast<float> (image.getHeight());
    // The margin lies outside the image, so relX and relY place the image's corner: h = 36 adds
    // 4.32 a side, 44.64 in all, rounded to 45.
    const float pad = drawPlate ? 0.12f * h : 0.0f;
    return { juce::roundToInt (relX * W - pad), juce::roundToInt (relY * H - pad),
             juce::roundToInt (w + 2.0f * pad), juce::roundToInt (h + 2.0f * pad) };
}

void QVStudioLogo::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float h = bounds.getHeight();

    if (drawPlate)
    {
        g.setColour (juce::Colour (0xe0141110u));
        g.fillRoundedRectangle (bounds, 0.18f * h);
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    auto area = bounds;
    if (drawPlate)
    {
        // A tenth of the plated height is close to the margin boundsInParent added: 45 gives 4.5,
        // leaving 36 for the image.
        const float inset = 0.1f * h;
        area = { bounds.getX() + inset, bounds.getY() + inset,
                 std::max (bounds.getWidth() - 2.0f * inset, 0.0f), std::max (bounds.getHeight() - 2.0f * inset, 0.0f) };
    }

    if (image.isNull())
        return;

    const float iw = static_cast<float> (image.getWidth());
    const float ih = static_cast<float> (image.getHeight());
    // A degenerate image is drawn unscaled rather than divided by zero.
    const float s = (iw > 0.0f && ih > 0.0f) ? std::min (area.getWidth() / iw, area.getHeight() / ih) : 1.0f;
    // Scaled first, so the centring offsets stay in component pixels.
    g.drawImageTransformed (image, juce::AffineTransform::scale (s).translated ((area.getWidth() - iw * s) / 2.0f + area.getX(),
                                                                                 (area.getHeight() - ih * s) / 2.0f + area.getY()));
}
