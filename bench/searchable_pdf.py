#!/usr/bin/python3
"""Saves a PDF as a scanner saves a searchable scan: each page a 300 dpi grey
picture, under an invisible text layer (render mode 3) of the page's words
where they stand, as the scanner's own recognition lays them.

    searchable_pdf.py IN.pdf OUT.pdf [--misread SEED]

--misread SEED: the layer misreads digits as a scanner's recognition does
(3 as 8, 6 as 8, 1 as 7, 5 as 6, 0 as 8), in one word of five that holds one,
chosen by SEED; the picture stays right.

Needs Debian's python3-reportlab, poppler-utils and fonts-dejavu-core.
"""

import html
import os
import random
import re
import subprocess
import sys
import tempfile

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
MISREADS = {"3": "8", "6": "8", "1": "7", "5": "6", "0": "8"}


def pages_and_words(pdf):
    """[(width, height, [(xMin, yMin, xMax, yMax, word)])] in points, top left first."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True, capture_output=True, text=True).stdout
    pages = []
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', out, re.S):
        words = [(float(a), float(b), float(c), float(d), html.unescape(w))
                 for a, b, c, d, w in re.findall(
                     r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                     page.group(3))]
        pages.append((float(page.group(1)), float(page.group(2)), words))
    return pages


def misread(word, rng):
    if not any(c in MISREADS for c in word) or rng.random() >= 0.2:
        return word
    places = [i for i, c in enumerate(word) if c in MISREADS]
    i = rng.choice(places)
    return word[:i] + MISREADS[word[i]] + word[i + 1:]


def main():
    args = sys.argv[1:]
    seed = None
    if "--misread" in args:
        at = args.index("--misread")
        seed = args[at + 1]
        del args[at:at + 2]
    source, target = args
    rng = random.Random(seed)
    pdfmetrics.registerFont(TTFont("DejaVu", FONT))
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["pdftoppm", "-r", "300", "-gray", "-png", source, os.path.join(work, "p")], check=True)
        images = sorted(f for f in os.listdir(work) if f.endswith(".png"))
        c = canvas.Canvas(target, invariant=1)
        for (width, height, words), image in zip(pages_and_words(source), images):
            c.setPageSize((width, height))
            c.drawImage(os.path.join(work, image), 0, 0, width=width, height=height)
            for x0, y0, x1, y1, word in words:
                if seed is not None:
                    word = misread(word, rng)
                size = max(1.0, (y1 - y0) * 0.85)
                t = c.beginText()
                t.setTextRenderMode(3)
                t.setFont("DejaVu", size)
                # Stretched to the word's width, as recognition layers are.
                natural = pdfmetrics.stringWidth(word, "DejaVu", size)
                if natural > 0:
                    t.setHorizScale(100.0 * (x1 - x0) / natural)
                t.setTextOrigin(x0, height - y1 + (y1 - y0) * 0.2)
                t.textOut(word)
                c.drawText(t)
            c.showPage()
        c.save()


if __name__ == "__main__":
    main()
