"""A laid-out document as the bytes a user would drop: a PDF with a text
layer, a scan of it, or an e-mail whose body is plain text or HTML or
which carries the PDF."""

import datetime
import html
import random
import io
import os
import random
import re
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

# Digits a scanner's recognition reads for others in its text layer.
LAYER_MISREADS = {"3": "8", "6": "8", "8": "6", "1": "7", "5": "6", "0": "8", "9": "8"}


def page_words(pdf_path):
    """Per page, its words with their boxes in points (top left first)."""
    out = subprocess.run(["pdftotext", "-bbox", pdf_path, "-"], check=True, capture_output=True,
                         text=True).stdout
    pages = []
    for page in re.finditer(r'<page width="[\d.]+" height="([\d.]+)">(.*?)</page>', out, re.S):
        pages.append((float(page.group(1)),
                      [(float(a), float(b), float(x), float(d), html.unescape(w)) for a, b, x, d, w in re.findall(
                          r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                          page.group(2))]))
    return pages


def draw_text_layer(c, words, height, misread, lrng):
    """A scanner's recognition as a searchable PDF lays it: each word
    invisible (render mode 3) over where the picture shows it; with misread,
    some of its digits read as others, as the picture does not show them."""
    if "DejaVuSans" not in _registered:
        pdfmetrics.registerFont(TTFont("DejaVuSans", DEJAVU + "DejaVuSans.ttf"))
        _registered.add("DejaVuSans")
    for x0, y0, x1, y1, word in words:
        places = [i for i, ch in enumerate(word) if ch in LAYER_MISREADS]
        if misread and places and chance(lrng, 0.25):
            i = lrng.choice(places)
            word = word[:i] + LAYER_MISREADS[word[i]] + word[i + 1:]
        size = max(1.0, (y1 - y0) * 0.85)
        t = c.beginText()
        t.setTextRenderMode(3)
        t.setFont("DejaVuSans", size)
        natural = pdfmetrics.stringWidth(word, "DejaVuSans", size)
        if natural > 0:
            t.setHorizScale(100.0 * (x1 - x0) / natural)
        t.setTextOrigin(x0, height - y1 + (y1 - y0) * 0.2)
        t.textOut(word)
        c.drawText(t)


def scan_bytes(doc, pdf):
    """Each page rendered to pixels, a little crooked and speckled, and
    wrapped in a PDF that holds nothing but the images; or, as a scanner
    saves a searchable PDF, the images under an invisible text layer of the
    scanner's own recognition, which may have misread digits."""
    rng = doc.rng
    # Drawn apart from the seed's own draws, so that the seeds' documents
    # stay what they were.
    lrng = random.Random("%d-text-layer" % doc.seed)
    layer = chance(lrng, 0.4)
    misread = layer and chance(lrng, 0.5)
    dpi = rng.choice([200, 240, 300])
    angle = rng.uniform(-0.9, 0.9) if chance(rng, 0.6) else 0.0
    specks = rng.choice([0, 0, 300, 1500])
    blur = chance(rng, 0.25)
    mono = chance(rng, 0.3)
    jpeg = chance(rng, 0.4) and not mono
    doc.feature("scan %d dpi, %.2f°, %d specks%s%s%s%s" % (
        dpi, angle, specks, ", blurred" if blur else "", ", 1-bit" if mono else "", ", jpeg" if jpeg else "",
        ", its own text layer" + (" with misread digits" if misread else "") if layer else ""))
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, "in.pdf")
        with open(src, "wb") as f:
            f.write(pdf)
        subprocess.run(["pdftoppm", "-r", str(dpi), "-gray", src, os.path.join(work, "p")], check=True)
        pages = sorted(n for n in os.listdir(work) if n.startswith("p") and n.endswith(".pgm"))
        images = [Image.open(os.path.join(work, n)).convert("L") for n in pages]
        for im in images:
            im.load()
        words = page_words(src) if layer else []
    out = io.BytesIO()
    size = doc.layout.size
    c = canvas.Canvas(out, pagesize=size, invariant=1)
    for n, im in enumerate(images):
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
        if n < len(words):
            draw_text_layer(c, words[n][1], size[1], misread, lrng)
        c.showPage()
    c.save()
    return out.getvalue()


# --- e-mail -------------------------------------------------------------------------------

