#!/usr/bin/python3
"""Draws the QV Studio maker's mark into resources/studio_logo.png.

963 x 232 px, 8-bit RGBA, light marks on a transparent ground (the editor puts
the image on a dark plate). Drawn 4x larger and reduced for smooth edges.
Needs Pillow (Debian: python3-pil). Run from anywhere:
    /usr/bin/python3 tools/logo/make_logo.py
"""
import argparse
import math
import os

if __name__ == "__main__":
    # No options: --help tells what the script does (before Pillow is needed),
    # anything else is refused.
    argparse.ArgumentParser(description=__doc__.splitlines()[0]).parse_args()

from PIL import Image, ImageDraw, ImageFont

W, H = 963, 232
S = 4  # supersampling factor
AMBER = (255, 176, 32, 255)
PALE = (232, 244, 248, 255)

FONT_CANDIDATES = {
    "word": ["/usr/share/fonts/opentype/urw-base35/URWGothic-Demi.otf",
             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"],
}


def font(kind, size):
    for path in FONT_CANDIDATES[kind]:
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def monogram(d, cx, cy, r):
    """A ring for the Q whose tail is the right stroke of a V set inside it."""
    ring = 0.17 * r
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=PALE, width=int(ring))
    # The V: two strokes meeting below the centre; the right one runs on past
    # the ring as the Q's tail.
    stroke = 0.2 * r
    top_y = cy - 0.5 * r
    tip = (cx + 0.05 * r, cy + 0.55 * r)
    left = (cx - 0.48 * r, top_y)
    right = (cx + 0.5 * r, top_y)
    d.line([left, tip], fill=AMBER, width=int(stroke))
    d.line([right, tip], fill=AMBER, width=int(stroke))
    # The tail leaves the ring at its lower right, 55 degrees below horizontal.
    ang = math.radians(55.0)
    tail_end = (cx + 1.12 * r * math.cos(ang), cy + 1.12 * r * math.sin(ang))
    d.line([tip, tail_end], fill=AMBER, width=int(stroke))
    for p in (left, right, tip, tail_end):
        d.ellipse([p[0] - stroke / 2, p[1] - stroke / 2, p[0] + stroke / 2, p[1] + stroke / 2], fill=AMBER)


def main():
    img = Image.new("RGBA", (W * S, H * S), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)

    r = 96 * S
    cx, cy = 112 * S, 116 * S
    monogram(d, cx, cy, r)

    # Wordmark to the right of the monogram, as tall as the image allows: the
    # editor shows the logo about 35 px high, too small for a tagline.
    x0 = 250 * S
    size = 176 * S
    word = font("word", size)
    while size > 8 * S and d.textlength("QV STUDIO", font=word) > (W - 20) * S - x0:
        size -= S
        word = font("word", size)
    top = 116 * S - sum(word.getbbox("QV STUDIO")[1::2]) // 2
    d.text((x0, top), "QV", font=word, fill=PALE)
    qv_w = d.textlength("QV ", font=word)
    d.text((x0 + qv_w, top), "STUDIO", font=word, fill=AMBER)

    out = img.resize((W, H), Image.LANCZOS)
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "..", "resources", "studio_logo.png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    out.save(target, optimize=True)
    print(os.path.normpath(target), out.size, out.mode, os.path.getsize(target), "bytes")


if __name__ == "__main__":
    main()
