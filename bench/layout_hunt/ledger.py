"""What an invoice prints about how and to whom it is paid, beside its own
values:

- a retention held back below the total ("Sicherheitseinbehalt 5 %",
  "Less retention 5%", "Teminat Kesintisi"), so the amount paid out is less
  than the total;
- a plan of instalments, each with its own date and amount ("1. Rate
  fällig am …", "2nd instalment due …", "1. Taksit"), in place of one due
  date;
- the vendor's and the customer's VAT numbers side by side in the header
  grid under like labels ("VAT No" / "Your VAT No", "Unsere USt-IdNr." /
  "Ihre USt-IdNr.");
- a claim assigned to a factoring company, payable with discharging effect
  only to its account ("Zahlung mit befreiender Wirkung nur an …"), while
  the letterhead's own bank stays in the footer;
- an account summary above the charges (previous balance, payment
  received, arrears brought forward, this invoice, total now due) with a
  direct debit announced for the due date;
- a US invoice that charges state and county sales tax on separate lines.

Every draw here comes from a stream of its own, so that a seed without
these classes gives the document it gave before.
"""

import datetime
import random
from decimal import Decimal

import ids
from fmt import canonical, q2
from model import TaxLine, chance, fill

D = Decimal

WORDS = {
    "en": {"retention": ["Less retention {pct}", "Retention ({pct})", "Retention held {pct}",
                         "Less {pct} retention"],
           "retention_due": ["Amount due this invoice", "Net amount payable", "Amount payable", "Payable now"],
           "plan": ["Payment plan", "Payable in {n} instalments", "Instalment schedule"],
           "instalment": ["{k}. instalment due {date}", "Instalment {k} - due {date}", "{k}/{n} payable by {date}"],
           "grid_own": ["VAT No", "Our VAT No", "VAT Reg No", "Supplier VAT No"],
           "grid_buyer": ["Your VAT No", "Customer VAT No", "Your VAT Reg No", "Client VAT No"],
           "factoring": ["This invoice has been assigned to {f}. Payment discharging the debt can only be made to "
                         "{f}, IBAN {iban}, BIC {bic}.",
                         "We have assigned this receivable to {f}. Please pay only to {f}: IBAN {iban} (BIC {bic}).",
                         "Payable to our factor only: {f}, IBAN {iban}, BIC {bic}. Payments to any other account "
                         "do not discharge this invoice."],
           "factor_legal": ["Factoring Ltd", "Invoice Finance Ltd", "Commercial Finance Ltd"],
           "account": ["Your account summary", "Account summary", "Summary of your account"],
           "previous": ["Previous balance", "Balance from last bill", "Opening balance"],
           "received": ["Payment received - thank you", "Payments received", "Less payment received {date}"],
           "arrears": ["Balance brought forward", "Arrears", "Outstanding from previous bills"],
           "this": ["Charges this period", "This invoice", "New charges"],
           "owed": ["Total amount due", "Total now due", "Total balance"],
           "debit": ["We will collect {amount} by direct debit from your account ending {last} on or after {date}.",
                     "Direct debit of {amount} on {date} from account ****{last}."]},
    "de": {"retention": ["abzgl. {pct} Sicherheitseinbehalt", "Sicherheitseinbehalt {pct}",
                         "Gewährleistungseinbehalt {pct}", "abzgl. Einbehalt {pct}"],
           "retention_due": ["Auszahlungsbetrag", "Zahlbetrag", "Zu zahlender Betrag"],
           "plan": ["Ratenzahlung", "Zahlbar in {n} Raten", "Zahlungsplan"],
           "instalment": ["{k}. Rate fällig am {date}", "{k}. Rate zum {date}", "Rate {k} von {n}, fällig {date}"],
           "grid_own": ["USt-IdNr.", "Unsere USt-IdNr.", "Unsere USt-ID", "USt-ID"],
           "grid_buyer": ["Ihre USt-IdNr.", "USt-IdNr. Kunde", "Ihre USt-ID", "Kunden-USt-ID"],
           "factoring": ["Wir haben unsere Forderungen an die {f} abgetreten. Zahlungen mit befreiender Wirkung "
                         "nur an: {f}, IBAN {iban}, BIC {bic}.",
                         "Die Forderung aus dieser Rechnung wurde an die {f} verkauft und abgetreten. Bitte zahlen "
                         "Sie ausschließlich auf das Konto der {f}: IBAN {iban}, BIC {bic}.",
                         "Zahlung mit befreiender Wirkung nur an {f}, IBAN {iban}, BIC {bic}."],
           "factor_legal": ["Factoring GmbH", "Factoring AG", "Finanz GmbH"],
           "account": ["Ihre Kontoübersicht", "Kontoübersicht", "Ihr Kundenkonto"],
           "previous": ["Saldo letzte Rechnung", "Vorheriger Saldo", "Alter Saldo"],
           "received": ["Zahlungseingang - vielen Dank", "Zahlungseingänge", "Zahlung vom {date}"],
           "arrears": ["Offener Betrag aus Vorperiode", "Rückstand", "Saldovortrag"],
           "this": ["Betrag dieser Rechnung", "Aktuelle Rechnung", "Neue Forderungen"],
           "owed": ["Gesamtbetrag fällig", "Summe offen", "Neuer Saldo"],
           "debit": ["Der Betrag von {amount} wird am {date} von Ihrem Konto mit der Endung {last} abgebucht.",
                     "Lastschrifteinzug {amount} am {date} vom Konto ****{last}."]},
    "tr": {"retention": ["Teminat Kesintisi ({pct})", "Nakdi Teminat {pct}", "Kesin Teminat Kesintisi {pct}"],
           "retention_due": ["Ödenecek Tutar", "Net Ödenecek", "Ödenecek Net Tutar"],
           "plan": ["Taksit Planı", "{n} Taksitte Ödeme", "Ödeme Planı"],
           "instalment": ["{k}. Taksit (vade {date})", "{k}. Taksit - {date}", "Taksit {k}/{n} vade tarihi {date}"],
           "grid_own": ["VKN", "Vergi No", "Satıcı VKN"],
           "grid_buyer": ["Alıcı VKN", "Müşteri Vergi No", "Alıcı Vergi No"],
           "factoring": ["Bu fatura alacağı {f}'ne temlik edilmiştir. Ödemelerinizi yalnızca {f} adına IBAN {iban} "
                         "hesabına yapınız.",
                         "Faktoring: alacak {f}'ne devredilmiştir; ödeme yalnızca IBAN {iban} hesabına yapılır."],
           "factor_legal": ["Faktoring A.Ş."],
           "account": ["Hesap Özeti"], "previous": ["Önceki Dönem Bakiyesi"], "received": ["Tahsilat"],
           "arrears": ["Devreden Bakiye"], "this": ["Bu Fatura"], "owed": ["Toplam Borç"],
           "debit": ["{amount} tutarı {date} tarihinde sonu {last} ile biten hesabınızdan tahsil edilecektir."]},
}