SERVICES = {"en": ["Billing <noreply@invoice-hub.example>", "Accounts Receivable <ar@payportal.example>"],
            "de": ["Rechnungsversand <no-reply@rechnungsdienst.example>", "Billing <noreply@invoice-hub.example>"],
            "tr": ["e-Fatura <bildirim@efatura-servis.example>", "e-Arşiv <noreply@earsiv-portal.example>"]}


# The firm behind a billing service, and the words before its registration.
PLATFORM_FIRMS = {"en": ("Invoice Hub Services Ltd, 20 Wharf Road, London N1 7GR", "VAT Reg No"),
                  "de": ("Rechnungsdienst Online GmbH, Speicherstraße 4, 20457 Hamburg", "USt-IdNr."),
                  "tr": ("e-Fatura Servis A.Ş., Levent, İstanbul", "VKN")}
PLATFORM_IDS = {"GB": "gb_vat", "DE": "de_vat", "AT": "de_vat"}


WEEKDAYS = {"en": ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"],
            "de": ["Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"],
            "tr": ["Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi", "Pazar"]}


def mail_when(doc, when):
    """A sending time as a mail client prints it in a forwarded message."""
    from words import MONTHS
    lang, rng = doc.lang, doc.rng
    day, month = WEEKDAYS[lang][when.weekday()], MONTHS[lang][when.month - 1]
    clock = when.strftime("%H:%M")
    return rng.choice({
        "en": ["%s, %d %s %d at %s" % (day[:3], when.day, month[:3], when.year, clock),
               "%s, %s %d, %d %s" % (day, month, when.day, when.year, when.strftime("%I:%M %p"))],
        "de": ["%s, %d. %s %d %s" % (day, when.day, month, when.year, clock), when.strftime("%d.%m.%Y %H:%M")],
        "tr": ["%d %s %d %s %s" % (when.day, month, when.year, day, clock)],
    }[lang])


def subject_line(doc):
    """A subject as the sender's software or clerk writes it: with the
    number or without, sometimes with the amount or another number."""
    rng, E, t = doc.rng, doc.L["mail"], doc.t
    refs = {key: value for key, _, value in doc.ref_values if isinstance(value, str)}
    title = fill(doc.L["title"][doc.kind][0], number="", date="").strip() if doc.kind in doc.L["title"] else ""
    values = {"number": doc.number, "vendor": doc.vendor.short, "title": title,
              "amount": doc.money.amount(t.to_pay, True) if t and t.total else "",
              "due": doc.date(doc.due) if doc.due else "", "date": doc.date(doc.issue),
              "order": refs.get("order_no", ""), "customer": refs.get("customer_no", "")}
    pool = E["subject"] if doc.kind == "invoice" else getattr(doc, "subjects", None) or E["subject_any"]
    usable = [s for s in pool if all(values[k] for k in values if "{%s}" % k in s)] or ["{title}"]
    subject = rng.choice(usable)
    for key in ("amount", "order", "customer"):
        if "{%s}" % key in subject:
            doc.feature("subject names the %s" % {"amount": "amount to pay", "order": "order number",
                                                 "customer": "customer number"}[key])
    return subject, fill(subject, **values)


def email_text(doc):
    """The short message that goes with an attached document."""
    rng, E, t = doc.rng, doc.L["mail"], doc.t
    greetings = E["greeting"] if doc.buyer else [g for g in E["greeting"] if "{first}" not in g]
    lines = [fill(rng.choice(greetings), first=doc.buyer.first if doc.buyer else ""), ""]
    title = fill(doc.L["title"][doc.kind][0], number="", date="").strip()
    attached = E["attached"] if doc.kind == "invoice" else E["attached_any"]
    lines.append(fill(rng.choice(attached), number=doc.number, vendor=doc.vendor.short, title=title))
    if getattr(doc, "bundle_line", None):
        lines.append(doc.bundle_line)
    if chance(rng, 0.5) and doc.kind in ("invoice", "proforma"):
        sentence = rng.choice([s for s in E["due"] if ("{due}" in s) == bool(doc.due)] or E["due"][-1:])
        lines.append(fill(sentence, amount=doc.amt(t.to_pay, "text"), due=doc.date(doc.due) if doc.due else ""))
        doc.feature("mail names the amount to pay")
    from layout import letterhead
    writer = letterhead(doc)
    signer = (getattr(writer, "group_line", None) or writer.short) if chance(rng, 0.5) else writer.person
    lines += ["", rng.choice(E["sign"]), getattr(doc, "clerk", None) or signer]
    if getattr(doc, "platform_footer", None):
        lines += ["", doc.platform_footer]
    if getattr(doc, "reply_quote", None):
        lines += ["", doc.reply_quote]
    return "\n".join(lines) + "\n"


