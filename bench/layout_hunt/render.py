"""A laid-out document as the bytes a user would drop: a PDF with a text
layer, a scan of it, or an e-mail whose body is plain text or HTML or
which carries the PDF."""

import datetime
import html
import io
import os
import subprocess
import tempfile
from email import policy
from email.message import EmailMessage
from email.utils import format_datetime

from PIL import Image, ImageDraw, ImageFilter
from reportlab import rl_config
from reportlab.lib.utils import ImageReader
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

from layout import LEAD, PAGE, PAGES
from model import chance, fill, weighted

rl_config.invariant = 1  # no timestamps or random ids: reruns give equal files

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
TTF = {"DejaVu": ("DejaVuSans", "DejaVuSans-Bold"), "DejaVuSerif": ("DejaVuSerif", "DejaVuSerif-Bold"),
       "DejaVuCondensed": ("DejaVuSansCondensed", "DejaVuSansCondensed-Bold"),
       "DejaVuMono": ("DejaVuSansMono", "DejaVuSansMono-Bold")}
BUILTIN = {"Helvetica": ("Helvetica", "Helvetica-Bold"), "Times": ("Times-Roman", "Times-Bold")}
_registered = set()


def fonts(layout):
    """The regular and bold font names; a built-in font only where every
    text is in its encoding."""
    name = layout.font
    if name in BUILTIN:
        try:
            for text in layout.texts():
                text.encode("cp1252")
            return BUILTIN[name]
        except UnicodeEncodeError:
            name = "DejaVu"
    regular, bold = TTF[name]
    for face in (regular, bold):
        if face not in _registered:
            pdfmetrics.registerFont(TTFont(face, DEJAVU + face + ".ttf"))
            _registered.add(face)
    return regular, bold


def page_text(text, n, count):
    return text.replace(PAGE, str(n)).replace(PAGES, str(count))


def draw_band(c, band, top, faces, n, count):
    for x, block in band.placed:
        y = top
        for row in block.rows:
            y -= row.size
            c.setFont(faces[1] if row.bold else faces[0], row.size)
            for cx, text, align in row.cells:
                text = page_text(text, n, count)
                if align == "r":
                    c.drawRightString(x + cx, y, text)
                elif align == "c":
                    c.drawCentredString(x + cx, y, text)
                else:
                    c.drawString(x + cx, y, text)
            y -= LEAD
    return band.height


def pdf_bytes(layout):
    faces = fonts(layout)
    out = io.BytesIO()
    width, height = layout.size
    c = canvas.Canvas(out, pagesize=layout.size, invariant=1)
    count = len(layout.pages)
    for n, page in enumerate(layout.pages, 1):
        y = height - layout.margin * 0.8
        for band in page:
            y -= draw_band(c, band, y, faces, n, count)
            if band.kind == "items_header" and layout.rules:
                c.setLineWidth(0.5)
                c.line(layout.margin, y - 1, width - layout.margin, y - 1)
            y -= band.gap
        if layout.footer:
            top = 40 + layout.footer.height
            if layout.rules:
                c.setLineWidth(0.3)
                c.line(layout.margin, top + 6, width - layout.margin, top + 6)
            draw_band(c, layout.footer, top, faces, n, count)
        c.showPage()
    c.save()
    return out.getvalue()


# --- plain text and HTML --------------------------------------------------------------

POINTS_PER_CHAR = 5.6


def text_body(layout):
    """The bands as fixed-width text: blocks side by side stay side by side."""
    lines = []
    left = layout.margin
    count = len(layout.pages)
    bands = [b for page in layout.pages for b in page] + ([layout.footer] if layout.footer else [])
    for band in bands:
        rows = []
        for x, block in band.placed:
            base = int((x - left) / POINTS_PER_CHAR)
            for i, row in enumerate(block.rows):
                while len(rows) <= i:
                    rows.append("")
                for cx, text, align in row.cells:
                    text = page_text(text, 1, count)
                    col = base + int(cx / POINTS_PER_CHAR)
                    col -= len(text) if align == "r" else len(text) // 2 if align == "c" else 0
                    line = rows[i]
                    col = max(col, len(line) + 2 if line else 0)
                    rows[i] = line.ljust(col) + text
        lines.extend(r.rstrip() for r in rows)
        if band.gap >= 6:
            lines.append("")
    return "\n".join(lines).strip() + "\n"


