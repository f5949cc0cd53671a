"""Papers suppliers print that restate the document's own values, or
another paper's, somewhere a reader may take them for its own:

- a following page that repeats the header grid under "continued"
  ("Fortsetzung", "devam") and carries the items' sum over ("Übertrag",
  "Carried forward", "Nakli Yekün");
- a payment reminder that lists several open invoices with their numbers,
  dates and totals, and adds interest for the days overdue beside a fee;
- a final invoice that deducts an advance invoice already paid, with its
  number, date, net and tax, so the amount due is less than the total.

Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import datetime
import random
from decimal import Decimal

from fmt import canonical, q2
from model import chance, fill

D = Decimal

WORDS = {
    "en": {"continued": ["{title} (continued)", "{title} - continued", "Continuation of {title}"],
           "carried": ["Carried forward", "Subtotal carried forward"],
           "brought": ["Brought forward", "Carried forward from page 1", "B/F"],
           "advance": ["Less advance invoice {ref} of {date}", "Less deposit paid (invoice {ref}, {date})",
                       "Deposit received {date}, ref. {ref}"],
           "advance_net": ["Less deposit invoice {ref} of {date}, net", "Less advance payment {ref} net"],
           "advance_tax": ["Less VAT on deposit", "VAT on advance payment"],
           "due": ["Balance due", "Amount due", "Remaining balance"],
           "interest_heads": ["Days overdue", "Interest"],
           "interest": ["Interest at {rate}% p.a.", "Statutory interest ({rate}% p.a.)", "Late payment interest"],
           "interest_note": ["Interest is charged at {rate}% a year on each invoice from its due date."]},
    "de": {"continued": ["{title} - Fortsetzung", "Fortsetzung {title}", "{title} (Fortsetzung)"],
           "carried": ["Übertrag", "Zwischensumme Übertrag"],
           "brought": ["Übertrag", "Übertrag von Seite 1", "Vortrag"],
           "advance": ["abzgl. Anzahlungsrechnung {ref} vom {date}", "abzgl. geleistete Anzahlung ({ref} vom {date})",
                       "Anzahlung vom {date} (Rechnung {ref})"],
           "advance_net": ["abzgl. Anzahlung {ref} vom {date} netto", "abzgl. Abschlagsrechnung {ref} netto"],
           "advance_tax": ["abzgl. MwSt. auf Anzahlung", "darin enthaltene USt. der Anzahlung"],
           "due": ["Zahlbetrag", "Restbetrag", "Noch zu zahlen"],
           "interest_heads": ["Tage", "Zinsen"],
           "interest": ["Verzugszinsen {rate} % p.a.", "Verzugszinsen", "Zinsen ({rate} % p.a.)"],
           "interest_note": ["Verzugszinsen in Höhe von {rate} % p.a. ab Fälligkeit gemäß § 288 BGB."]},
    "tr": {"continued": ["{title} (devam)", "{title} - devamı"],
           "carried": ["Nakli Yekün", "Devreden"],
           "brought": ["Nakli Yekün", "Önceki sayfadan devreden"],
           "advance": ["Düşülen Avans ({ref}, {date})", "Alınan Avans {ref} - {date}", "Mahsup Edilen Avans {ref}"],
           "advance_net": ["Avans Faturası {ref} ({date}) Matrah", "Düşülen Avans Matrahı"],
           "advance_tax": ["Avans KDV", "Düşülen Avans KDV"],
           "due": ["Ödenecek Tutar", "Kalan Tutar"],
           "interest_heads": ["Gecikme Günü", "Faiz"],
           "interest": ["Gecikme faizi (yıllık %{rate})", "Vade farkı"],
           "interest_note": ["Vadesi geçen faturalara yıllık %{rate} gecikme faizi uygulanır."]},
}


def own(doc):
    """The stream of these classes and its first draw, made once per document."""
    if not hasattr(doc, "overleaf"):
        doc.overleaf = random.Random(doc.seed * 6271 + 113)
        doc.overleaf_draw = doc.overleaf.random()
    return doc.overleaf


# --- a reminder of several invoices, with interest --------------------------------------

def reminder(doc, p, scale):
    """Replaces a reminder's open invoices by several with interest for
    the days each is overdue; True when it did."""
    from papers import restated_invoice
    rng = own(doc)
    if doc.overleaf_draw >= 0.5:
        return False
    rate = D(rng.choice({"de": ["9.12", "8.62", "5"], "tr": ["24", "36"]}.get(doc.lang, ["8", "8.5", "10"])))
    invoices = []
    for _ in range(rng.randrange(2, 5)):
        inv = restated_invoice(rng, doc, rng.randrange(30, 120), scale)
        inv["late"] = max(1, (doc.issue - inv["due"]).days)
        inv["interest"] = q2(inv["amount"] * rate / 100 * inv["late"] / 365)
        invoices.append(inv)
    p["open"] = invoices
    p["rate"] = rate
    p["interest"] = sum(i["interest"] for i in invoices)
    p["fee"] = q2(D(rng.choice(["5", "10", "15", "40"]))) if chance(rng, 0.6) else D(0)
    p["claim"] = sum(i["amount"] for i in invoices) + p["interest"] + p["fee"]
    for inv in invoices:
        doc.extra_known.extend((f, canonical(inv["interest"]), "an invoice's interest")
                               for f in ("subtotal", "tax_amount", "total_amount"))
        doc.extra_known.extend((f, canonical(inv["amount"] + inv["interest"]), "an invoice with its interest")
                               for f in ("subtotal", "tax_amount", "total_amount"))
    doc.extra_known.extend((f, canonical(p["interest"]), "the interest")
                           for f in ("subtotal", "tax_amount", "total_amount"))
    doc.extra_known.extend((f, canonical(p["claim"] - p["fee"]), "the invoices with interest")
                           for f in ("subtotal", "tax_amount", "total_amount"))
    doc.features.append("reminder of %d invoices with interest at %s%%" % (len(invoices), rate))
    doc.overleaf_class = "reminder_interest"
    return True


def reminder_bands(doc, geo):
    """The open invoices with days overdue and interest, then fee, interest and claim."""
    from papers import WORDS as PAPER_WORDS, sum_band, table, text_band
    rng, W, P, p = doc.overleaf, WORDS[doc.lang], PAPER_WORDS[doc.lang], doc.paper
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    rate = str(p["rate"]).replace(".", doc.money.decimal)
    bands = [text_band(doc, geo, [rng.choice(P["reminder_many"])])]
    heads = P["reminder_heads"] + W["interest_heads"]
    rows = [[i["number"], doc.date(i["date"]), doc.date(i["due"]), amt(i["amount"]), str(i["late"]), amt(i["interest"])]
            for i in p["open"]]
    bands.extend(table(doc, geo, heads, rows, {3, 4, 5}))
    bands[-1].gap = 10
    pairs = [(fill(rng.choice(W["interest"]), rate=rate), amt(p["interest"]), False)]
    if p["fee"]:
        pairs.append((rng.choice(P["fee"]), amt(p["fee"]), False))
    pairs.append((rng.choice(P["claim"]), doc.amt(p["claim"], "total"), True))
    bands.append(sum_band(doc, geo, pairs))
    lines = [fill(rng.choice(W["interest_note"]), rate=rate)] if chance(rng, 0.5) else []
    lines.append(fill(rng.choice(P["deadline"]), claim=doc.amt(p["claim"], "text"), deadline=doc.date(p["deadline"])))
    bands.append(text_band(doc, geo, lines, gap=10))
    return bands


# --- the plan of an invoice's classes ---------------------------------------------------

def plan(doc):
    """Settles the invoice classes once the document's own values are."""
    rng = own(doc)
    doc.overleaf_class = getattr(doc, "overleaf_class", None)
    if doc.overleaf_class or doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced:
        return
    t, draw = doc.t, doc.overleaf_draw
    if doc.kind == "invoice" and draw < 0.08 and not (t.paid or t.withheld or t.rounding or t.gross_pricing) and \
            len(t.taxes) <= 1 and t.total > 0 and doc.staple_class is None:
        advance(doc, rng)
    elif doc.kind in ("invoice", "credit_note", "order_confirmation", "proforma") and 0.08 <= draw < 0.2 and \
            len(doc.items) >= 3 and doc.fmt != "eml":
        doc.overleaf_class = "continued"
        doc.feature("page 2 repeats the header grid under a continued title")