def note_html(text):
    paras = "".join("<p>%s</p>" % html.escape(p).replace("\n", "<br>") for p in text.strip().split("\n\n"))
    return '<html><head><meta charset="utf-8"></head><body style="font-family: Calibri, sans-serif">%s</body></html>\n' % paras


def colleague(doc):
    """Someone at the buyer's who forwards the mail to the accounts."""
    from words import PEOPLE
    rng = doc.rng
    first, last = rng.choice(PEOPLE[doc.lang])
    host = doc.buyer.email.split("@")[1] if doc.buyer else "our-office.example"
    return "%s %s" % (first, last), "%s.%s@%s" % (first.lower().translate(ASCII_MAIL), last.lower().translate(ASCII_MAIL),
                                                 host)


# How a firm signs its mail: its department, address, register and tax
# number, and often the bank, as German commercial law and habit ask.
FORWARDER = {
    "en": {"dept": ["Accounts Payable", "Purchasing", "Office Manager", "Finance Team"],
           "phone": ["T: {v}", "Tel: {v}", "Direct: {v}"],
           "register": ["Registered in England and Wales No. {n}", "Company No. {n}", "Reg. No. {n}"],
           "bank": ["Bank: {bank} · IBAN {iban}", "IBAN: {iban}  BIC: {bic}", "Our bank details: IBAN {iban}"]},
    "de": {"dept": ["Einkauf", "Buchhaltung", "Kreditorenbuchhaltung", "Projektleitung", "Assistenz der Geschäftsführung"],
           "phone": ["Tel. {v}", "Telefon: {v}", "T {v}"],
           "register": ["Sitz: {town} · Amtsgericht {town} HRB {n}", "Registergericht: Amtsgericht {town}, HRB {n}",
                        "HRB {n}, Amtsgericht {town}"],
           "boss": ["Geschäftsführer: {v}", "Geschäftsführung: {v}"],
           "bank": ["Bankverbindung: {bank} · IBAN: {iban} · BIC: {bic}", "IBAN {iban} · BIC {bic}", "Bank: {bank}, IBAN {iban}"]},
    "tr": {"dept": ["Satın Alma", "Muhasebe", "Finans", "Satınalma Uzmanı"],
           "phone": ["Tel: {v}", "T: {v}"],
           "register": ["Mersis No: {n}", "Ticaret Sicil No: {n}"],
           "bank": ["IBAN: {iban}", "{bank} IBAN: {iban}"]},
}


def forwarder_signature(doc, name):
    """The signature under a colleague's note when she forwards a supplier's
    mail: her own firm's name, address, register, tax number and bank,
    none of them the supplier's. Drawn from a stream of its own."""
    b = doc.buyer
    own = random.Random(doc.seed * 7919 + 233)
    if not b or b.name == b.person or getattr(doc, "role", None) or not chance(own, 0.8):
        return ""
    from layout import TAX_ID_LABELS, EU_TAX_LABELS
    from model import LOCALES
    import ids
    W = FORWARDER[doc.lang]
    lines = [name, own.choice(W["dept"]) + (" | " + b.name if chance(own, 0.4) else "")]
    if " | " not in lines[-1]:
        lines.append(b.name)
    lines.append(own.choice(["{s}, {t}", "{s} · {t}", "{s}\n{t}"]).format(s=b.street, t=b.town))
    if chance(own, 0.7):
        lines.append(fill(own.choice(W["phone"]), v=b.phone))
    if chance(own, 0.5):
        n = "%d" % own.randrange(10 ** 4, 10 ** 6) if doc.lang == "de" else ids.digits(own, 16 if doc.lang == "tr" else 8)
        lines.append(fill(own.choice(W["register"]), n=n, town=getattr(b, "city", "") or b.town))
        doc.extra_known.append(("tax_id", n, "forwarding firm's register number"))
    if "boss" in W and chance(own, 0.5):
        lines.append(fill(own.choice(W["boss"]), v=b.person))
    shown = []
    for kind, printed, forms in b.tax_ids:
        if chance(own, 0.75):
            words = TAX_ID_LABELS.get(kind, EU_TAX_LABELS)
            label = own.choice(words.get(doc.lang) or words.get("en") or next(iter(words.values())))
            if kind == "tr_vkn" and doc.lang == "tr":
                label = own.choice(["%s V.D. %s" % (b.tax_office, label), "Vergi Dairesi: %s  %s" % (b.tax_office, label)])
            shown.append("%s %s" % (label, printed))
            doc.extra_known += [("tax_id", f, "forwarding firm's own tax number") for f in forms]
    if shown:
        lines.append(own.choice([" · ", "  ", " | "]).join(shown) if len(shown) > 1 else shown[0])
    home = next((l for l in LOCALES if l.country == getattr(b, "country_code", None)), None)
    if home and home.iban_country and chance(own, 0.45):
        iban = ids.make_iban(own, home.iban_country)
        bank = own.choice({"de": ["Sparkasse", "Volksbank", "Commerzbank"], "tr": ["Ziraat Bankası", "Garanti BBVA"],
                           "en": ["Barclays", "Lloyds Bank", "AIB"]}[doc.lang])
        spaced = " ".join(iban[i:i + 4] for i in range(0, len(iban), 4)) if chance(own, 0.7) else iban
        lines.append(fill(own.choice(W["bank"]), iban=spaced, bic=ids.bic(own, home.iban_country), bank=bank))
        doc.extra_known.append(("iban", iban, "forwarding firm's own IBAN"))
        doc.feature("forwarder's signature with her firm's IBAN")
    doc.extra_known.append(("vendor_name", b.name, "forwarding firm's name in her signature"))
    doc.feature("forwarder's signature with her firm's %s" % ("tax number" if shown else "address"))
    return "\n".join([own.choice(FORWARDER_GREETING[doc.lang])] + lines)