def html_body(layout, title):
    count = len(layout.pages)
    out = ['<html><head><meta charset="utf-8"><title>%s</title></head>' % html.escape(title),
           '<body style="font-family: Arial, sans-serif; font-size: 13px">']
    bands = [b for page in layout.pages for b in page] + ([layout.footer] if layout.footer else [])
    in_items = False
    for band in bands:
        is_items = band.kind in ("items_header", "item")
        if is_items and not in_items:
            out.append('<table width="100%" cellpadding="3" style="border-collapse: collapse">')
        if in_items and not is_items:
            out.append("</table>")
        in_items = is_items
        if is_items:
            for _, block in band.placed:
                for row in block.rows:
                    tag = "th" if band.kind == "items_header" else "td"
                    out.append("<tr>" + "".join('<%s align="%s">%s</%s>' % (
                        tag, "right" if al == "r" else "left", html.escape(page_text(t, 1, count)), tag)
                        for _, t, al in row.cells) + "</tr>")
            continue
        out.append('<table width="100%"><tr>')
        for x, block in band.placed:
            right = any(al == "r" for row in block.rows for _, _, al in row.cells) and len(band.placed) > 1
            out.append('<td valign="top" align="%s"><table>' % ("right" if right and x > layout.margin else "left"))
            for row in block.rows:
                cells = "".join('<td align="%s">%s%s%s</td>' % ("right" if al == "r" else "left",
                                                                "<b>" if row.bold else "",
                                                                html.escape(page_text(t, 1, count)),
                                                                "</b>" if row.bold else "")
                                for _, t, al in row.cells)
                out.append("<tr>%s</tr>" % (cells or "<td>&nbsp;</td>"))
            out.append("</table></td>")
        out.append("</tr></table>")
    if in_items:
        out.append("</table>")
    out.append("</body></html>")
    return "\n".join(out) + "\n"


# --- scans ------------------------------------------------------------------------------

def scan_bytes(doc, pdf):
    """Each page rendered to pixels, a little crooked and speckled, and
    wrapped in a PDF that holds nothing but the images."""
    rng = doc.rng
    dpi = rng.choice([200, 240, 300])
    angle = rng.uniform(-0.9, 0.9) if chance(rng, 0.6) else 0.0
    specks = rng.choice([0, 0, 300, 1500])
    blur = chance(rng, 0.25)
    mono = chance(rng, 0.3)
    jpeg = chance(rng, 0.4) and not mono
    doc.feature("scan %d dpi, %.2f°, %d specks%s%s%s" % (dpi, angle, specks, ", blurred" if blur else "",
                                                        ", 1-bit" if mono else "", ", jpeg" if jpeg else ""))
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "in.pdf")
        with open(src, "wb") as f:
            f.write(pdf)
        subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", src, os.path.join(work, "p")], check=True)
        pages = sorted(n for n in os.listdir(work) if n.startswith("p") and n.endswith(".pgm"))
        images = [Image.open(os.path.join(work, n)).convert("L") for n in pages]
        for im in images:
            im.load()
    out = io.BytesIO()
    size = doc.layout.size
    c = canvas.Canvas(out, pagesize=size, invariant=1)
    for im in images:
        if angle:
            im = im.rotate(angle, resample=Image.BICUBIC, fillcolor=255)
        if specks:
            draw = ImageDraw.Draw(im)
            for _ in range(specks):
                x, y = rng.randrange(im.width), rng.randrange(im.height)
                r = rng.choice([1, 1, 2])
                draw.ellipse([x, y, x + r, y + r], fill=rng.randrange(0, 120))
        if blur:
            im = im.filter(ImageFilter.GaussianBlur(0.6))
        if mono:
            im = im.point(lambda v: 255 if v > 150 else 0).convert("1")
        buf = io.BytesIO()
        if jpeg:
            im.save(buf, "JPEG", quality=rng.choice([60, 75, 85]))
        else:
            im.save(buf, "PNG")
        buf.seek(0)
        c.drawImage(ImageReader(buf), 0, 0, width=size[0], height=size[1])
        c.showPage()
    c.save()
    return out.getvalue()


