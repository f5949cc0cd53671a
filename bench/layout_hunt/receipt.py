"""A till receipt: a narrow strip, the shop on top, items, the total, how
it was paid and the tax the prices include."""

import random
from decimal import Decimal

from layout import Band, Block, Geo, Layout, check_bounds, measure, tax_id_lines, wrap
from model import chance, fill, weighted


def centred(b, text, w, size, bold=False):
    """A line across the strip's middle, in smaller print or broken in two
    where it is wider than the strip."""
    while size > 6 and measure(text, size, bold) > w:
        size -= 0.5
    for line in wrap(text, w, size) if measure(text, size, bold) > w else [text]:
        b.add((w / 2, line, "c"), size=size, bold=bold)


def receipt_header(doc, b, w):
    rng, L, v = doc.rng, doc.L, doc.vendor
    centred(b, v.name, w, doc.geo.base + 2, bold=True)
    centred(b, v.street, w, doc.geo.base)
    centred(b, v.town, w, doc.geo.base)
    if chance(rng, 0.4):
        centred(b, fill(rng.choice(L["phone"]), v=v.phone), w, doc.geo.base)
    if doc.pay.get("tax_ids_shown"):
        for line in tax_id_lines(doc, v):
            centred(b, line, w, doc.geo.base)
    c = w / 2
    b.gap(4)
    if chance(rng, 0.6):
        b.add((c, rng.choice(L["title"]["receipt"]), "c"), size=doc.geo.base + 1, bold=True)


def receipt_ids(doc, b, w):
    """The receipt's number, date and time, as tills print them."""
    rng, L = doc.rng, doc.L
    clock = "%02d:%02d" % (rng.randrange(7, 22), rng.randrange(60))
    number_label = rng.choice(L["number"]["receipt"])
    date_label = rng.choice(L["date"]["receipt"])
    date = doc.date(doc.issue)
    style = rng.randrange(3)
    doc.feature("receipt ids style %d" % style)
    left, right = "%s %s" % (number_label, doc.number), "%s %s" % (date, clock)
    # A till prints the two side by side only where they fit with a gap, in
    # its monospaced font too (0.6 em a character).
    both = left + "    " + right
    if style == 0 and max(measure(both, 9), 0.6 * 9 * len(both)) > w:
        style = 1
    if style == 0:
        b.add((0, left), (w, right, "r"))
    elif style == 1:
        b.add((0, (date_label + doc.style["colon"] + " " if date_label else "") + date), (w, clock, "r"))
        b.add((0, number_label + doc.style["colon"] + " " + doc.number))
    else:
        time_word = {"en": "Time", "de": "Uhrzeit", "tr": "SAAT"}[doc.lang]
        b.add((0, (date_label or {"en": "Date", "de": "Datum", "tr": "TARİH"}[doc.lang]) + " : " + date))
        b.add((0, time_word + " : " + clock))
        b.add((0, number_label + " : " + doc.number))
    if chance(rng, 0.3):
        b.add((0, {"en": "Till 2  Op. 14", "de": "Kasse 2  Bed. 5", "tr": "Z NO: 0412  EKÜ NO: 1"}[doc.lang]))


def compose_receipt(doc, medium):
    rng = doc.rng
    width = rng.choice([204, 226, 250])
    doc.geo = geo = Geo(12, width - 12, rng.choice([7.5, 8, 8.5]))
    doc.style = {"colon": rng.choice([":", "", " :"]), "medium": medium, "tax_id_place": "vendor",
                 "bank_place": "body"}
    star = doc.loc.country == "TR" and chance(rng, 0.6)   # Turkish tills print "*8,50"
    amount = (lambda v, place="summary": "*" + doc.amt(v, place)) if star else doc.amt
    w, L, t = geo.width, doc.L, doc.t
    b = Block()
    receipt_header(doc, b, w)
    receipt_ids(doc, b, w)
    rule = "-" * int(w / 5)
    b.add((0, rule))
    codes = {rate: "ABCD"[k] for k, rate in enumerate(sorted({i.rate for i in doc.items}, reverse=True))}
    coded = len(codes) > 1 or chance(rng, 0.3)
    for item in doc.items:
        if item.qty != 1:
            b.add((10, "%s x %s" % (int(item.qty), doc.amt(item.price, "item"))))
        tail = (" " + codes[item.rate]) if coded else ""
        b.add((0, item.desc), (w, amount(item.amount, "item") + tail, "r"))
    b.add((0, rule))
    for role, value in doc.summary:
        if role == "net":
            b.add((0, rng.choice(L["subtotal"][:3])), (w, amount(value), "r"))
        elif role == "tax":
            name = value.name or rng.choice(["Sales Tax", "Tax"])
            b.add((0, "%s %s" % (name, doc.rate(value.rate))), (w, amount(value.tax), "r"))
        elif role == "tax_sum":
            b.add((0, rng.choice(L["tax_sum"])), (w, amount(value), "r"))
        elif role == "total":
            b.add((0, rng.choice(L["receipt_total"])), (w, amount(value, "total"), "r"), size=doc.geo.base + 2,
                  bold=True)
    pay_lines(doc, b, w, amount)
    if t.gross_pricing:
        tax_included(doc, b, w, amount, codes if coded else None)
    # What else tills print is drawn apart, so the seeds' other draws and
    # their papers stay as they were.
    more = random.Random(doc.seed * 7919 + 70)
    if "cash" not in doc.flags and more.random() < 0.45:
        card_slip(doc, b, w, more)
    b.gap(6)
    if chance(rng, 0.7):
        b.add((w / 2, rng.choice(L["thanks"]), "c"))
    till_footer(doc, b, w, more)
    layout = Layout(size=(width, b.height + 40), margin=12, medium=medium)
    layout.font = weighted(rng, [("DejaVuMono", 55), ("DejaVu", 30), ("DejaVuCondensed", 15)])
    layout.pages = [[Band([(geo.left, b)], gap=0)]]
    check_bounds(layout)
    doc.feature("till receipt %dpt wide, font %s%s" % (width, layout.font, ", star amounts" if star else ""))
    return layout