FORWARDER_GREETING = {"en": ["Thanks,", "Kind regards,", "Best,"], "de": ["Danke und Gruß", "Viele Grüße", "Gruß"],
                      "tr": ["Teşekkürler,", "Saygılarımla,"]}


ASCII_MAIL = str.maketrans({"ı": "i", "ş": "s", "ç": "c", "ğ": "g", "ö": "o", "ü": "u", "ä": "a", "ß": "ss", " ": ""})


def email_bytes(doc, body, layout_text, html_text, pdf, extra=()):
    """The message and all the text it shows. extra: further attachments,
    (bytes, maintype, subtype, file name)."""
    from layout import letterhead
    rng, E, v = doc.rng, doc.L["mail"], letterhead(doc)
    msg = EmailMessage()
    # Classes drawn from a stream of their own, so that every other draw of
    # a seed, and with it every earlier document, stays as it was.
    own = random.Random(doc.seed * 7919 + 68)
    if chance(rng, 0.2):
        sender = rng.choice(SERVICES[doc.lang])
        doc.feature("sent by a billing service")
        if doc.loc.country in PLATFORM_IDS and chance(own, 0.5):
            # The service's own firm and registration in its mail footer.
            import ids
            firm, words = PLATFORM_FIRMS[doc.lang]
            printed, forms = ids.make_tax_id(own, PLATFORM_IDS[doc.loc.country])
            doc.platform_footer = "--\n%s · %s %s" % (firm, words, printed)
            doc.extra_known += [("tax_id", f, "billing service's own VAT number") for f in forms]
            doc.feature("billing service's footer with its own VAT number")
    elif chance(own, 0.12):
        # A clerk of the vendor's accounts sends and signs the mail herself.
        from words import PEOPLE
        first, last = own.choice(PEOPLE[doc.lang])
        doc.clerk = "%s %s" % (first, last)
        box = own.choice({"en": ["accounts", "billing", "ar"], "de": ["buchhaltung", "rechnung", "accounts"],
                          "tr": ["muhasebe", "fatura"]}[doc.lang])
        sender = "%s <%s@%s>" % (doc.clerk, box, v.email.split("@")[1])
        doc.extra_known.append(("vendor_name", doc.clerk, "accounts clerk who sent the mail"))
        doc.feature("sent and signed by an accounts clerk")
    else:
        short = getattr(v, "group_line", None) or v.short
        sender = "%s <%s>" % (rng.choice([short, getattr(v, "group_line", None) or v.name, short + " " + {"en": "Billing", "de": "Buchhaltung",
                                                                              "tr": "Muhasebe"}[doc.lang]]), v.email)
    doc.sender = sender.split(" <")[0]
    to = doc.vendor.email if doc.role == "self_billing" else doc.buyer.email if doc.buyer else "customer@example.com"
    pattern, subject = subject_line(doc)
    if body == "attach":
        import reply
        subject = reply.plan(doc, subject)
    doc.subject = subject
    when = datetime.datetime.combine(doc.issue, datetime.time(rng.randrange(7, 20), rng.randrange(60)),
                                     datetime.timezone(datetime.timedelta(hours={"TR": 3, "GB": 0, "IE": 0,
                                                                                 "US": -5, "CA": -5,
                                                                                 "AU": 10}.get(doc.loc.country, 1))))
    forwarded = chance(rng, 0.18)
    if forwarded:
        name, address = colleague(doc)
        later = when + datetime.timedelta(days=rng.randrange(0, 12), hours=rng.randrange(0, 5))
        head = fill(rng.choice(E["forward_head"]), sender=sender, when=mail_when(doc, when), subject=subject, to=to)
        note = rng.choice(E["colleague"])
        prefix = rng.choice(E["forward"])
        signed = forwarder_signature(doc, name)
        if signed:
            note = note + "\n\n" + signed if note else signed
        msg["From"] = "%s <%s>" % (name, address)
        msg["To"] = rng.choice(["accounts@", "buchhaltung@", "muhasebe@"]) + address.split("@")[1]
        msg["Subject"] = prefix + subject
        msg["Date"] = format_datetime(later)
        doc.subject = prefix + subject
        doc.extra_known.append(("vendor_name", name, "forwarding colleague's name"))
        doc.extra_known.append(("issue_date", later.date().isoformat(), "date the mail was forwarded"))
        doc.feature("forwarded by a colleague (%s)" % prefix.strip())
    else:
        msg["From"] = sender
        msg["To"] = to
        msg["Subject"] = subject
        msg["Date"] = format_datetime(when)

    def wrap_text(text):
        if not forwarded:
            return text
        return "%s\n\n%s\n\n%s" % (note, head, text)

    def wrap_html(page):
        if not forwarded:
            return page
        inner = page.split("<body", 1)[1].split(">", 1)[1].rsplit("</body>", 1)[0] if "<body" in page else page
        top = "<p>%s</p><hr><p>%s</p>" % (html.escape(note).replace("\n", "<br>"), html.escape(head).replace("\n", "<br>"))
        return '<html><head><meta charset="utf-8"></head><body>%s<blockquote>%s</blockquote></body></html>\n' % (
            top, inner)

    msg["Message-ID"] = "<hunt-%d@%s>" % (doc.seed, v.email.split("@")[1])
    doc.feature("mail %s, subject %r" % (body, pattern))
    shown = [msg["Subject"]]
    if body == "text":
        text = wrap_text(layout_text)
        shown.append(text)
        msg.set_content(text)
    elif body == "html":
        page = wrap_html(html_text)
        shown.append(page)
        if chance(rng, 0.5):
            plain = wrap_text(layout_text if chance(rng, 0.5) else email_text(doc))
            shown.append(plain)
            msg.set_content(plain)
            msg.add_alternative(page, subtype="html")
        else:
            msg.set_content(page, subtype="html")
    else:
        note_text = wrap_text(email_text(doc))
        shown.append(note_text)
        style = weighted(rng, [("plain", 50), ("html", 25), ("both", 25)])
        if style == "plain":
            msg.set_content(note_text)
        elif style == "html":
            msg.set_content(note_html(note_text), subtype="html")
            doc.feature("note in HTML only")
        else:
            msg.set_content(note_text)
            msg.add_alternative(note_html(note_text), subtype="html")
        if pdf is not None:
            from names import file_name
            name, how = file_name(doc, "pdf", attached=True)
            msg.add_attachment(pdf, maintype="application", subtype="pdf", filename=name)
            doc.feature("attached as %s (%s)" % (name, how))
    for data, maintype, subtype, name in extra:
        msg.add_attachment(data, maintype=maintype, subtype=subtype, filename=name)
    if msg.is_multipart():
        msg.set_boundary("==hunt-%d==" % doc.seed)
        for part in msg.iter_parts():
            if part.is_multipart():
                part.set_boundary("==hunt-%d-alt==" % doc.seed)
    return msg.as_bytes(policy=policy.SMTP), "\n".join(shown)


def email_body_kind(doc):
    return weighted(doc.rng, [("text", 30), ("html", 30), ("attach", 40)])
