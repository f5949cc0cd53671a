"""Papers that are not what Velbro extracts but land in the same folders:
delivery notes and order acknowledgements without prices, quotations,
statements of account, payment reminders and remittance advices.

Their truth is what a careful accountant would accept as the paper's own
values (see README.md): who sent it, its own number and date where it
prints them, the sender's accounts and tax numbers, and amounts only on a
quotation, which prices a supply of its own. A statement, a reminder or a
remittance advice restates other papers' numbers, dates and amounts; none
of those is its own, and neither is a balance, a fee, a sum claimed or
paid, or a deadline to pay it by.
"""

import datetime
from decimal import Decimal

from fmt import canonical, q2
from model import chance, fill, weighted

D = Decimal
UNPRICED = ("delivery_note", "order_ack")       # items without prices
LETTERS = ("statement", "reminder", "remittance")  # no items: a table of other papers
KINDS = UNPRICED + LETTERS + ("quotation",)

WORDS = {
    "en": {
        "invoice": "Invoice", "credit": "Credit note", "payment": "Payment - thank you",
        "opening": ["Balance brought forward", "Opening balance"],
        "closing": ["Balance due", "Total due", "Amount now due", "Closing balance"],
        "statement_heads": ["Date", "Type", "Reference", "Due", "Amount", "Balance"],
        "statement_intro": ["Statement of your account as at {date}:", "Please find below the items open on your account."],
        "statement_foot": ["Please remit the balance shown.", "If you have already paid, please disregard this statement."],
        "aging": ["Current", "1-30 days", "31-60 days", "Over 60 days"],
        "reminder_one": ["We notice that invoice {ref} dated {date} for {amount} was due on {due} and remains unpaid.",
                         "Our records show that our invoice {ref} of {date} ({amount}) is overdue since {due}."],
        "reminder_many": ["Our records show that the following invoices remain unpaid:",
                          "The following items on your account are overdue:"],
        "reminder_heads": ["Invoice", "Date", "Due", "Amount"],
        "fee": ["Late payment fee", "Reminder fee", "Administration charge"],
        "claim": ["Total now due", "Amount outstanding", "Total outstanding"],
        "deadline": ["Please pay {claim} by {deadline}.", "Please settle the outstanding amount by {deadline}."],
        "remit_intro": ["We have today made a payment to your account as detailed below:",
                        "Please find below details of our payment."],
        "remit_heads": ["Your invoice", "Invoice date", "Amount", "Discount", "Paid"],
        "remit_total": ["Total paid", "Payment total", "Amount remitted"],
        "remit_how": ["Paid by bank transfer on {date}.", "Bank transfer, value date {date}."],
        "received": ["Goods received in good condition: ____________________", "Received by (print name): __________"],
        "parcels": ["Packages: {n}   Weight: {kg} kg", "Cartons: {n}"],
        "invoice_follows": ["Invoice to follow.", "This is not an invoice."],
        "expected": ["Expected delivery: {date}", "Planned despatch: {date}"],
        "per_quote": ["Prices and terms as per our quotation {q}.", "Prices as quoted ({q})."],
        "subjects": {"statement": ["Statement of account {customer}", "Your statement from {vendor}", "{title}"],
                     "reminder": ["Reminder: invoice {ref} is overdue", "Payment reminder - invoice {ref}",
                                  "Overdue invoice {ref} ({amount})", "{title}"],
                     "remittance": ["Remittance advice", "Payment advice - {amount}", "Payment of your invoice {ref}"],
                     "delivery_note": ["Delivery note {number}", "Your order {order} has been despatched", "{title}"],
                     "order_ack": ["Order acknowledgement {number}", "We have received your order {order}"],
                     "quotation": ["Quotation {number}", "Your quote from {vendor}", "{title} {number}"]},
    },
    "de": {
        "invoice": "Rechnung", "credit": "Gutschrift", "payment": "Zahlung, vielen Dank",
        "opening": ["Saldovortrag", "Anfangssaldo"],
        "closing": ["Saldo", "Offener Betrag", "Gesamtsaldo", "Summe offene Posten"],
        "statement_heads": ["Datum", "Belegart", "Beleg-Nr.", "Fällig", "Betrag", "Saldo"],
        "statement_intro": ["Ihr Kontostand zum {date}:", "nachstehend erhalten Sie eine Aufstellung der offenen Posten."],
        "statement_foot": ["Bitte gleichen Sie den offenen Saldo aus.",
                           "Sollten Sie bereits gezahlt haben, betrachten Sie dieses Schreiben als gegenstandslos."],
        "aging": ["nicht fällig", "1-30 Tage", "31-60 Tage", "über 60 Tage"],
        "reminder_one": ["unsere Rechnung {ref} vom {date} über {amount} war am {due} fällig und ist noch offen.",
                         "bei der Durchsicht unserer Konten ist uns aufgefallen, dass unsere Rechnung {ref} vom {date} "
                         "über {amount} (fällig am {due}) noch nicht beglichen ist."],
        "reminder_many": ["bei der Durchsicht unserer Konten ist uns aufgefallen, dass folgende Rechnungen noch offen sind:",
                          "folgende Posten sind überfällig:"],
        "reminder_heads": ["Rechnung", "Datum", "Fällig", "Betrag"],
        "fee": ["Mahngebühr", "Mahnkosten", "Verzugspauschale"],
        "claim": ["Gesamtforderung", "Offener Gesamtbetrag", "Zu zahlen"],
        "deadline": ["Bitte überweisen Sie den Betrag von {claim} bis zum {deadline}.",
                     "Wir bitten um Ausgleich bis zum {deadline}."],
        "remit_intro": ["hiermit avisieren wir Ihnen folgende Zahlung:", "wir haben folgende Rechnungen beglichen:"],
        "remit_heads": ["Ihre Rechnung", "Rechnungsdatum", "Betrag", "Skonto", "Zahlbetrag"],
        "remit_total": ["Überweisungsbetrag", "Summe Zahlung", "Zahlbetrag gesamt"],
        "remit_how": ["Überweisung mit Valuta {date}.", "Die Zahlung wurde am {date} ausgeführt."],
        "received": ["Ware vollständig und unbeschädigt erhalten: ____________________", "Empfänger: ______________"],
        "parcels": ["Anzahl Packstücke: {n}, Gewicht: {kg} kg", "Packstücke: {n}"],
        "invoice_follows": ["Die Rechnung folgt gesondert.", "Kein Rechnungsbeleg."],
        "expected": ["Voraussichtlicher Liefertermin: {date}", "Liefertermin: {date}"],
        "per_quote": ["Preise und Konditionen gemäß unserem Angebot {q}.", "Preise gemäß Angebot {q}."],
        "subjects": {"statement": ["Kontoauszug Kunden-Nr. {customer}", "Offene Posten {vendor}", "{title}"],
                     "reminder": ["Zahlungserinnerung zu Rechnung {ref}", "Mahnung Rechnung {ref}",
                                  "Erinnerung: Rechnung {ref} über {amount} offen", "{title}"],
                     "remittance": ["Zahlungsavis", "Zahlungsavis über {amount}", "Zahlung Ihrer Rechnung {ref}"],
                     "delivery_note": ["Lieferschein {number}", "Versandbestätigung zu Ihrer Bestellung {order}", "{title}"],
                     "order_ack": ["Bestellbestätigung {number}", "Ihre Bestellung {order} ist eingegangen"],
                     "quotation": ["Angebot {number}", "Ihr Angebot von {vendor}", "{title} {number}"]},
    },
    "tr": {
        "invoice": "Fatura", "credit": "İade Faturası", "payment": "Tahsilat",
        "opening": ["Devir Bakiye", "Önceki Bakiye"],
        "closing": ["Bakiye", "Toplam Bakiye", "Borç Bakiyesi"],
        "statement_heads": ["Tarih", "Evrak Tipi", "Evrak No", "Vade", "Tutar", "Bakiye"],
        "statement_intro": ["{date} tarihi itibarıyla cari hesap ekstreniz:", "Cari hesap hareketleriniz aşağıdadır."],
        "statement_foot": ["Mutabakat için lütfen bizimle iletişime geçiniz."],
        "aging": ["Vadesi gelmemiş", "1-30 gün", "31-60 gün", "60 gün üzeri"],
        "reminder_one": ["{date} tarihli {ref} numaralı {amount} tutarındaki faturanızın vadesi {due} tarihinde dolmuştur."],
        "reminder_many": ["Aşağıdaki faturalarınızın ödemesi henüz yapılmamıştır:"],
        "reminder_heads": ["Fatura No", "Tarih", "Vade", "Tutar"],
        "fee": ["Gecikme faizi", "Gecikme bedeli"],
        "claim": ["Toplam Borç", "Ödenecek Tutar"],
        "deadline": ["Borcunuzu en geç {deadline} tarihine kadar ödemenizi rica ederiz."],
        "remit_intro": ["Aşağıdaki faturalarınız için ödeme yapılmıştır:"],
        "remit_heads": ["Fatura No", "Fatura Tarihi", "Tutar", "İskonto", "Ödenen"],
        "remit_total": ["Toplam Ödenen", "Havale Tutarı"],
        "remit_how": ["Havale tarihi: {date}", "Ödeme {date} tarihinde yapılmıştır."],
        "received": ["Teslim Alan: ______________   Teslim Eden: ______________"],
        "parcels": ["Koli adedi: {n}", "Koli: {n}  Ağırlık: {kg} kg"],
        "invoice_follows": ["Faturası ayrıca düzenlenecektir."],
        "expected": ["Tahmini teslim tarihi: {date}"],
        "per_quote": ["Fiyatlar {q} numaralı teklifimize göredir."],
        "subjects": {"statement": ["Cari hesap ekstresi {customer}", "{vendor} hesap ekstresi", "{title}"],
                     "reminder": ["Ödeme hatırlatması - {ref} numaralı fatura", "{ref} nolu faturanız vadesi geçti",
                                  "{title}"],
                     "remittance": ["Ödeme bildirimi", "Ödeme bildirimi - {amount}"],
                     "delivery_note": ["İrsaliye {number}", "{title}"],
                     "order_ack": ["Sipariş teyidi {number}", "{order} nolu siparişiniz alındı"],
                     "quotation": ["Fiyat teklifi {number}", "{vendor} fiyat teklifi"]},
    },
}