def advance(doc, rng):
    t = doc.t
    share = D(rng.choice(["0.2", "0.25", "0.3", "0.4", "0.5"]))
    rate = t.taxes[0].rate if t.taxes else D(0)
    net = q2(t.net * share)
    if chance(rng, 0.5):
        net = D(int(net / 100) * 100 or 100)
        if net >= t.net:
            net = q2(t.net * share)
    tax = q2(net * rate / 100)
    ref = rng.choice(["AR-%d-%03d", "AZ-%d-%04d", "ABS%d%03d", "AVN%d%06d"]) % (doc.issue.year, rng.randrange(1, 999))
    when = doc.issue - datetime.timedelta(days=rng.randrange(10, 90))
    doc.advance = {"ref": ref, "date": when, "net": net, "tax": tax, "split": bool(tax) and chance(rng, 0.5)}
    t.paid = net + tax
    # The summary goes on below the total: the advance deducted, then what is left to pay.
    at = [r for r, _ in doc.summary].index("total") + 1
    rows = [("advance_net", -net), ("advance_tax", -tax)] if doc.advance["split"] else [("advance", -t.paid)]
    doc.summary[at:at] = rows + [("advance_due", t.to_pay)]
    doc.extra_known += [("document_number", ref, "the advance invoice's number")]
    doc.extra_known += [(f, when.isoformat(), "the advance invoice's date") for f in ("issue_date", "due_date")]
    for what, value in (("advance's net", net), ("advance's tax", tax), ("advance with its tax", t.paid),
                        ("amount due after the advance", t.to_pay), ("net after the advance", t.net - net),
                        ("tax after the advance", t.tax - tax)):
        if value:
            doc.extra_known += [(f, canonical(value), what) for f in ("subtotal", "tax_amount", "total_amount")]
    doc.overleaf_class = "advance"
    doc.feature("advance invoice deducted%s" % (" with its tax" if doc.advance["split"] else ""))


