"""What suppliers print beside a document's own values that restates
another paper's or another currency's:

- a delivery note stapled behind the invoice as its last page, with its
  own number, date and the goods without prices;
- a credit note that quotes the credited invoice's total beside its
  number and date;
- the summary again in a second currency: an invoice in a foreign
  currency with its totals in the local one at the day's rate, or one in
  the local currency with the totals in euros for information.

None of these values is the document's own. Every draw here comes from a
stream of its own, so that a seed without these classes gives the
document it gave before.
"""

import datetime
import random

from decimal import Decimal

from fmt import canonical, q2
from model import chance, fill
from papers import WORDS as PAPER_WORDS

WORDS = {
    "en": {"orig_total": ["Original Invoice Amount", "Invoice Total", "Amount of Invoice"],
           "delivery_ref": ["Our invoice", "Invoice No", "Belongs to invoice"],
           "order": ["Your order", "Order No"],
           "second": ["Totals in {c} (rate {r})", "For information: amounts in {c} at {r}", "Equivalent in {c}, rate {r}"],
           "net": "Net", "tax": "VAT", "total": "Total"},
    "de": {"orig_total": ["Rechnungsbetrag", "Betrag der Rechnung", "Ursprünglicher Betrag"],
           "delivery_ref": ["Zu Rechnung", "Rechnungs-Nr.", "Bezug"],
           "order": ["Ihre Bestellung", "Bestell-Nr."],
           "second": ["Beträge in {c} (Kurs {r})", "Zur Information in {c}, Kurs {r}", "Gegenwert in {c}, Kurs {r}"],
           "net": "Netto", "tax": "MwSt.", "total": "Gesamt"},
    "tr": {"orig_total": ["Fatura Tutarı", "İlgili Fatura Tutarı"],
           "delivery_ref": ["Fatura No", "İlgili Fatura"],
           "order": ["Sipariş No"],
           "second": ["{c} karşılığı (Kur: {r})", "Bilgi amaçlı {c} tutarları (Kur {r})"],
           "net": "Mal Hizmet Toplamı", "tax": "Hesaplanan KDV", "total": "Genel Toplam"},
}

# A local invoice's totals for information in another currency: what a unit of the local one fetches.
INFO = {"TRY": ("EUR", 1 / 35.0), "CHF": ("EUR", 1.05), "GBP": ("EUR", 1.17)}


def own_rng(doc):
    return random.Random(doc.seed * 7927 + 71)


def plan(doc):
    """Settles the class once the document's own values are."""
    own = doc.staple = own_rng(doc)
    draw = own.random()
    doc.staple_class = cls = None
    if doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced:
        return
    if doc.kind == "invoice" and doc.fmt in ("pdf", "scan") and len(doc.items) <= 10 and draw < 0.1:
        cls = "delivery_page"
    elif doc.kind == "credit_note" and doc.orig and draw < 0.5:
        cls = "orig_total"
    elif doc.kind in ("invoice", "proforma", "order_confirmation") and doc.money.display != "none" and \
            (draw < 0.5 if getattr(doc, "fx", None) else draw < 0.12):
        cls = "second_currency"
    if cls == "delivery_page":
        issue = doc.issue - datetime.timedelta(days=own.randrange(0, 8))
        number = own.choice(["LS-%06d", "DN-%05d", "%07d", "D%07d", "İRS%09d" if doc.lang == "tr" else "L%06d"]) % \
            own.randrange(1, 99999)
        doc.delivery = {"number": number, "date": issue,
                        "order": own.choice(["PO-%04d", "45%08d", "ORD-%05d"]) % own.randrange(1, 99999)
                        if chance(own, 0.5) else None}
        doc.extra_known += [("document_number", number, "stapled delivery note's number"),
                            ("issue_date", issue.isoformat(), "stapled delivery note's date"),
                            ("due_date", issue.isoformat(), "stapled delivery note's date")]
        if doc.delivery["order"]:
            doc.extra_known.append(("document_number", doc.delivery["order"], "stapled delivery note's order"))
        doc.feature("delivery note stapled as the last page")
    elif cls == "orig_total" and doc.kind == "credit_note" and doc.orig:
        # The credited invoice cost more than what is credited of it, mostly.
        whole = q2(doc.t.total * (1 if chance(own, 0.3) else Decimal(str(round(own.uniform(1.2, 4), 2)))))
        doc.orig_total = whole
        doc.extra_known += [(f, canonical(whole), "credited invoice's total")
                            for f in ("subtotal", "tax_amount", "total_amount")]
        doc.feature("credit note quotes the credited invoice's total")
    elif cls == "second_currency":
        fx = getattr(doc, "fx", None)
        if fx:
            other, rate = doc.loc.currency, fx
        elif doc.cur in INFO and doc.cur == doc.loc.currency:
            other, base = INFO[doc.cur]
            rate = Decimal(str(round(base * own.uniform(0.95, 1.05), 4)))
        else:
            return
        t = doc.t
        net, tax = q2(t.net * rate), q2(t.tax * rate)
        # Converted row by row, as the software prints them: they add up in the second currency too.
        doc.second = {"cur": other, "rate": rate, "net": net, "tax": tax,
                      "total": net + tax + q2((t.total - t.net - t.tax) * rate)}
        for key in ("net", "tax", "total"):
            doc.extra_known += [(f, canonical(doc.second[key]), "the %s in the second currency" % key)
                                for f in ("subtotal", "tax_amount", "total_amount")]
        doc.feature("summary again in %s" % other)
    else:
        return
    doc.staple_class = cls