US_LOCAL = ["County tax", "County sales tax", "City tax", "Local sales tax", "Transit district tax"]
US_STATE = ["State tax", "State sales tax", "Sales tax (state)"]


def own(doc):
    if not hasattr(doc, "ledger"):
        doc.ledger = random.Random(doc.seed * 7951 + 97)
    return doc.ledger


def plan(doc):
    """Settles the class once the document's own values, the stapled and the
    following pages' classes are."""
    rng = own(doc)
    draw = rng.random()
    doc.ledger_class = None
    if doc.einv or doc.fmt == "xml" or getattr(doc, "role", None) or not doc.priced or doc.kind != "invoice" or \
            getattr(doc, "overleaf_class", None) or getattr(doc, "staple_class", None):
        return
    t = doc.t
    plain = not (t.paid or t.withheld or t.rounding or t.gross_pricing) and t.total > 0
    if draw < 0.06 and plain and len(t.taxes) <= 2:
        retention(doc, rng)
    elif 0.06 <= draw < 0.12 and t.total > 0:
        instalments(doc, rng)
    elif 0.12 <= draw < 0.22 and doc.buyer is not None and doc.buyer.name != doc.buyer.person:
        vat_grid(doc, rng)
    elif 0.22 <= draw < 0.30 and doc.loc.iban_country and doc.loc.country != "CH":
        factoring(doc, rng)
    elif 0.30 <= draw < 0.37 and plain and doc.lang in ("en", "de") and doc.buyer is not None:
        account(doc, rng)
    elif 0.37 <= draw < 0.75 and doc.loc.country == "US" and plain and len(t.taxes) == 1 and \
            not doc.flags & {"no_tax", "per_line_tax"}:
        us_taxes(doc, rng)


# --- a retention below the total -----------------------------------------------------------

