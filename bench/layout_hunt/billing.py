"""What an invoice prints about the deals around it, beside its own values:

- payment terms as a small table of tiers: the amount payable with an
  early-payment discount by an earlier date, then the full amount by the
  due date or within a number of days ("Bei Zahlung bis 12.03.2026 abzgl.
  2 % Skonto: 1.166,20 €", "Pay by ... less 2% early payment discount",
  "erken ödeme iskontosu"), so the first date and amount are not the
  invoice's own;
- a collective invoice ("Sammelrechnung", "Consolidated invoice", "toplu
  fatura") that lists the delivery notes it covers, each with its number,
  date and sum, above the one summary;
- a sentence that quotes the offer or the customer's order the invoice
  follows, with its number and date and sometimes its sum ("Gemäß unserem
  Angebot Nr. AN-2025-118 vom 03.02.2025", "As per your PO 4500123 dated
  ..."), in the text rather than in the header grid;
- item lines that each carry the day of the service or delivery, before
  the description or after it ("14.03.2025  Wartung Heizungsanlage",
  "Call-out charge - on 03/02/2025", "Lieferung vom 12.02.2025"), as
  tradesmen, couriers and consultants bill several days on one invoice;
- a utility's bill for a period ("Abrechnungszeitraum 12.01.2025 -
  11.01.2026") with the meter's readings on two days and the consumption
  ("45.210 kWh"), the monthly instalments already paid deducted below the
  total to leave a balance ("abzgl. geleistete Abschläge (11 x 85,00 €)",
  "Nachzahlung"), and the next instalment with its first date;
- a corrected invoice that names, before its items, the invoice of its own
  series it replaces, with its date and its other amount ("Diese Rechnung
  ersetzt unsere Rechnung Nr. … vom … über …").

Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import datetime
import random
from decimal import Decimal

from fmt import q2
from model import chance, doc_number, fill
from trade import known

D = Decimal

WORDS = {
    "en": {"replaces": ["This invoice replaces our invoice {q} dated {date} ({amount}), which is hereby cancelled.",
                        "Corrected invoice - supersedes invoice no. {q} of {date}. Please disregard the original.",
                        "Replacement for invoice {q} dated {date} for {amount}; the original is void."],
           "tiers": ["Payment terms:", "Terms of payment", "Early payment discount"],
           "early": ["Pay by {date} less {pct} early payment discount ({off})", "If paid by {date} ({pct} discount)",
                     "{pct} prompt payment discount if paid by {date}"],
           "late": ["Net amount due by {date}", "Otherwise payable in full by {date}", "Due without discount by {date}"],
           "days": ["Net {days} days", "Payable in full within {days} days", "Without discount within {days} days"],
           "deliveries": ["Consolidated invoice for the following deliveries:", "This invoice covers the delivery notes:",
                          "Deliveries invoiced:"],
           "delivery_heads": [["Delivery note", "Date", "Net"], ["Delivery", "Delivered", "Amount"],
                              ["Despatch note", "Despatch date", "Goods value"]],
           "delivery_sum": ["Total deliveries", "Goods total"],
           "delivery_taxed": [["Delivery note", "Date", "Net", "VAT", "Gross"], ["Delivery", "Dated", "Net", "Tax", "Total"]],
           "offer": ["As per our quotation {q} dated {date}, we invoice you as follows:",
                     "In accordance with our offer no. {q} of {date} ({amount} net) we charge:",
                     "Further to our quotation {q} dated {date}:"],
           "order": ["As per your PO {q} dated {date}:", "Your purchase order {q} of {date} ({amount}) - we invoice:",
                     "With reference to your order no. {q} dated {date} we charge as follows:"],
           "period": ["Billing period {start} - {end}", "Period: {start} to {end}"],
           "meter": ["Meter reading {start}: {old} kWh · {end}: {new} kWh · Consumption {used} kWh",
                     "Meter no. {meter}: previous reading {old} kWh ({start}), present reading {new} kWh ({end})"],
           "billed": ["Charges for the period", "Total for this bill"],
           "instalments": ["Less instalments paid ({n} x {each})", "Payments on account received ({n} x {each})"],
           "balance": ["Balance to pay", "Amount due from you"],
           "next": ["Your new monthly instalment from {date}: {amount}", "Next instalment of {amount} due on {date}"],
           "dated": ["{desc} - on {date}", "{desc} ({date})", "{date}  {desc}", "{desc}, delivered {date}"]},
    "de": {"replaces": ["Diese Rechnung ersetzt unsere Rechnung Nr. {q} vom {date} über {amount}, die hiermit storniert wird.",
                        "Rechnungskorrektur zu Rechnung {q} vom {date}: Die ursprüngliche Rechnung wird storniert.",
                        "Korrigierte Rechnung - ersetzt Rechnung Nr. {q} vom {date} ({amount})."],
           "tiers": ["Zahlungsbedingungen:", "Zahlungskonditionen", "Skonto"],
           "early": ["Bei Zahlung bis {date} abzgl. {pct} Skonto ({off})", "bis {date} mit {pct} Skonto",
                     "Zahlbar bis {date} abzüglich {pct} Skonto"],
           "late": ["bis {date} ohne Abzug", "Zahlbar bis {date} netto", "bis {date} rein netto"],
           "days": ["innerhalb {days} Tagen ohne Abzug", "{days} Tage netto", "Zahlbar innerhalb {days} Tagen netto"],
           "deliveries": ["Sammelrechnung über folgende Lieferungen:", "Diese Rechnung umfasst die Lieferscheine:",
                          "Berechnete Lieferungen:"],
           "delivery_heads": [["Lieferschein", "Lieferdatum", "Warenwert"], ["Lieferschein-Nr.", "vom", "Netto"],
                              ["LS-Nr.", "Datum", "Betrag"]],
           "delivery_sum": ["Summe Lieferungen", "Summe Warenwert"],
           "delivery_taxed": [["Lieferschein", "Datum", "Netto", "MwSt.", "Brutto"], ["LS-Nr.", "vom", "Netto", "USt.", "Gesamt"]],
           "offer": ["Gemäß unserem Angebot Nr. {q} vom {date} berechnen wir Ihnen:",
                     "Wir berechnen Ihnen gemäß Angebot {q} vom {date} über {amount} netto:",
                     "Bezug: unser Angebot {q} vom {date}"],
           "order": ["Gemäß Ihrer Bestellung Nr. {q} vom {date} berechnen wir:",
                     "Ihre Bestellung {q} vom {date} über {amount}:",
                     "Bezug: Ihr Auftrag {q} vom {date}"],
           "period": ["Abrechnungszeitraum {start} - {end}", "Zeitraum: {start} bis {end}"],
           "meter": ["Zählerstand {start}: {old} kWh · {end}: {new} kWh · Verbrauch {used} kWh",
                     "Zähler-Nr. {meter}: Anfangsstand {old} kWh ({start}), Endstand {new} kWh ({end})"],
           "billed": ["Rechnungsbetrag für den Zeitraum", "Summe Jahresabrechnung"],
           "instalments": ["abzgl. geleistete Abschläge ({n} x {each})", "abzüglich Abschlagszahlungen ({n} x {each})"],
           "balance": ["Nachzahlung", "Von Ihnen zu zahlen"],
           "next": ["Ihr neuer monatlicher Abschlag ab {date}: {amount}", "Nächster Abschlag am {date}: {amount}"],
           "dated": ["{desc} vom {date}", "{desc} am {date}", "{date}  {desc}", "{desc} (Lieferung {date})"]},
    "tr": {"replaces": ["{date} tarihli ve {q} numaralı faturamız iptal edilmiş olup yerine bu fatura düzenlenmiştir.",
                        "Bu fatura, {date} tarihli {q} no'lu faturanın ({amount}) yerine geçer."],
           "tiers": ["Ödeme koşulları:", "Ödeme Şartları"],
           "early": ["{date} tarihine kadar ödemede {pct} erken ödeme iskontosu ({off})",
                     "{date} tarihine kadar peşin ödemede {pct} iskonto"],
           "late": ["Son ödeme tarihi {date}", "Vade tarihi {date}, iskontosuz"],
           "days": ["Vade {days} gün", "{days} gün içinde iskontosuz"],
           "deliveries": ["Aşağıdaki irsaliyelere ait toplu fatura:", "Faturaya konu irsaliyeler:"],
           "delivery_heads": [["İrsaliye No", "İrsaliye Tarihi", "Tutar"], ["İrsaliye", "Tarih", "Mal Bedeli"]],
           "delivery_sum": ["İrsaliyeler Toplamı"],
           "delivery_taxed": [["İrsaliye No", "Tarih", "Matrah", "KDV", "Toplam"]],
           "offer": ["{date} tarihli ve {q} sayılı teklifimize istinaden:",
                     "{date} tarihli {q} numaralı teklifimiz ({amount}) uyarınca:"],
           "order": ["{date} tarihli {q} numaralı siparişinize istinaden:",
                     "{q} sayılı {date} tarihli siparişiniz ({amount}) uyarınca:"],
           "period": ["Fatura dönemi {start} - {end}", "Dönem: {start} - {end}"],
           "meter": ["İlk endeks {old} kWh ({start}), son endeks {new} kWh ({end}), tüketim {used} kWh"],
           "billed": ["Dönem tutarı", "Fatura tutarı"],
           "instalments": ["Ödenen taksitler ({n} x {each})"],
           "balance": ["Kalan borç", "Ödenecek tutar"],
           "next": ["Yeni aylık taksitiniz {date} tarihinden itibaren {amount}"],
           "dated": ["{desc} ({date})", "{desc} - {date} tarihli", "{date} {desc}"]},
}


def own(doc):
    if not hasattr(doc, "billing"):
        doc.billing = random.Random(doc.seed * 7919 + 157)
    return doc.billing


def plan(doc):
    """Settles the class once every other class of the document is."""
    rng = own(doc)
    draw = rng.random()
    doc.billing_class = None
    if doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced or \
            getattr(doc, "overleaf_class", None) or getattr(doc, "staple_class", None) or \
            getattr(doc, "ledger_class", None) or getattr(doc, "trade_class", None):
        return
    t = doc.t
    if doc.kind == "invoice" and draw < 0.18 and t.total > 0 and not (t.paid or t.withheld) and \
            doc.pay.get("terms") in ("field", "terms_due", "terms", "none"):
        tiers(doc, rng)
    elif doc.kind == "invoice" and 0.18 <= draw < 0.34 and len(doc.items) >= 2:
        deliveries(doc, rng)
    elif doc.kind in ("invoice", "order_confirmation", "proforma") and 0.34 <= draw < 0.5:
        offer(doc, rng)
    elif doc.kind == "invoice" and 0.5 <= draw < 0.62:
        dated(doc, rng)
    elif doc.kind == "invoice" and 0.7 <= draw < 0.8 and t.total > 100 and \
            not (t.paid or t.withheld or t.rounding or t.gross_pricing):
        utility(doc, rng)
    elif doc.kind == "invoice" and 0.62 <= draw < 0.7 and len(doc.items) >= 2 and len(t.taxes) == 1 and \
            not t.gross_pricing:
        deliveries(doc, rng, taxed=True)
    elif doc.kind == "invoice" and 0.8 <= draw < 0.9 and t.total > 0:
        replaces(doc, rng)


def known_date(doc, what, when):
    doc.extra_known += [(f, when.isoformat(), what) for f in ("issue_date", "due_date")]


# --- payment terms in tiers ----------------------------------------------------------------------

def tiers(doc, rng):
    t = doc.t
    if doc.due_days < 21:
        return  # a discount's date falls well before the due date
    steps = [(7, "3"), (14, "2")] if chance(rng, 0.3) else [(rng.choice([7, 8, 10, 14]), rng.choice(["2", "3", "1.5"]))]
    early = []
    for days, pct in steps:
        off = q2(t.to_pay * D(pct) / 100)
        early.append({"date": doc.issue + datetime.timedelta(days=days), "pct": pct, "off": off,
                      "amount": t.to_pay - off})
    dated = doc.due is not None or chance(rng, 0.6)
    if dated and doc.due is None:
        doc.due = doc.issue + datetime.timedelta(days=doc.due_days)
    doc.tiers = {"early": early, "dated": dated, "days": (doc.due - doc.issue).days if doc.due else doc.due_days,
                 "head": chance(rng, 0.7)}
    for e in early:
        known_date(doc, "an early-payment discount's date", e["date"])
        known(doc, "the amount less an early-payment discount", e["amount"])
        known(doc, "an early-payment discount", e["off"])
    doc.billing_class = "tiers"
    doc.feature("payment terms in %d discount tier%s and the %s" % (
        len(early), "s" if len(early) > 1 else "", "due date" if dated else "days net"))


def tiers_band(doc, geo):
    from layout import Band, Block
    rng, W, a = doc.billing, WORDS[doc.lang], doc.tiers
    base, w = doc.geo.base - 0.5, geo.width
    b = Block()
    if a["head"]:
        b.add(rng.choice(W["tiers"]), size=base, bold=True)
    for e in a["early"]:
        label = fill(rng.choice(W["early"]), date=doc.date(e["date"]), pct=doc.rate(D(e["pct"])),
                     off=doc.amt(e["off"], "text"))
        b.add((0, label), (w, doc.amt(e["amount"], "text"), "r"), size=base)
    late = fill(rng.choice(W["late"]), date=doc.date(doc.due)) if a["dated"] else \
        fill(rng.choice(W["days"]), days=a["days"])
    b.add((0, late), (w, doc.amt(doc.t.to_pay, "text"), "r"), size=base)
    return Band([(geo.left, b)], gap=10)


# --- a collective invoice over several delivery notes -----------------------------------------------

def deliveries(doc, rng, taxed=False):
    """taxed: each delivery note with its own VAT and gross, as its
    software reckoned them (perhaps a cent off the invoice's tax)."""
    n = rng.randrange(2, min(5, len(doc.items)) + 1)
    cuts = sorted(rng.sample(range(1, len(doc.items)), n - 1))
    groups, start = [], 0
    for cut in cuts + [len(doc.items)]:
        groups.append(sum((i.amount for i in doc.items[start:cut]), D(0)))
        start = cut
    when = doc.issue - datetime.timedelta(days=rng.randrange(20, 40))
    rows = []
    for k, amount in enumerate(groups):
        number = doc_number(rng, doc.loc, "delivery_note", when.year, doc.vendor)
        if number == doc.number:
            return
        tax = q2(amount * doc.t.taxes[0].rate / 100) if taxed else None
        rows.append({"number": number, "date": when, "amount": amount, "tax": tax})
        when = min(when + datetime.timedelta(days=rng.randrange(1, 9)), doc.issue - datetime.timedelta(days=1))
    doc.deliveries = {"rows": rows, "sum": chance(rng, 0.5), "above": chance(rng, 0.6), "taxed": taxed}
    for r in rows:
        doc.extra_known.append(("document_number", r["number"], "a delivery note's number"))
        known_date(doc, "a delivery note's date", r["date"])
        known(doc, "a delivery note's sum", r["amount"])
        if taxed:
            known(doc, "a delivery note's VAT or gross", r["tax"], r["amount"] + r["tax"])
    if taxed:
        tax = sum(r["tax"] for r in rows)
        known(doc, "the delivery notes' VAT or gross", tax, sum(r["amount"] for r in rows) + tax)
    doc.billing_class = "deliveries"
    doc.feature("collective invoice over %d delivery notes" % len(rows))


def deliveries_bands(doc, geo):
    from papers import table, text_band
    rng, W, p = doc.billing, WORDS[doc.lang], doc.deliveries
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    bands = [text_band(doc, geo, [rng.choice(W["deliveries"])], gap=4, bold=True)]
    if p["taxed"]:
        rows = [[r["number"], doc.date(r["date"]), amt(r["amount"]), amt(r["tax"]), amt(r["amount"] + r["tax"])]
                for r in p["rows"]]
        if p["sum"]:
            net, tax = sum(r["amount"] for r in p["rows"]), sum(r["tax"] for r in p["rows"])
            rows.append([rng.choice(W["delivery_sum"]), "", amt(net), amt(tax), amt(net + tax)])
        bands.extend(table(doc, geo, rng.choice(W["delivery_taxed"]), rows, {2, 3, 4}))
        bands[-1].gap = 10
        return bands
    rows = [[r["number"], doc.date(r["date"]), amt(r["amount"])] for r in p["rows"]]
    if p["sum"]:
        rows.append([rng.choice(W["delivery_sum"]), "", amt(sum(r["amount"] for r in p["rows"]))])
    bands.extend(table(doc, geo, rng.choice(W["delivery_heads"]), rows, {2}))
    bands[-1].gap = 10
    return bands


# --- the offer or order quoted in the text ---------------------------------------------------------

def offer(doc, rng):
    t = doc.t
    ours = doc.kind != "order_confirmation" and chance(rng, 0.6)
    when = doc.issue - datetime.timedelta(days=rng.randrange(5, 90))
    number = doc_number(rng, doc.loc, "quotation", when.year, doc.vendor) if ours else \
        rng.choice(["4500%06d", "PO-%05d", "B%07d", "%06d"]) % rng.randrange(1, 999999)
    if number == doc.number:
        return
    amount = q2(abs(t.net) * D(str(round(rng.uniform(0.8, 1.25), 2))))
    doc.offer = {"number": number, "date": when, "amount": amount, "ours": ours}
    doc.extra_known.append(("document_number", number, "the quoted offer's number" if ours else "the customer's order number"))
    known_date(doc, "the quoted offer's date" if ours else "the customer's order date", when)
    known(doc, "the quoted offer's sum", amount)
    doc.billing_class = "offer"
    doc.feature("text quotes %s with its number and date" % ("our offer" if ours else "the customer's order"))


def offer_band(doc, geo):
    from papers import text_band
    o = doc.offer
    words = doc.billing.choice(WORDS[doc.lang]["offer" if o["ours"] else "order"])
    return text_band(doc, geo, [fill(words, q=o["number"], date=doc.date(o["date"]),
                                     amount=doc.amt(o["amount"], "text"))], gap=8)


# --- item lines dated by the day of service ------------------------------------------------------

def dated(doc, rng):
    days = sorted(rng.sample(range(1, 45), len(doc.items)), reverse=True) if len(doc.items) < 44 else None
    if not days:
        return
    words = rng.choice(WORDS[doc.lang]["dated"])
    for item, back in zip(doc.items, days):
        when = doc.issue - datetime.timedelta(days=back)
        item.desc = fill(words, desc=item.desc, date=doc.date(when))
        known_date(doc, "an item's day of service", when)
    doc.billing_class = "dated"
    doc.feature("item lines dated by their day of service")


# --- a utility's bill for a period ------------------------------------------------------------------

def utility(doc, rng):
    t = doc.t
    n = rng.choice([10, 11, 11, 12])
    each = D(int(t.total * D(str(round(rng.uniform(0.6, 0.95), 2))) / n))
    if not each:
        return
    end = doc.issue - datetime.timedelta(days=rng.randrange(3, 20))
    start = end - datetime.timedelta(days=rng.choice([364, 365, 91, 182]))
    old = rng.randrange(1000, 90000)
    used = rng.randrange(800, 9000)
    nxt = doc.issue.replace(day=1) + datetime.timedelta(days=rng.choice([32, 45, 60]))
    doc.utility = {"n": n, "each": each, "paid": each * n, "start": start, "end": end, "old": old, "used": used,
                   "meter": "%d" % rng.randrange(10 ** 7, 10 ** 9), "next": nxt.replace(day=rng.choice([1, 15])),
                   "next_amount": q2(t.total / 12 + rng.randrange(0, 20))}
    u = doc.utility
    for when, what in ((start, "the billing period's start"), (end, "the billing period's end"),
                       (u["next"], "the next instalment's date")):
        known_date(doc, what, when)
    known(doc, "the instalments paid", each, u["paid"])
    known(doc, "the balance after the instalments", t.total - u["paid"])
    known(doc, "the next instalment", u["next_amount"])
    doc.billing_class = "utility"
    doc.feature("utility bill for a period with meter readings, %d instalments deducted" % n)


def utility_bands(doc, geo, before):
    from papers import text_band
    rng, W, u = doc.billing, WORDS[doc.lang], doc.utility
    if before:
        group = doc.money.thousands if doc.money.thousands in (".", ",", " ", "'") else ""

        def reading(value):
            text = "%d" % value
            return text[:-3] + group + text[-3:] if len(text) > 3 else text
        return [text_band(doc, geo, [fill(rng.choice(W["period"]), start=doc.date(u["start"]), end=doc.date(u["end"])),
                                     fill(rng.choice(W["meter"]), start=doc.date(u["start"]), end=doc.date(u["end"]),
                                          old=reading(u["old"]), new=reading(u["old"] + u["used"]),
                                          used=reading(u["used"]), meter=u["meter"])], gap=8)]
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    t = doc.t
    pairs = [(rng.choice(W["billed"]), amt(t.total), False),
             (fill(rng.choice(W["instalments"]), n=u["n"], each=doc.amt(u["each"], "text")), amt(-u["paid"]), False),
             (rng.choice(W["balance"]), amt(t.total - u["paid"]), True)]
    from layout import Band, Block
    b = Block()
    for label, value, strong in pairs:
        b.add((geo.width * 0.4, label), (geo.width, value, "r"), size=doc.geo.base + (1 if strong else 0), bold=strong)
    return [Band([(geo.left, b)], gap=12),
            text_band(doc, geo, [fill(rng.choice(W["next"]), date=doc.date(u["next"]),
                                      amount=doc.amt(u["next_amount"], "text"))])]


# --- a corrected invoice that replaces an earlier one ----------------------------------------------

def replaces(doc, rng):
    """The earlier invoice of the vendor's own series, its number a few
    below this one's, dated some days before or the same day, over another
    amount (the error the correction puts right)."""
    import re
    t = doc.t
    runs = list(re.finditer(r"\d+", doc.number))
    if not runs:
        return
    last = runs[-1]
    value = int(last.group()) - rng.randrange(1, 60)
    if value <= 0:
        return
    number = doc.number[:last.start()] + str(value).zfill(len(last.group())) + doc.number[last.end():]
    when = doc.issue - datetime.timedelta(days=rng.choice([0, 0, 1, 2, 5, 9, 14, 21]))
    amount = q2(t.total * D(str(rng.choice([0.9, 0.95, 1.05, 1.1, 1.2]))) + rng.randrange(0, 90))
    doc.replaced = {"number": number, "date": when, "amount": amount}
    doc.extra_known.append(("document_number", number, "the replaced invoice's number"))
    known_date(doc, "the replaced invoice's date", when)
    known(doc, "the replaced invoice's amount", amount)
    doc.billing_class = "replaces"
    doc.feature("corrected invoice naming the invoice it replaces%s" % (" the same day" if when == doc.issue else ""))


def replaces_band(doc, geo):
    from papers import text_band
    r = doc.replaced
    words = doc.billing.choice(WORDS[doc.lang]["replaces"])
    return text_band(doc, geo, [fill(words, q=r["number"], date=doc.date(r["date"]), amount=doc.amt(r["amount"], "text"))],
                     gap=8, bold=chance(doc.billing, 0.3))


# --- where the classes print ------------------------------------------------------------------------

def before_items(doc, geo):
    if getattr(doc, "billing_class", None) == "utility":
        return utility_bands(doc, geo, True)
    if getattr(doc, "billing_class", None) == "offer":
        return [offer_band(doc, geo)]
    if getattr(doc, "billing_class", None) == "replaces":
        return [replaces_band(doc, geo)]
    if getattr(doc, "billing_class", None) == "deliveries" and doc.deliveries["above"]:
        return deliveries_bands(doc, geo)
    return []


def before_summary(doc, geo):
    if getattr(doc, "billing_class", None) == "deliveries" and not doc.deliveries["above"]:
        return deliveries_bands(doc, geo)
    return []


def after_summary(doc, geo):
    if getattr(doc, "billing_class", None) == "tiers":
        return [tiers_band(doc, geo)]
    if getattr(doc, "billing_class", None) == "utility":
        return utility_bands(doc, geo, False)
    return []