def orig_total_pair(doc):
    """The credited invoice's total beside its number and date, if printed."""
    if getattr(doc, "orig_total", None) is None:
        return None
    return doc.staple.choice(WORDS[doc.lang]["orig_total"]), doc.money.amount(doc.orig_total, doc.money.display != "none")


def second_band(doc, geo):
    """The summary's net, tax and total again in the second currency."""
    from layout import Band, Block
    s, own, W = doc.second, doc.staple, WORDS[doc.lang]
    number = lambda v: doc.money.number(v)  # noqa: E731
    rate = ("%.4f" % s["rate"]).replace(".", doc.money.decimal)
    b = Block()
    w, base = geo.width, doc.geo.base
    b.add((w - 260, fill(own.choice(W["second"]), c=s["cur"], r=rate)), size=base - 1, bold=True)
    for key in ("net", "tax", "total"):
        b.add((w - 260, W[key] + " (" + s["cur"] + ")"), (w, number(s[key]) + " " + s["cur"], "r"), size=base - 0.5)
    return Band([(geo.left, b)], gap=10)


def delivery_page(doc, geo):
    """The stapled delivery note: who, which paper, its own number and date,
    the invoice it belongs to, the goods and how many."""
    from layout import Band, Block, items_bands, labelled
    own, L, d = doc.staple, doc.L, doc.delivery
    saved, doc.rng = doc.rng, own  # the note draws from its own stream
    try:
        title = fill(own.choice([t for t in L["title"]["delivery_note"] if "{number}" not in t]), number=d["number"])
        head = Block().add(doc.vendor.name, size=doc.geo.base + 2, bold=True)
        head.add(doc.vendor.street + ", " + doc.vendor.town, size=doc.geo.base - 1)
        head.gap(6)
        head.add(title, size=16, bold=True)
        pairs = [(own.choice(L["number"]["delivery_note"]), d["number"]),
                 (own.choice(L["date"]["delivery_note"]), doc.date(d["date"]))]
        if chance(own, 0.7):
            pairs.append((own.choice(WORDS[doc.lang]["delivery_ref"]), doc.number))
        if d["order"]:
            pairs.append((own.choice(WORDS[doc.lang]["order"]), d["order"]))
        for label, value in pairs:
            head.add(labelled(doc, label, value), size=doc.geo.base)
        bands = [Band([(geo.left, head)], gap=14)] + items_bands(doc, geo, prices=False)
        W = PAPER_WORDS[doc.lang]
        n, kg = own.randrange(1, 12), "%.1f" % own.uniform(0.5, 300)
        tail = Block().add(fill(own.choice(W["parcels"]), n=n, kg=kg.replace(".", doc.money.decimal)), size=doc.geo.base)
        tail.add(own.choice(W["received"]), size=doc.geo.base)
        bands.append(Band([(geo.left, tail)], gap=10))
        bands[-2].gap = 12
    finally:
        doc.rng = saved
    return bands
