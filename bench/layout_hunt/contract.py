"""An invoice that charges a share of a larger order and quotes the whole:

- a deposit invoice ("Anzahlungsrechnung", "Deposit invoice", "avans
  faturası") that states the order's net, its VAT and its gross above the
  one line it charges ("30 % Anzahlung gemäß Auftragsbestätigung AB-2025-118
  vom 03.02.2025"), so the first net, tax and total the page prints, which
  add up among themselves, are the order's and not the invoice's;
- a progress invoice ("2. Abschlagsrechnung", "Application for payment
  no. 2") that reckons its amount from the order's value: the share of the
  work done, less what earlier invoices charged, leaves the net it
  charges.

Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import datetime
import random
from decimal import Decimal

from fmt import q2
from model import Item, chance, doc_number, fill
from trade import known

D = Decimal

WORDS = {
    "en": {"order_net": ["Contract value (net)", "Order value excl. VAT", "Total order value, net"],
           "order_tax": ["VAT {rate} on contract value", "Plus VAT {rate}"],
           "order_gross": ["Contract value incl. VAT", "Total order value, gross"],
           "deposit_intro": ["As agreed in order confirmation {q} of {date}, we invoice a deposit of {pct}:",
                             "Your order {q} dated {date} - deposit of {pct} payable on order:"],
           "deposit_line": ["Deposit {pct} on order {q}", "{pct} deposit as per order confirmation {q}",
                            "Advance payment ({pct}) - order {q} of {date}"],
           "done": ["Work completed to date ({pct})", "Value of work done ({pct})"],
           "before": ["Less previous applications", "Less amounts invoiced to date"],
           "this": ["This application, net", "Amount of this application"],
           "progress_intro": ["Application for payment no. {n} - contract {q} of {date}",
                              "Interim invoice no. {n} for contract {q} dated {date}"],
           "progress_line": ["Interim payment no. {n} as per valuation", "Application no. {n}, contract {q}"]},
    "de": {"order_net": ["Auftragssumme netto", "Auftragswert netto", "Gesamtauftrag netto"],
           "order_tax": ["zzgl. {rate} MwSt.", "zzgl. {rate} USt. auf den Auftrag"],
           "order_gross": ["Auftragssumme brutto", "Gesamtauftrag inkl. MwSt."],
           "deposit_intro": ["Gemäß Auftragsbestätigung {q} vom {date} berechnen wir vereinbarungsgemäß {pct} Anzahlung:",
                             "Ihr Auftrag {q} vom {date} - Anzahlung {pct} bei Auftragserteilung:"],
           "deposit_line": ["{pct} Anzahlung auf Auftrag {q}", "Anzahlung {pct} gemäß Auftragsbestätigung {q}",
                            "Vorauszahlung {pct} zu Auftrag {q} vom {date}"],
           "done": ["Leistungsstand {pct}", "Erbrachte Leistung ({pct})"],
           "before": ["abzgl. bisherige Abschlagsrechnungen", "abzgl. bereits berechnet"],
           "this": ["Betrag dieser Abschlagsrechnung netto", "Dieser Abschlag netto"],
           "progress_intro": ["{n}. Abschlagsrechnung zu Auftrag {q} vom {date}",
                              "Abschlagsrechnung Nr. {n} - Bauvorhaben gemäß Auftrag {q} vom {date}"],
           "progress_line": ["{n}. Abschlag lt. Leistungsstand", "Abschlagszahlung Nr. {n} zu Auftrag {q}"]},
    "tr": {"order_net": ["Sözleşme bedeli (KDV hariç)", "Sipariş toplamı (KDV hariç)"],
           "order_tax": ["KDV {rate}", "Sözleşme KDV'si {rate}"],
           "order_gross": ["Sözleşme bedeli (KDV dahil)", "Sipariş genel toplamı"],
           "deposit_intro": ["{date} tarihli {q} numaralı siparişinize istinaden {pct} avans faturası:",
                             "{q} sayılı sözleşme ({date}) gereği {pct} avans:"],
           "deposit_line": ["{pct} avans - sipariş {q}", "Sipariş avansı ({pct}) {q}"],
           "done": ["Tamamlanan iş ({pct})", "Hakediş oranı {pct}"],
           "before": ["Önceki hakedişler", "Daha önce faturalanan"],
           "this": ["Bu hakediş tutarı (KDV hariç)", "Bu hakediş matrahı"],
           "progress_intro": ["{n} nolu hakediş - {date} tarihli {q} sayılı sözleşme",
                              "{q} sözleşmesi ({date}) {n}. hakediş faturası"],
           "progress_line": ["{n}. hakediş bedeli", "Hakediş no. {n} - sözleşme {q}"]},
}


def own(doc):
    if not hasattr(doc, "contract"):
        doc.contract = random.Random(doc.seed * 7901 + 167)
    return doc.contract


def plan(doc):
    """Settles the class once every other class of the document is."""
    rng = own(doc)
    draw = rng.random()
    doc.contract_class = None
    # The classes that print about the payment or the parties go with it;
    # those that print about the items or the amounts do not.
    if doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced or doc.kind != "invoice" or \
            getattr(doc, "overleaf_class", None) or getattr(doc, "trade_class", None) or \
            getattr(doc, "staple_class", None) not in (None, "second_currency") or \
            getattr(doc, "ledger_class", None) not in (None, "vat_grid", "factoring") or \
            getattr(doc, "billing_class", None) not in (None, "tiers"):
        return
    t = doc.t
    plain = not (t.paid or t.withheld or t.rounding or t.gross_pricing or t.discount or t.shipping) and \
        len(t.taxes) == 1 and t.tax > 0 and t.net == t.goods and t.total > 0 and \
        t.tax == q2(t.net * t.taxes[0].rate / 100)
    if not plain or draw >= 0.35:
        return
    progress = draw >= 0.22
    share = rng.choice([20, 25, 30, 40, 50]) if not progress else rng.choice([15, 20, 25, 30])
    order_net = q2(t.net * 100 / share)
    if q2(order_net * share / 100) != t.net:
        return
    rate = t.taxes[0].rate
    when = doc.issue - datetime.timedelta(days=rng.randrange(3, 60 if not progress else 150))
    number = doc_number(rng, doc.loc, "order_confirmation", when.year, doc.vendor)
    if number == doc.number:
        return
    c = {"progress": progress, "share": share, "net": order_net, "tax": q2(order_net * rate / 100), "rate": rate,
         "number": number, "date": when, "n": rng.randrange(2, 6), "gross": chance(rng, 0.75),
         "above": chance(rng, 0.6), "sentence": chance(rng, 0.3)}
    if progress:
        before = rng.choice([s for s in (15, 20, 25, 30, 40) if s != share])
        c["done_pct"] = share + before
        c["done"] = q2(order_net * c["done_pct"] / 100)
        c["before"] = c["done"] - t.net
        known(doc, "the work done to date", c["done"])
        known(doc, "the amounts invoiced before", c["before"])
    doc.contract_order = c
    words = rng.choice(WORDS[doc.lang]["progress_line" if progress else "deposit_line"])
    line = fill(words, pct=doc.rate(D(share)), q=number, date=doc.date(when), n=c["n"])
    doc.items = [Item(line, D(1), "", t.net, rate, t.net)]
    doc.extra_known.append(("document_number", number, "the order's number"))
    doc.extra_known += [(f, when.isoformat(), "the order's date") for f in ("issue_date", "due_date")]
    known(doc, "the order's net, tax or gross", order_net, c["tax"], order_net + c["tax"])
    doc.contract_class = "progress" if progress else "deposit"
    doc.feature("%s invoice quoting the order's %s%s" % (
        "progress" if progress else "deposit", "net, tax and gross" if c["gross"] else "net",
        " in a sentence" if c["sentence"] else " above the items" if c["above"] else " below the items"))


def order_bands(doc, geo):
    from papers import sum_band, text_band
    rng, W, c = doc.contract, WORDS[doc.lang], doc.contract_order
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    intro = fill(rng.choice(W["progress_intro" if c["progress"] else "deposit_intro"]), q=c["number"],
                 date=doc.date(c["date"]), pct=doc.rate(D(c["share"])), n=c["n"])
    if c["sentence"] and not c["progress"]:
        said = "%s %s" % (rng.choice(W["order_net"]), doc.amt(c["net"], "text"))
        if c["gross"]:
            said += ", %s %s" % (rng.choice(W["order_gross"]), doc.amt(c["net"] + c["tax"], "text"))
        return [text_band(doc, geo, [intro, said], gap=8)]
    pairs = [(rng.choice(W["order_net"]), amt(c["net"]), False)]
    if c["gross"]:
        pairs += [(fill(rng.choice(W["order_tax"]), rate=doc.rate(c["rate"])), amt(c["tax"]), False),
                  (rng.choice(W["order_gross"]), amt(c["net"] + c["tax"]), True)]
    if c["progress"]:
        pairs += [(fill(rng.choice(W["done"]), pct=doc.rate(D(c["done_pct"]))), amt(c["done"]), False),
                  (rng.choice(W["before"]), amt(-c["before"]), False),
                  (rng.choice(W["this"]), amt(doc.t.net), True)]
    return [text_band(doc, geo, [intro], gap=4), sum_band(doc, geo, pairs)]


# --- where the classes print ------------------------------------------------------------------------

def before_items(doc, geo):
    if getattr(doc, "contract_class", None) and (doc.contract_order["above"] or doc.contract_order["sentence"]):
        return order_bands(doc, geo)
    return []


def before_summary(doc, geo):
    if getattr(doc, "contract_class", None) and not (doc.contract_order["above"] or doc.contract_order["sentence"]):
        return order_bands(doc, geo)
    return []