def plan(rng, doc):
    """What a paper restates, after the common planning; it also settles
    which of the paper's own values it prints."""
    W = WORDS[doc.lang]
    issue = doc.issue
    doc.priced = doc.kind not in UNPRICED + LETTERS
    doc.paper = {}
    if doc.kind in UNPRICED + LETTERS:
        doc.summary = []
        doc.due = None
        doc.pay["terms"] = "none"
        doc.pay.pop("also_terms", None)
        doc.pay.pop("slip", None)
        doc.pay.pop("customer_iban", None)
    if doc.kind == "statement" and not chance(rng, 0.4):
        doc.number = ""
    if doc.kind == "reminder" and not chance(rng, 0.5):
        doc.number = ""
    if doc.kind == "remittance" and not chance(rng, 0.6):
        doc.number = ""
    p = doc.paper
    scale = {"TRY": 32, "USD": 1.1, "CAD": 1.4, "AUD": 1.5}.get(doc.cur, 1)

    def an_amount():
        return an_invoice_amount(rng, scale)

    def an_invoice(back):
        return restated_invoice(rng, doc, back, scale)

    if doc.kind == "statement":
        rows, back = [], rng.randrange(60, 120)
        for _ in range(rng.randrange(3, 9)):
            back = max(1, back - rng.randrange(3, 25))
            unpaid = [r for r in rows if r["what"] == "invoice" and not r.get("settled")]
            what = weighted(rng, [("invoice", 70), ("credit", 10), ("payment", 20 if unpaid else 0)])
            inv = an_invoice(back)
            if what == "payment":
                # A payment settles an earlier invoice and quotes its number.
                settled = rng.choice(unpaid)
                settled["settled"] = True
                inv.update(number=settled["number"], amount=settled["amount"])
            sign = 1 if what == "invoice" else -1
            rows.append(dict(inv, what=what, amount=sign * inv["amount"]))
        p["opening"] = an_amount() if chance(rng, 0.5) else D(0)
        p["rows"] = rows
        p["closing"] = p["opening"] + sum(r["amount"] for r in rows)
        p["aging"] = chance(rng, 0.35)
        doc.features.append("statement of %d items" % len(rows))
    elif doc.kind == "reminder":
        p["open"] = [an_invoice(rng.randrange(30, 90)) for _ in range(1 if chance(rng, 0.65) else rng.randrange(2, 4))]
        p["fee"] = q2(D(rng.choice(["5", "7.50", "10", "15", "40"])) * D(str(scale))) if chance(rng, 0.5) else D(0)
        p["claim"] = sum(i["amount"] for i in p["open"]) + p["fee"]
        p["deadline"] = issue + datetime.timedelta(days=rng.choice([7, 10, 14]))
        import overleaf
        if not overleaf.reminder(doc, p, scale):
            doc.features.append("reminder of %d invoice(s)%s" % (len(p["open"]), ", with a fee" if p["fee"] else ""))
    elif doc.kind == "remittance":
        paid = []
        for _ in range(rng.randrange(1, 5)):
            inv = an_invoice(rng.randrange(10, 50))
            inv["discount"] = q2(inv["amount"] * D("0.02")) if chance(rng, 0.25) else D(0)
            inv["paid"] = inv["amount"] - inv["discount"]
            paid.append(inv)
        p["paid"] = paid
        p["total"] = sum(i["paid"] for i in paid)
        p["value_date"] = issue + datetime.timedelta(days=rng.choice([0, 0, 1, 2]))
        doc.pay["ibans"] = doc.pay["ibans"] if chance(rng, 0.3) else []
        doc.features.append("remittance of %d invoice(s)" % len(paid))
    elif doc.kind == "order_ack":
        p["expected"] = issue + datetime.timedelta(days=rng.randrange(3, 30))
        p["quote"] = "AN-%d-%04d" % (issue.year, rng.randrange(1, 9999)) if chance(rng, 0.4) else None
    elif doc.kind == "delivery_note":
        p["parcels"] = (rng.randrange(1, 12), "%s" % round(rng.uniform(0.5, 300), 1))
    # What the paper restates, for naming a wrong value; its sums first.
    for key, what in (("closing", "closing balance"), ("opening", "opening balance"), ("fee", "reminder fee"),
                      ("claim", "sum the reminder claims"), ("total", "sum paid")):
        if p.get(key):
            doc.extra_known.extend((f, canonical(abs(p[key])), what) for f in ("subtotal", "tax_amount", "total_amount"))
    for inv in p.get("rows", []) + p.get("open", []) + p.get("paid", []):
        known(doc, inv)
    for key, what in (("deadline", "the reminder's deadline"), ("value_date", "the payment's value date"),
                      ("expected", "expected delivery date")):
        if p.get(key):
            doc.extra_known.extend((f, p[key].isoformat(), what) for f in ("issue_date", "due_date"))
    if p.get("quote"):
        doc.extra_known.append(("document_number", p["quote"], "quotation the order refers to"))
    refs = [i["number"] for i in p.get("open", []) + p.get("paid", [])]
    sums = p.get("claim") or p.get("total")
    doc.subjects = [fill(s, ref=refs[0] if refs else "", amount=doc.money.amount(sums, True) if sums else "")
                    for s in W["subjects"][doc.kind] if (refs or "{ref}" not in s) and (sums or "{amount}" not in s)]