def pay_lines(doc, b, w, amount):
    rng, L, t = doc.rng, doc.L, doc.t
    if "cash" in doc.flags:
        if chance(rng, 0.6):
            given = Decimal((int(t.total / 10) + 1) * 10)  # the next note up
        else:
            given = t.total + Decimal(rng.choice(["0", "0.50", "1.50", "5", "20"]))
        b.add((0, rng.choice(L["cash"])), (w, amount(given, "item"), "r"))
        b.add((0, rng.choice(L["change"])), (w, amount(given - t.total, "item"), "r"))
        doc.feature("cash and change")
    else:
        card = fill(rng.choice(L["card"]), last4="%04d" % rng.randrange(10000))
        b.add((0, card), (w, amount(t.total, "item"), "r"))


def tax_included(doc, b, w, amount, codes):
    """The tax the prices include: one line per rate, or the till's table."""
    rng = doc.rng
    if codes and chance(rng, 0.6):
        heads = {"en": ["VAT", "Net", "Tax", "Gross"], "de": ["MwSt", "Netto", "Steuer", "Brutto"],
                 "tr": ["KDV", "Matrah", "KDV", "Toplam"]}[doc.lang]
        b.add((0, heads[0]), (w - 100, heads[1], "r"), (w - 50, heads[2], "r"), (w, heads[3], "r"))
        for tax in doc.t.taxes:
            b.add((0, "%s %s" % (codes[tax.rate], doc.rate(tax.rate))), (w - 100, doc.amt(tax.base, "item"), "r"),
                  (w - 50, doc.amt(tax.tax, "item"), "r"), (w, doc.amt(tax.base + tax.tax, "item"), "r"))
        doc.feature("receipt tax table")
        return
    # A line per rate names its rate: a Turkish till's "TOPKDV" is the sum
    # of them all, never one rate's share.
    words = doc.L["incl_tax"]
    if len(doc.t.taxes) > 1:
        words = [w for w in words if "{rate}" in w] or words
    for tax in doc.t.taxes:
        label = fill(rng.choice(words), rate=doc.rate(tax.rate))
        b.add((0, label), (w, amount(tax.tax, "item"), "r"))
    doc.feature("tax included lines")



def card_slip(doc, b, w, rng):
    """The card terminal's slip printed onto the till's strip: the merchant,
    the terminal, the slip's own trace number (not the receipt's) and the
    amount charged with the currency's code."""
    v, lang = doc.vendor, doc.lang
    b.add((0, "-" * int(w / 5)))
    centred(b, {"en": rng.choice(["CUSTOMER COPY", "CARDHOLDER COPY"]), "de": rng.choice(["Kundenbeleg", "KUNDENBELEG"]),
                "tr": "MÜŞTERİ NÜSHASI"}[lang], w, doc.geo.base)
    name = rng.choice([v.name, v.short])
    merchant = {"en": ["{n}", "Merchant: {n}"], "de": ["{n}", "Händler: {n}"], "tr": ["İŞYERİ: {n}", "{n}"]}[lang]
    centred(b, fill(rng.choice(merchant), n=name), w, doc.geo.base)
    terminal = "%08d" % rng.randrange(10 ** 8)
    trace = "%06d" % rng.randrange(10 ** 6)
    b.add((0, {"en": "TID", "de": "Terminal-ID", "tr": "TERMİNAL NO"}[lang] + ": " + terminal))
    b.add((0, {"en": rng.choice(["Auth code", "AUTH"]), "de": rng.choice(["Trace-Nr.", "Beleg-Nr."]),
               "tr": rng.choice(["ONAY KODU", "PROVİZYON"])}[lang] + ": " + trace))
    code = {"TRY": "TL"}.get(doc.cur, doc.cur)
    shown = doc.money.amount(doc.t.total, False)
    word = {"en": "AMOUNT", "de": rng.choice(["Betrag", "BETRAG"]), "tr": "TUTAR"}[lang]
    b.add((0, word), (w, (shown + " " + code) if lang == "tr" else (code + " " + shown), "r"))
    doc.feature("card slip (merchant %s)" % ("short name" if name == v.short else "name"))


def till_footer(doc, b, w, rng):
    """Where a till names its shop again below the receipt: its thanks, its
    web address; and the receipt's number again under the barcode."""
    v, lang = doc.vendor, doc.lang
    if lang != "tr" and rng.random() < 0.35:
        thanks = {"en": ["Thank you for shopping at {n}", "Thanks for shopping at {n}!"],
                  "de": ["Danke für Ihren Einkauf bei {n}", "Vielen Dank für Ihren Einkauf bei {n}!"]}[lang]
        centred(b, fill(rng.choice(thanks), n=rng.choice([v.name, v.short])), w, doc.geo.base)
        doc.feature("thanks with the shop's name")
    if rng.random() < 0.35:
        centred(b, v.web, w, doc.geo.base)
        doc.feature("web address below")
    if doc.number and rng.random() < 0.3:
        b.gap(4)
        centred(b, doc.number, w, doc.geo.base)
        doc.feature("number under the barcode")