def retention(doc, rng):
    t = doc.t
    pct = D(rng.choice(["5", "5", "10", "3"]))
    held = q2(t.total * pct / 100)
    doc.retention = {"pct": pct, "held": held}
    t.paid = held
    at = [r for r, _ in doc.summary].index("total") + 1
    doc.summary[at:at] = [("retention", -held), ("retention_due", t.to_pay)]
    for what, value in (("the retention", held), ("amount due after the retention", t.to_pay)):
        doc.extra_known += [(f, canonical(value), what) for f in ("subtotal", "tax_amount", "total_amount")]
    doc.ledger_class = "retention"
    doc.feature("retention of %s%% held below the total" % pct)


def summary_label(doc, role):
    W = WORDS[doc.lang]
    if role == "retention":
        return fill(doc.ledger.choice(W["retention"]), pct=doc.rate(doc.retention["pct"]))
    return doc.ledger.choice(W["retention_due"])


# --- instalments in place of one due date --------------------------------------------------

def instalments(doc, rng):
    t = doc.t
    n = rng.choice([2, 3, 3, 4, 6])
    first = doc.issue + datetime.timedelta(days=rng.choice([7, 14, 30]))
    step = rng.choice([30, 30, 31, 14])
    part = q2(t.to_pay / n)
    rows = []
    for k in range(n):
        amount = part if k else t.to_pay - part * (n - 1)
        rows.append((k + 1, first + datetime.timedelta(days=step * k), amount))
    doc.instalments = rows
    # No single date the whole is due by: the plan replaces the due date.
    doc.due = None
    doc.pay["terms"] = "none"
    doc.pay.pop("also_terms", None)
    for k, when, amount in rows:
        doc.extra_known += [(f, when.isoformat(), "an instalment's date") for f in ("issue_date", "due_date")]
        doc.extra_known += [(f, canonical(amount), "an instalment") for f in ("subtotal", "tax_amount", "total_amount")]
    doc.ledger_class = "instalments"
    doc.feature("%d instalments with their dates" % n)


def instalment_band(doc, geo):
    from layout import Band, Block
    rng, W = doc.ledger, WORDS[doc.lang]
    n = len(doc.instalments)
    b = Block().add(fill(rng.choice(W["plan"]), n=n), size=doc.geo.base, bold=True)
    words = rng.choice(W["instalment"])
    for k, when, amount in doc.instalments:
        b.add((0, fill(words, k=k, n=n, date=doc.date(when))), (geo.width * 0.6, doc.amt(amount, "summary"), "r"),
              size=doc.geo.base - 0.5)
    return Band([(geo.left, b)], gap=10)


# --- both VAT numbers in the header grid ---------------------------------------------------

VAT_KINDS = ("gb_vat", "ie_vat", "de_vat", "at_uid", "nl_vat", "fr_vat", "it_vat", "pl_vat", "be_vat", "tr_vkn")


def vat_grid(doc, rng):
    mine = [x for x in doc.vendor.tax_ids if x[0] in VAT_KINDS]
    theirs = [x for x in doc.buyer.tax_ids if x[0] in VAT_KINDS]
    if not mine or not theirs:
        return
    W = WORDS[doc.lang]
    # Most keep the letterhead's words for their own number, "your" for the customer's.
    own_label, buyer_label = rng.choice(W["grid_own"]), rng.choice(W["grid_buyer"])
    pairs = [(own_label, mine[0][1]), (buyer_label, theirs[0][1])]
    if chance(rng, 0.35):
        pairs.reverse()
    at = rng.randrange(0, len(doc.refs) + 1)
    doc.refs[at:at] = pairs
    doc.pay["grid_id_forms"] = list(mine[0][2])
    doc.style_overrides = dict(getattr(doc, "style_overrides", {}), header=rng.choice(["grid", "grid", "kv", "lines"]))
    doc.ledger_class = "vat_grid"
    doc.feature("vendor's and customer's VAT numbers in the header grid")


# --- a claim assigned to a factoring company ------------------------------------------------

def factoring(doc, rng):
    from words import STEMS
    W = WORDS[doc.lang if doc.loc.lang == doc.lang else "en"]
    stem = rng.choice([s for s in STEMS[doc.loc.country] if s not in doc.vendor.name and
                       (doc.buyer is None or s not in doc.buyer.name)])
    name = "%s %s" % (stem, rng.choice(W["factor_legal"]))
    account = ids.make_iban(rng, doc.loc.iban_country)
    doc.factor = {"name": name, "iban": account, "bic": ids.bic(rng, doc.loc.iban_country),
                  "words": rng.choice(W["factoring"])}
    for kept in doc.pay["ibans"]:
        doc.extra_known.append(("iban", kept, "vendor's own account, the claim assigned to a factor"))
    doc.extra_known.append(("vendor_name", name, "the factoring company"))
    # The letterhead's bank stays in the footer; the payment part names the factor's.
    doc.pay["payee_ibans"] = [account]
    doc.pay["slip"] = False
    doc.pay["customer_iban"] = None
    if doc.pay["ibans"]:
        doc.style_overrides = dict(getattr(doc, "style_overrides", {}), bank_place="footer")
    doc.ledger_class = "factoring"
    doc.feature("claim assigned to a factor%s" % (", own bank in the footer" if doc.pay["ibans"] else ""))