# --- e-mail -------------------------------------------------------------------------------

SERVICES = {"en": ["Billing <noreply@invoice-hub.example>", "Accounts Receivable <ar@payportal.example>"],
            "de": ["Rechnungsversand <no-reply@rechnungsdienst.example>", "Billing <noreply@invoice-hub.example>"],
            "tr": ["e-Fatura <bildirim@efatura-servis.example>", "e-Arşiv <noreply@earsiv-portal.example>"]}


def email_text(doc):
    """The short message that goes with an attached document."""
    rng, E, t = doc.rng, doc.L["mail"], doc.t
    greetings = E["greeting"] if doc.buyer else [g for g in E["greeting"] if "{first}" not in g]
    lines = [fill(rng.choice(greetings), first=doc.buyer.first if doc.buyer else ""), ""]
    lines.append(fill(rng.choice(E["attached"]), number=doc.number, vendor=doc.vendor.short))
    if chance(rng, 0.5) and doc.kind in ("invoice", "proforma"):
        sentence = rng.choice([s for s in E["due"] if ("{due}" in s) == bool(doc.due)] or E["due"][-1:])
        lines.append(fill(sentence, amount=doc.amt(t.to_pay, "text"), due=doc.date(doc.due) if doc.due else ""))
        doc.feature("mail names the amount to pay")
    lines += ["", rng.choice(E["sign"]), doc.vendor.short if chance(rng, 0.5) else doc.vendor.person]
    return "\n".join(lines) + "\n"


def email_bytes(doc, body, layout_text, html_text, pdf):
    rng, E, v = doc.rng, doc.L["mail"], doc.vendor
    msg = EmailMessage()
    if chance(rng, 0.2):
        msg["From"] = rng.choice(SERVICES[doc.lang])
        doc.feature("sent by a billing service")
    else:
        msg["From"] = "%s <%s>" % (rng.choice([v.short, v.name, v.short + " " + {"en": "Billing", "de": "Buchhaltung",
                                                                                      "tr": "Muhasebe"}[doc.lang]]),
                                   v.email)
    doc.sender = msg["From"].split(" <")[0]
    msg["To"] = doc.buyer.email if doc.buyer else "customer@example.com"
    subject = rng.choice(E["subject"])
    msg["Subject"] = fill(subject, number=doc.number, vendor=v.short)
    when = datetime.datetime.combine(doc.issue, datetime.time(rng.randrange(7, 20), rng.randrange(60)),
                                     datetime.timezone(datetime.timedelta(hours={"TR": 3, "GB": 0, "IE": 0,
                                                                                 "US": -5, "CA": -5,
                                                                                 "AU": 10}.get(doc.loc.country, 1))))
    msg["Date"] = format_datetime(when)
    msg["Message-ID"] = "<hunt-%d@%s>" % (doc.seed, v.email.split("@")[1])
    doc.feature("mail %s, subject %r" % (body, subject))
    shown = [msg["Subject"]]
    if body == "text":
        shown.append(layout_text)
        msg.set_content(layout_text)
    elif body == "html":
        shown.append(html_text)
        if chance(rng, 0.5):
            plain = layout_text if chance(rng, 0.5) else email_text(doc)
            shown.append(plain)
            msg.set_content(plain)
            msg.add_alternative(html_text, subtype="html")
        else:
            msg.set_content(html_text, subtype="html")
    else:
        note = email_text(doc)
        shown.append(note)
        msg.set_content(note)
        msg.add_attachment(pdf, maintype="application", subtype="pdf", filename="%s.pdf" % doc.number.replace("/", "-"))
    if msg.is_multipart():
        msg.set_boundary("==hunt-%d==" % doc.seed)
    return msg.as_bytes(policy=policy.SMTP), "\n".join(shown)


def email_body_kind(doc):
    return weighted(doc.rng, [("text", 30), ("html", 30), ("attach", 40)])