def an_invoice_amount(rng, scale):
    return q2(D(str(round(rng.uniform(40, 4000) * scale, 2))))


def restated_invoice(rng, doc, back, scale):
    """An invoice a paper restates: its number, date, due date and amount."""
    from model import doc_number
    d = doc.issue - datetime.timedelta(days=back)
    issuer = doc.buyer if doc.kind == "remittance" else doc.vendor
    return {"number": doc_number(rng, doc.loc, "invoice", d.year, issuer), "date": d,
            "due": d + datetime.timedelta(days=rng.choice([14, 30, 30])), "amount": an_invoice_amount(rng, scale)}


def known(doc, inv):
    doc.extra_known.append(("document_number", inv["number"], "a restated invoice's number"))
    for f in ("issue_date", "due_date"):
        doc.extra_known.append((f, inv["date"].isoformat(), "a restated invoice's date"))
        doc.extra_known.append((f, inv["due"].isoformat(), "a restated invoice's due date"))
    for f in ("subtotal", "tax_amount", "total_amount"):
        doc.extra_known.append((f, canonical(abs(inv["amount"])), "a restated invoice's amount"))


# --- layout ------------------------------------------------------------------------------

def table(doc, geo, heads, rows, numeric):
    """A ruled table: a head band, then one band per row so pages may break."""
    from layout import Band, Block, measure
    base, w = doc.geo.base, geo.width
    size = base - 0.5
    while True:
        widths = [max([measure(h, size - 0.5, True)] + [measure(r[k], size) for r in rows])
                  for k, h in enumerate(heads)]
        xs, right = [], w
        # Number columns from the right edge, text columns from the left.
        for k in reversed(range(len(heads))):
            if k in numeric:
                xs.insert(0, right)
                right -= widths[k] + 14
            else:
                xs.insert(0, None)
        left = 0
        for k in range(len(heads)):
            if xs[k] is None:
                xs[k] = left
                left += widths[k] + 10
        if left <= right + 14:
            break
        if size <= 5.5:
            raise AssertionError("a paper's table does not fit across the page")
        size -= 0.5  # a wide table prints smaller
    cells = lambda values: [(xs[k], v, "r" if k in numeric else "l") for k, v in enumerate(values)]  # noqa: E731
    bands = [Band([(geo.left, Block().add(*cells(heads), size=size - 0.5, bold=True))], gap=2, kind="items_header")]
    for r in rows:
        bands.append(Band([(geo.left, Block().add(*cells(r), size=size))], gap=1))
    return bands