def factoring_lines(doc, width, size):
    """The assignment's sentence, broken into lines that keep the account whole."""
    from layout import iban_text, wrap
    f = doc.factor
    account = iban_text(doc, f["iban"])
    text = fill(f["words"], f=f["name"], iban=account.replace(" ", "\x00"), bic=f["bic"])
    return [line.replace("\x00", " ") for line in wrap(text, width, size)]


# --- an account summary above the charges --------------------------------------------------

def account(doc, rng):
    t = doc.t
    previous = q2(t.total * D(str(round(rng.uniform(0.6, 1.6), 2))))
    arrears = D(0) if chance(rng, 0.4) else q2(previous * D(rng.choice(["0.5", "1", "0.25"])))
    doc.account = {"previous": previous, "received": previous - arrears, "arrears": arrears,
                   "paid_on": doc.issue - datetime.timedelta(days=rng.randrange(5, 25)),
                   "owed": t.total + arrears, "last": "%04d" % rng.randrange(10000)}
    a = doc.account
    for what, value in (("the previous balance", previous), ("the payment received", a["received"]),
                        ("the arrears", arrears), ("the total owed with the arrears", a["owed"])):
        if value:
            doc.extra_known += [(f, canonical(value), what) for f in ("subtotal", "tax_amount", "total_amount")]
    doc.extra_known += [(f, a["paid_on"].isoformat(), "the last payment's date") for f in ("issue_date", "due_date")]
    doc.ledger_class = "account"
    doc.feature("account summary with previous balance%s" % (" and arrears" if arrears else ""))


def account_band(doc, geo):
    from layout import Band, Block
    rng, W, a = doc.ledger, WORDS[doc.lang], doc.account
    amt = lambda v: doc.amt(v, "summary")  # noqa: E731
    b = Block().add(rng.choice(W["account"]), size=doc.geo.base, bold=True)
    x = min(geo.width, 320)
    rows = [(rng.choice(W["previous"]), amt(a["previous"])),
            (fill(rng.choice(W["received"]), date=doc.date(a["paid_on"])), amt(-a["received"]))]
    if a["arrears"] or chance(rng, 0.5):
        rows.append((rng.choice(W["arrears"]), amt(a["arrears"])))
    rows.append((rng.choice(W["this"]), amt(doc.t.total)))
    rows.append((rng.choice(W["owed"]), doc.amt(a["owed"], "total")))
    for k, (label, value) in enumerate(rows):
        b.add((0, label), (x, value, "r"), size=doc.geo.base - 0.5, bold=k == len(rows) - 1)
    return Band([(geo.left, b)], gap=12)


def debit_line(doc):
    if not doc.due:
        return None
    a = doc.account
    return fill(doc.ledger.choice(WORDS[doc.lang]["debit"]), amount=doc.amt(a["owed"], "text"),
                date=doc.date(doc.due), last=a["last"])


# --- state and county sales tax ------------------------------------------------------------

def us_taxes(doc, rng):
    t = doc.t
    combined = t.taxes[0].rate
    local = D(rng.choice(["1", "1.5", "2", "2.25", "0.5"]))
    if local >= combined:
        return
    base = t.taxes[0].base
    state = combined - local
    t.taxes = [TaxLine(state, base, q2(base * state / 100), rng.choice(US_STATE)),
               TaxLine(local, base, q2(base * local / 100), rng.choice(US_LOCAL))]
    old = t.total
    t.gross = t.total = t.net + t.tax + (0 if t.shipping_taxed else t.shipping)
    rows = []
    for role, value in doc.summary:
        if role == "tax":
            rows.extend(("tax", x) for x in t.taxes)
            if chance(rng, 0.4):
                rows.append(("tax_sum", t.tax))
        else:
            rows.append((role, t.total if value == old and role == "total" else value))
    doc.summary = rows
    for x in t.taxes:
        doc.extra_known += [(f, canonical(x.tax), "one of the sales taxes") for f in ("subtotal", "tax_amount",
                                                                                     "total_amount")]
    doc.ledger_class = "us_taxes"
    doc.feature("state and local sales tax on separate lines")