def advance_label(doc, role):
    W, a = WORDS[doc.lang], doc.advance
    if role == "advance_due":
        return doc.overleaf.choice(W["due"])
    words = W["advance_tax" if role == "advance_tax" else "advance_net" if role == "advance_net" else "advance"]
    return fill(doc.overleaf.choice(words), ref=a["ref"], date=doc.date(a["date"]))


# --- a following page that repeats the header grid ---------------------------------------

def split_items(doc, bands):
    """A page break in the middle of the items, where the class asks for one."""
    from layout import Band
    if getattr(doc, "overleaf_class", None) != "continued" or doc.style.get("medium") != "pdf":
        return bands
    items = [k for k, b in enumerate(bands) if b.kind == "item"]
    if len(items) < 3:
        return bands
    doc.style["carry"] = True
    at = items[doc.overleaf.randrange(1, len(items) - 1)]
    return bands[:at] + [Band([], gap=0, kind="break", amount=D(0))] + bands[at:]


def carried_words(doc, last):
    return doc.overleaf.choice(WORDS[doc.lang]["carried" if last else "brought"])


def grid_head(doc, geo, running):
    """The head of the following page: who, the title under "continued",
    the header grid again with the page, and the sum brought over."""
    from layout import Band, Block, header_block, letterhead
    rng, L = doc.overleaf, doc.L
    saved, doc.rng = doc.rng, rng
    try:
        title = fill(doc.style["title"], number=doc.number, date=doc.date(doc.issue))
        head = Block().add(letterhead(doc).name, size=doc.geo.base + 1, bold=True)
        head.add(fill(rng.choice(WORDS[doc.lang]["continued"]), title=title), size=doc.geo.base + 3, bold=True)
        head.gap(4)
        pairs = []
        if doc.number:
            pairs.append((rng.choice(L["number"][doc.kind]), doc.number))
        pairs.append((rng.choice(L["date"][doc.kind]) or L["date"]["invoice"][0], doc.date(doc.issue)))
        pairs += doc.refs[:rng.randrange(0, 3)]
        page = fill(rng.choice(L["page"]), n="2", m="2")
        label, _, value = page.partition(" ")
        pairs.append((label, value))
        grid = header_block(doc, pairs, "grid", geo.width)
        for row in grid.rows:
            head.rows.append(row)
        doc.extra_known += [(f, canonical(running), "the items' sum carried over")
                            for f in ("subtotal", "tax_amount", "total_amount")]
    finally:
        doc.rng = saved
    return Band([(geo.left, head)], gap=12)