def text_band(doc, geo, lines, gap=8, bold=False):
    from layout import Band, Block, wrap
    b = Block()
    for line in lines:
        for part in wrap(line, geo.width, doc.geo.base):
            b.add(part, size=doc.geo.base, bold=bold)
    return Band([(geo.left, b)], gap=gap)


def sum_band(doc, geo, pairs):
    """Right-hand rows of a label and an amount."""
    from layout import Band, Block
    b = Block()
    for label, value, strong in pairs:
        b.add((geo.width - 230, label), (geo.width, value, "r"), size=doc.geo.base + (1 if strong else 0), bold=strong)
    return Band([(geo.left, b)], gap=12)


def body_bands(doc, geo):
    """The body of a paper that is no invoice, between its header and foot."""
    from layout import items_bands, notes_block, payment_block, tax_id_lines, Band, Block
    rng, W, p = doc.rng, WORDS[doc.lang], doc.paper
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    bands = []
    if doc.kind in UNPRICED + ("remittance",) and doc.style["bank_place"] == "body":
        doc.pay["ibans"] = []  # such a paper prints its sender's bank in the footer, if anywhere
    if doc.kind in UNPRICED:
        intro = rng.choice(doc.L["intro"][doc.kind])
        if intro:
            bands.append(text_band(doc, geo, [intro]))
        bands.extend(items_bands(doc, geo, prices=False))
        bands[-1].gap = 12
        lines = []
        if doc.kind == "delivery_note":
            n, kg = p["parcels"]
            lines.append(fill(rng.choice(W["parcels"]), n=n, kg=kg.replace(".", doc.money.decimal)))
            if chance(rng, 0.5):
                lines.append(rng.choice(W["invoice_follows"]))
            lines.append(rng.choice(W["received"]))
        else:
            lines.append(fill(rng.choice(W["expected"]), date=doc.date(p["expected"])))
            if p.get("quote"):
                lines.append(fill(rng.choice(W["per_quote"]), q=p["quote"]))
        bands.append(text_band(doc, geo, lines, gap=10))
    elif doc.kind == "statement":
        bands.append(text_band(doc, geo, [fill(rng.choice(W["statement_intro"]), date=doc.date(doc.issue))]))
        heads = W["statement_heads"]
        rows, running = [], p["opening"]
        if p["opening"]:
            rows.append(["", rng.choice(W["opening"]), "", "", "", amt(running)])
        for r in p["rows"]:
            running += r["amount"]
            rows.append([doc.date(r["date"]), W[r["what"]], r["number"],
                         doc.date(r["due"]) if r["what"] == "invoice" else "", amt(r["amount"]), amt(running)])
        bands.extend(table(doc, geo, heads, rows, {4, 5}))
        bands[-1].gap = 10
        bands.append(sum_band(doc, geo, [(rng.choice(W["closing"]), doc.amt(p["closing"], "total"), True)]))
        if p["aging"]:
            split = aging(doc, p)
            bands.extend(table(doc, geo, W["aging"], [[amt(v) for v in split]], {0, 1, 2, 3}))
            bands[-1].gap = 10
        bands.append(text_band(doc, geo, [rng.choice(W["statement_foot"])]))
    elif doc.kind == "reminder" and p.get("interest") is not None:
        from overleaf import reminder_bands
        bands.extend(reminder_bands(doc, geo))
    elif doc.kind == "reminder":
        first = p["open"][0]
        if len(p["open"]) == 1 and chance(rng, 0.6):
            bands.append(text_band(doc, geo, [fill(rng.choice(W["reminder_one"]), ref=first["number"],
                                                   date=doc.date(first["date"]), amount=doc.amt(first["amount"], "text"),
                                                   due=doc.date(first["due"]))]))
        else:
            bands.append(text_band(doc, geo, [rng.choice(W["reminder_many"])]))
            rows = [[i["number"], doc.date(i["date"]), doc.date(i["due"]), amt(i["amount"])] for i in p["open"]]
            bands.extend(table(doc, geo, W["reminder_heads"], rows, {3}))
            bands[-1].gap = 10
        pairs = []
        if p["fee"]:
            pairs.append((rng.choice(W["fee"]), amt(p["fee"]), False))
        if p["fee"] or len(p["open"]) > 1:
            pairs.append((rng.choice(W["claim"]), doc.amt(p["claim"], "total"), True))
        if pairs:
            bands.append(sum_band(doc, geo, pairs))
        bands.append(text_band(doc, geo, [fill(rng.choice(W["deadline"]), claim=doc.amt(p["claim"], "text"),
                                               deadline=doc.date(p["deadline"]))], gap=10))
    elif doc.kind == "remittance":
        bands.append(text_band(doc, geo, [rng.choice(W["remit_intro"])]))
        rows = [[i["number"], doc.date(i["date"]), amt(i["amount"]), amt(i["discount"]) if i["discount"] else "",
                 amt(i["paid"])] for i in p["paid"]]
        bands.extend(table(doc, geo, W["remit_heads"], rows, {2, 3, 4}))
        bands[-1].gap = 10
        bands.append(sum_band(doc, geo, [(rng.choice(W["remit_total"]), doc.amt(p["total"], "total"), True)]))
        bands.append(text_band(doc, geo, [fill(rng.choice(W["remit_how"]), date=doc.date(p["value_date"]))]))
    if doc.pay.get("tax_ids_shown") and doc.style["tax_id_place"] == "bottom":
        bands.append(Band([(geo.left, Block().add("   ".join(tax_id_lines(doc, doc.vendor)),
                                                  size=doc.geo.base - 1))], gap=8))
    notes = notes_block(doc)
    if notes.rows:
        bands.append(Band([(geo.left, notes)], gap=10))
    if doc.kind not in UNPRICED + ("remittance",):
        pay = payment_block(doc, accounts=doc.style["bank_place"] in ("body", "both"))
        if pay.rows:
            bands.append(Band([(geo.left, pay)], gap=10))
    return bands


def aging(doc, p):
    """The open invoices by how long they are overdue."""
    split = [D(0)] * 4
    for r in p["rows"]:
        late = (doc.issue - r["due"]).days
        split[0 if late <= 0 else 1 if late <= 30 else 2 if late <= 60 else 3] += r["amount"]
    split[0] += p["opening"]
    return split
