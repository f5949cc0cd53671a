"""What trades, web shops and their billing software print beside an
invoice's own values:

- a craftsman's or builder's final invoice that lists the interim invoices
  already charged ("Abschlagsrechnungen", "amounts previously invoiced"),
  each with its number, date, net, tax and gross, and deducts them below
  the total; a German one also states the labour it contains with that
  labour's VAT ("Lohnanteil gem. § 35a EStG"), which a household may
  deduct from its income tax;
- a web shop's invoice paid at checkout, partly by a gift card and the
  rest by a card named by its last digits, sometimes with part of it since
  refunded to the card, so the balance is nil and the card's sums are not
  the invoice's;
- a credit note that quotes the credited invoice in a table of its own:
  number, date, net, tax and total.

Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import datetime
import random
import re
from decimal import Decimal

from fmt import canonical, q2
from model import chance, doc_number, fill

D = Decimal
AMOUNTS = ("subtotal", "tax_amount", "total_amount")

WORDS = {
    "en": {"prior_title": ["Amounts previously invoiced", "Interim invoices", "Previous applications for payment"],
           "prior_heads": [["Invoice", "Date", "Net", "VAT", "Gross"], ["Ref", "Dated", "Net", "VAT", "Total"]],
           "prior_sum": ["Total previously invoiced", "Total interim invoices"],
           "prior": ["Less amounts previously invoiced", "Less interim invoices (see above)",
                     "Less previous applications"],
           "prior_net": ["Less interim invoices, net", "Less previously invoiced net"],
           "prior_tax": ["Less VAT on interim invoices", "Less VAT previously invoiced"],
           "due": ["Balance now due", "Amount now due", "Final balance payable"],
           "labour": ["Labour included (Sec. 35a EStG): {gross}, of which VAT {tax}"],
           "gift": ["Gift card ending {last}", "Gift card ({code})", "Gift voucher {code}"],
           "card": ["Paid with {brand} ending {last}", "{brand} **** {last}", "Card payment ({brand} ...{last})"],
           "refund": ["Refunded to {brand} ending {last} on {date}", "Refund {date}", "Amount refunded ({date})"],
           "net_paid": ["Net amount paid", "Total paid after refund", "Net charged"],
           "settled": ["Balance due", "Amount due", "Outstanding"],
           "code": ["Discount (code {code})", "Promo code {code}", "Discount code {code}"],
           "orig_title": ["This credit note relates to:", "Credited invoice", "Original invoice"],
           "orig_heads": [["Invoice No.", "Invoice date", "Net", "VAT", "Total"],
                          ["Original invoice", "Date", "Net amount", "VAT", "Invoice total"]]},
    "de": {"prior_title": ["Aufstellung der Abschlagsrechnungen", "Bereits berechnete Abschläge",
                           "Erhaltene Abschlagszahlungen"],
           "prior_heads": [["Abschlagsrechnung", "Datum", "Netto", "MwSt.", "Brutto"],
                           ["Rechnung Nr.", "vom", "Netto", "USt.", "Gesamt"]],
           "prior_sum": ["Summe Abschlagsrechnungen", "Summe Abschläge"],
           "prior": ["abzgl. Abschlagsrechnungen", "abzüglich geleisteter Abschlagszahlungen",
                     "abzgl. erhaltene Abschläge (s. Aufstellung)"],
           "prior_net": ["abzgl. Abschlagsrechnungen netto", "abzgl. Abschläge netto"],
           "prior_tax": ["abzgl. MwSt. der Abschläge", "abzgl. darin enthaltene USt."],
           "due": ["Restbetrag", "Verbleibender Zahlbetrag", "Noch zu zahlen"],
           "labour": ["Lohnanteil (§ 35a EStG): {gross}, darin enthaltene MwSt. {tax}",
                      "Im Rechnungsbetrag enthaltene Arbeitskosten gem. § 35a EStG: {net} netto zzgl. {tax} "
                      "MwSt. = {gross}",
                      "Arbeits- und Fahrtkosten (§ 35a EStG) {gross} inkl. {tax} MwSt."],
           "gift": ["Geschenkgutschein {code}", "Gutschein ****{last}", "Geschenkkarte endet auf {last}"],
           "card": ["Bezahlt mit {brand} ****{last}", "{brand} endet auf {last}", "Kartenzahlung {brand} ...{last}"],
           "refund": ["Erstattung am {date} auf {brand} ****{last}", "Rückerstattung {date}", "Erstattet am {date}"],
           "net_paid": ["Bezahlt nach Erstattung", "Gezahlter Betrag netto", "Verbleibende Zahlung"],
           "settled": ["Offener Betrag", "Noch zu zahlen", "Restbetrag"],
           "code": ["Rabattcode {code}", "Gutscheincode {code}", "Aktionscode {code}"],
           "orig_title": ["Diese Gutschrift bezieht sich auf:", "Korrektur zu Rechnung", "Ursprüngliche Rechnung"],
           "orig_heads": [["Rechnungsnr.", "Rechnungsdatum", "Netto", "USt.", "Brutto"],
                          ["Rechnung", "vom", "Nettobetrag", "MwSt.", "Rechnungsbetrag"]]},
    "tr": {"orig_title": ["İade edilen fatura:", "İlgili fatura"],
           "orig_heads": [["Fatura No", "Fatura Tarihi", "Matrah", "KDV", "Toplam"]]},
}

BRANDS = ["Visa", "Mastercard", "Amex", "Maestro"]


def own(doc):
    if not hasattr(doc, "trade"):
        doc.trade = random.Random(doc.seed * 8123 + 131)
    return doc.trade


def plan(doc):
    """Settles the class once every other class of the document is."""
    rng = own(doc)
    draw = rng.random()
    doc.trade_class = None
    if doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced or \
            getattr(doc, "overleaf_class", None) or getattr(doc, "staple_class", None) or \
            getattr(doc, "ledger_class", None):
        return
    t = doc.t
    plain = not (t.paid or t.withheld or t.rounding or t.gross_pricing) and t.total > 0
    if doc.kind == "invoice" and doc.lang in ("de", "en") and plain and len(t.taxes) == 1 and draw < 0.12:
        final(doc, rng)
    elif doc.kind in ("invoice", "order_confirmation") and doc.lang in ("de", "en") and plain and \
            0.12 <= draw < 0.24:
        shop(doc, rng)
    elif doc.kind == "credit_note" and doc.orig and draw < 0.6 and len(doc.t.taxes) <= 1:
        credited(doc, rng)


def known(doc, what, *values):
    for value in values:
        if value:
            doc.extra_known += [(f, canonical(value), what) for f in AMOUNTS]


# --- a final invoice that deducts the interim invoices ---------------------------------------

def final(doc, rng):
    t = doc.t
    rate = t.taxes[0].rate
    n = rng.randrange(2, 5)
    share = D(str(round(rng.uniform(0.3, 0.85), 2)))
    left = q2(t.net * share)
    prior, when = [], doc.issue - datetime.timedelta(days=rng.randrange(40, 200))
    numbers = sibling_numbers(rng, doc, when, n)
    for k in range(n):
        net = q2(left / (n - k) * D(str(round(rng.uniform(0.7, 1.3), 2)))) if k < n - 1 else left
        if chance(rng, 0.5) and net > 100:
            net = D(int(net / 100) * 100)  # interim claims are often round sums
        net = min(net, left)
        left -= net
        tax = q2(net * rate / 100)
        number = numbers[k]
        if number == doc.number or not net:
            continue
        prior.append({"number": number, "date": when, "net": net, "tax": tax, "gross": net + tax})
        when += datetime.timedelta(days=rng.randrange(14, 45))
        if when >= doc.issue:
            break
    if not prior:
        return
    nets, taxes = sum(p["net"] for p in prior), sum(p["tax"] for p in prior)
    doc.prior = {"rows": prior, "net": nets, "tax": taxes, "gross": nets + taxes,
                 "split": bool(taxes) and chance(rng, 0.35), "above": chance(rng, 0.3)}
    t.paid = nets + taxes
    at = [r for r, _ in doc.summary].index("total") + 1
    rows = [("settle_prior_net", -nets), ("settle_prior_tax", -taxes)] if doc.prior["split"] else \
        [("settle_prior", -t.paid)]
    doc.summary[at:at] = rows + [("settle_due", t.to_pay)]
    for p in prior:
        doc.extra_known.append(("document_number", p["number"], "an interim invoice's number"))
        doc.extra_known += [(f, p["date"].isoformat(), "an interim invoice's date") for f in ("issue_date", "due_date")]
        known(doc, "an interim invoice's amount", p["net"], p["tax"], p["gross"])
    known(doc, "the interim invoices' sums", nets, taxes, nets + taxes)
    known(doc, "the balance after the interim invoices", t.to_pay, t.net - nets, t.tax - taxes)
    if doc.loc.country == "DE" and chance(rng, 0.7):
        net = q2(t.net * D(str(round(rng.uniform(0.25, 0.75), 2))))
        doc.labour = {"net": net, "tax": q2(net * rate / 100)}
        known(doc, "the labour share", net, doc.labour["tax"], net + doc.labour["tax"])
        doc.feature("labour share with its VAT stated")
    doc.trade_class = "final"
    doc.feature("%d interim invoices listed and deducted%s" % (len(prior), " net and tax" if doc.prior["split"] else ""))


def sibling_numbers(rng, doc, when, n):
    """Earlier numbers of the vendor's own series, oldest first: the
    document's with smaller counts, as its software numbered the interim
    invoices."""
    runs = list(re.finditer(r"\d+", doc.number or ""))
    if not runs or int(runs[-1].group()) < 2 * n + 10:
        return [doc_number(rng, doc.loc, "invoice", when.year, doc.vendor) for _ in range(n)]
    last = runs[-1]
    top = int(last.group())
    backs = sorted(rng.sample(range(1, min(top, 400)), n), reverse=True)
    return [doc.number[:last.start()] + str(top - b).zfill(len(last.group())) + doc.number[last.end():] for b in backs]


def prior_bands(doc, geo):
    from papers import table, text_band
    rng, W, p = doc.trade, WORDS[doc.lang], doc.prior
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    bands = [text_band(doc, geo, [rng.choice(W["prior_title"])], gap=4, bold=True)]
    rows = [[r["number"], doc.date(r["date"]), amt(r["net"]), amt(r["tax"]), amt(r["gross"])] for r in p["rows"]]
    rows.append([rng.choice(W["prior_sum"]), "", amt(p["net"]), amt(p["tax"]), amt(p["gross"])])
    bands.extend(table(doc, geo, rng.choice(W["prior_heads"]), rows, {2, 3, 4}))
    bands[-1].gap = 10
    return bands


def labour_band(doc, geo):
    from papers import text_band
    a = doc.labour
    words = doc.trade.choice(WORDS[doc.lang]["labour"])
    return text_band(doc, geo, [fill(words, net=doc.amt(a["net"], "text"), tax=doc.amt(a["tax"], "text"),
                                     gross=doc.amt(a["net"] + a["tax"], "text"))])


# --- a web shop's invoice paid at checkout -----------------------------------------------------

def shop(doc, rng):
    t = doc.t
    last, brand = "%04d" % rng.randrange(10000), rng.choice(BRANDS)
    gift = D(0)
    if chance(rng, 0.6):
        gift = min(D(rng.choice(["10", "15", "20", "25", "50", "100"])), q2(t.total * D("0.8")))
    card = t.total - gift
    refund = D(0)
    if chance(rng, 0.35) and card > 1:
        refund = q2(card * D(str(round(rng.uniform(0.1, 0.6), 2))))
    code = "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(rng.randrange(4, 7))) + \
        str(rng.choice([5, 10, 15, 20, 25]))
    doc.shop = {"last": last, "brand": brand, "gift_last": "%04d" % rng.randrange(10000),
                "gift_code": "".join(rng.choice("ABCDEFGHJKLMNPQRSTUVWXYZ23456789") for _ in range(10)),
                "code": code, "refund_on": doc.issue + datetime.timedelta(days=rng.randrange(1, 20))}
    t.paid = t.total
    at = [r for r, _ in doc.summary].index("total") + 1
    rows = ([("settle_gift", -gift)] if gift else []) + [("settle_card", -card)]
    if refund:
        rows += [("settle_refund", -refund), ("settle_net_paid", card - refund)]
    elif chance(rng, 0.6):
        rows.append(("settle_settled", D(0)))
    doc.summary[at:at] = rows
    if t.discount:
        doc.discount_words = fill(rng.choice(WORDS[doc.lang]["code"]), code=code)
    known(doc, "what the gift card paid", gift)
    known(doc, "what the card paid", card)
    known(doc, "the refund", refund, card - refund if refund else 0)
    if refund:
        doc.extra_known += [(f, doc.shop["refund_on"].isoformat(), "the refund's date")
                            for f in ("issue_date", "due_date")]
    doc.trade_class = "shop"
    doc.feature("paid at checkout by %scard%s" % ("gift card and " if gift else "", ", part refunded" if refund else ""))


# --- a credit note quoting the credited invoice in a table ---------------------------------------

def credited(doc, rng):
    t = doc.t
    net = abs(t.net) * (1 if chance(rng, 0.3) else D(str(round(rng.uniform(1.2, 4), 2))))
    net = q2(net)
    rate = t.taxes[0].rate if t.taxes else D(0)
    tax = q2(net * rate / 100)
    doc.credited = {"net": net, "tax": tax, "total": net + tax, "above": chance(rng, 0.7)}
    known(doc, "the credited invoice's amounts", net, tax, net + tax)
    doc.trade_class = "credited"
    doc.feature("credit note quotes the credited invoice's net, tax and total in a table")


def credited_bands(doc, geo):
    from papers import table, text_band
    rng, W, c = doc.trade, WORDS[doc.lang], doc.credited
    # The credited invoice's own amounts, printed as it printed them: without the credit's sign.
    amt = lambda v: doc.money.amount(v, doc.money.display == "all")  # noqa: E731
    number, when = doc.orig
    bands = [text_band(doc, geo, [rng.choice(W["orig_title"])], gap=4, bold=True)]
    bands.extend(table(doc, geo, rng.choice(W["orig_heads"]),
                       [[number, doc.date(when), amt(c["net"]), amt(c["tax"]), amt(c["total"])]], {2, 3, 4}))
    bands[-1].gap = 12
    return bands


# --- where the classes print ------------------------------------------------------------------

def summary_label(doc, role):
    rng, W = doc.trade, WORDS[doc.lang]
    key = role[len("settle_"):]
    if key in ("card", "refund"):
        s = doc.shop
        return fill(rng.choice(W[key]), brand=s["brand"], last=s["last"], date=doc.date(s["refund_on"]))
    if key == "gift":
        s = doc.shop
        return fill(rng.choice(W["gift"]), last=s["gift_last"], code=s["gift_code"])
    return rng.choice(W[key])


def before_items(doc, geo):
    if doc.trade_class == "credited" and doc.credited["above"]:
        return credited_bands(doc, geo)
    return []


def before_summary(doc, geo):
    if doc.trade_class == "final" and doc.prior["above"]:
        return prior_bands(doc, geo)
    return []


def after_summary(doc, geo):
    bands = []
    if doc.trade_class == "final":
        if not doc.prior["above"]:
            bands.extend(prior_bands(doc, geo))
        if getattr(doc, "labour", None):
            bands.append(labour_band(doc, geo))
    if doc.trade_class == "credited" and not doc.credited["above"]:
        bands.extend(credited_bands(doc, geo))
    return bands
