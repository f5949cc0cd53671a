#!/usr/bin/python3
"""Checks that a generated document agrees with itself and with its truth:
its amounts add up, its accounts and tax numbers pass their checks, and
every true value it claims to print is printed. hunt.py runs problems() on
every document it writes; run this file to check a range of seeds, that a
seed always gives the same bytes, and that the PDF text layer holds the
values:
    /usr/bin/python3 bench/layout_hunt/selfcheck.py [COUNT]
"""

import re
import subprocess
import sys
import tempfile
from decimal import Decimal

import ids
from fmt import q2

KNOWN = {"GBP", "USD", "EUR", "CHF", "TRY", "AUD", "CAD"}


def arithmetic(doc):
    t, out = doc.t, []
    for item in doc.items:
        if item.amount != q2(item.qty * item.price):
            out.append("item %r does not multiply out" % item.desc)
    if t.goods != sum((i.amount for i in doc.items), Decimal(0)):
        out.append("items do not add up to the goods total")
    tolerance = Decimal("0.005") * (len(doc.items) + 1)
    if t.gross_pricing:
        if t.net + t.tax != t.total:
            out.append("net and included tax do not make the total")
        for tax in t.taxes:
            if tax.tax != q2((tax.base + tax.tax) * tax.rate / (100 + tax.rate)):
                out.append("included tax at %s is not carved out of its gross" % tax.rate)
    else:
        shipping = t.shipping if t.shipping_taxed else 0
        if t.net != t.goods - t.discount + shipping:
            out.append("net is not goods less discount plus shipping")
        for tax in t.taxes:
            if abs(tax.tax - tax.base * tax.rate / 100) > tolerance:
                out.append("tax at %s is not its rate of its base" % tax.rate)
        untaxed = 0 if t.shipping_taxed else t.shipping
        if t.total != t.net + t.tax + untaxed + t.rounding:
            out.append("net, tax, shipping and rounding do not make the total")
        if t.rounding and (abs(t.rounding) >= Decimal("0.03") or (t.total * 20) % 1):
            out.append("cash rounding is not to 0.05")
    if t.paid > t.total or t.to_pay != t.total - t.paid - t.withheld:
        out.append("payments do not leave the amount to pay")
    roles = {role for role, _ in doc.summary}
    settled = any(r.startswith("settle_") for r in roles)
    if (t.paid and not settled and not {"paid", "advance", "advance_net", "retention"} & roles) or (t.withheld and "withheld" not in roles):
        out.append("the amount to pay deducts what the summary does not show")
    values = {"goods": t.goods, "net": t.net, "total": t.total, "gross": t.gross, "tax_sum": t.tax,
              "discount": -t.discount, "shipping": t.shipping, "rounding": t.rounding, "paid": -t.paid,
              "balance": t.to_pay, "to_pay": t.to_pay, "withheld": -t.withheld}
    for role, value in doc.summary:
        if role in values and value != values[role]:
            out.append("summary row %s shows %s, not %s" % (role, value, values[role]))
    return out


def identifiers(doc, truth):
    out = []
    for account in doc.vendor.ibans + ([doc.pay["customer_iban"]] if doc.pay.get("customer_iban") else []):
        if not ids.valid_iban(account):
            out.append("IBAN %s fails its check" % account)
    if doc.pay.get("customer_iban") in (truth["iban"] or []):
        out.append("the customer's IBAN is in the truth")
    for kind, printed, forms in doc.vendor.tax_ids + (doc.buyer.tax_ids if doc.buyer else []):
        if not ids.TAX_ID_CHECKS[kind](forms[0]):
            out.append("tax number %s fails its check" % printed)
    for _, _, forms in doc.buyer.tax_ids if doc.buyer else []:
        if set(forms) & set(truth["tax_id"] or []):
            out.append("the buyer's tax number is in the truth")
    return out


def printed(doc, text, truth):
    """Every value the truth holds is on the document in some printed form."""
    out = []

    def need(what, *forms):
        if not any(f in text for f in forms):
            out.append("%s not printed (%s)" % (what, forms[0]))

    need("vendor name", doc.vendor.name)
    if doc.number:
        need("document number", doc.number)
    need("issue date", doc.date(doc.issue))
    if truth["due_date"]:
        need("due date", doc.date(doc.due))
    for account in truth["iban"] or []:
        need("IBAN", ids.grouped(account), account)
    if truth["tax_id"]:
        for _, shown, forms in doc.vendor.tax_ids:
            if set(forms) & set(truth["tax_id"]):
                need("tax number", shown)
    if "total" in {role for role, _ in doc.summary}:
        need("total", doc.money.number(doc.t.total))
    if doc.priced and "no_tax" not in doc.flags:
        need("tax", doc.money.number(doc.t.tax), *[doc.money.number(x.tax) for x in doc.t.taxes])
    return out


def shapes(truth):
    out = []
    for field in ("subtotal", "tax_amount", "total_amount"):
        for v in truth[field] or []:
            if not re.fullmatch(r"-?\d+\.\d\d", v):
                out.append("%s %r is not canonical" % (field, v))
    for field in ("issue_date", "due_date"):
        for v in truth[field] or []:
            if not re.fullmatch(r"\d{4}-\d\d-\d\d", v):
                out.append("%s %r is not ISO" % (field, v))
    if truth["currency"] and not set(truth["currency"]) <= KNOWN:
        out.append("unknown currency %r" % truth["currency"])
    return out


def restated(doc, truth):
    """A paper that restates others adds up, and none of what it restates
    is among its own values."""
    p, out = getattr(doc, "paper", None) or {}, []
    if "rows" in p and p["closing"] != p["opening"] + sum(r["amount"] for r in p["rows"]):
        out.append("the statement's balance is not its items added up")
    if "open" in p and p["claim"] != sum(i["amount"] for i in p["open"]) + p["fee"] + p.get("interest", 0):
        out.append("the reminder claims more or less than its invoices, interest and fee")
    if "paid" in p and p["total"] != sum(i["amount"] - i["discount"] for i in p["paid"]):
        out.append("the remittance's total is not what it pays")
    for inv in p.get("rows", []) + p.get("open", []) + p.get("paid", []):
        if inv["number"] in (truth["document_number"] or []):
            out.append("a restated invoice's number %s is in the truth" % inv["number"])
    if not doc.priced and (truth["total_amount"] or truth["due_date"]):
        out.append("a paper without amounts of its own has a true total or due date")
    return out


def problems(doc, text, truth):
    return arithmetic(doc) + identifiers(doc, truth) + printed(doc, text, truth) + shapes(truth) + \
        restated(doc, truth)


# --- reading an e-invoice back -----------------------------------------------------------

def einvoice_of(name, data):
    """The XML an e-invoice travels in: the file, a message's attachment, or
    the file embedded in a PDF."""
    import email
    from email import policy
    if name.endswith(".xml"):
        return data
    if name.endswith(".eml"):
        msg = email.message_from_bytes(data, policy=policy.default)
        for part in msg.walk():
            if (part.get_filename() or "").endswith(".xml"):
                return part.get_payload(decode=True)
        return None
    with tempfile.TemporaryDirectory() as work:
        path = work + "/in.pdf"
        with open(path, "wb") as f:
            f.write(data)
        listed = subprocess.run(["qpdf", "--list-attachments", path], capture_output=True, text=True).stdout
        keys = [line.split(" -> ")[0].strip() for line in listed.splitlines() if " -> " in line]
        if not keys:
            return None
        return subprocess.run(["qpdf", "--show-attachment=" + keys[0], path], capture_output=True).stdout


def read_back(xml):
    """Field -> value as the XML states it where a reader looks first (the
    payable amount aside: the total is the amount with tax)."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(xml)

    def first(*paths):
        for path in paths:
            hits = root.findall(path)
            if hits and hits[0].text:
                return hits[0].text.strip()
        return None

    if root.tag.endswith("CrossIndustryInvoice"):
        s = "./{*}SupplyChainTradeTransaction/{*}ApplicableHeaderTradeSettlement/"
        m = s + "{*}SpecifiedTradeSettlementHeaderMonetarySummation/"
        day = lambda t: t and "%s-%s-%s" % (t[:4], t[4:6], t[6:8])  # noqa: E731
        return {"document_number": first("./{*}ExchangedDocument/{*}ID"),
                "issue_date": day(first("./{*}ExchangedDocument/{*}IssueDateTime/{*}DateTimeString")),
                "due_date": day(first(s + "{*}SpecifiedTradePaymentTerms/{*}DueDateDateTime/{*}DateTimeString")),
                "subtotal": first(m + "{*}TaxBasisTotalAmount"), "tax_amount": first(m + "{*}TaxTotalAmount"),
                "total_amount": first(m + "{*}GrandTotalAmount"), "currency": first(s + "{*}InvoiceCurrencyCode"),
                "iban": first(s + "{*}SpecifiedTradeSettlementPaymentMeans/{*}PayeePartyCreditorFinancialAccount/{*}IBANID")}
    return {"document_number": first("./{*}ID"), "issue_date": first("./{*}IssueDate"),
            "due_date": first("./{*}DueDate"), "subtotal": first("./{*}LegalMonetaryTotal/{*}TaxExclusiveAmount"),
            "tax_amount": first("./{*}TaxTotal/{*}TaxAmount"),
            "total_amount": first("./{*}LegalMonetaryTotal/{*}TaxInclusiveAmount"),
            "currency": first("./{*}DocumentCurrencyCode"),
            "iban": first("./{*}PaymentMeans/{*}PayeeFinancialAccount/{*}ID")}


def rf_ok(text):
    t = text.replace(" ", "")
    return t.startswith("RF") and int(t[4:] + "2715" + t[2:4]) % 97 == 1


def qr_ok(text):
    table, carry = [0, 9, 4, 6, 8, 2, 7, 1, 3, 5], 0
    for ch in text.replace(" ", ""):
        carry = table[(carry + int(ch)) % 10]
    return carry == 0


# --- the standalone check ----------------------------------------------------------------

def main():
    from documents import build
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    failures = []
    # Published examples the check-digit code must accept.
    for kind, number in [("de_vat", "DE136695976"), ("at_uid", "ATU13585627"), ("au_abn", "51824753556"),
                         ("ie_vat", "IE6388047V"), ("ch_uid", "CHE116281710"), ("gb_vat", "GB980780684")]:
        if not ids.TAX_ID_CHECKS[kind](number):
            failures.append("%s %s rejected" % (kind, number))
    for account in ["GB82WEST12345698765432", "DE89370400440532013000", "CH9300762011623852957"]:
        if not ids.valid_iban(account):
            failures.append("IBAN %s rejected" % account)
    # Published payment references, and references made here, pass their checks.
    import random
    from layout import creditor_reference, qr_reference
    rng = random.Random(7)
    for check, text in [(rf_ok, "RF18 5390 0754 7034"), (qr_ok, "21 00000 00003 13947 14300 09017")] + \
            [(rf_ok, creditor_reference(rng)) for _ in range(20)] + [(qr_ok, qr_reference(rng)) for _ in range(20)]:
        if not check(text):
            failures.append("payment reference %s fails its check" % text)
    from fmt import turkish_words
    for value, words in [("1296.00", ("BinİkiYüzDoksanAltı", "Sıfır")), ("0.50", ("Sıfır", "Elli")),
                         ("101.07", ("YüzBir", "Yedi")), ("2000000", ("İkiMilyon", "Sıfır")),
                         ("11111.11", ("OnBirBinYüzOnBir", "OnBir"))]:
        if turkish_words(Decimal(value)) != words:
            failures.append("%s in Turkish words is %s" % (value, turkish_words(Decimal(value))))
    built = {}
    for seed in range(count):
        try:
            result = build(seed)
        except AssertionError as e:
            failures.append(str(e))
            continue
        built[seed] = result
    # A seed settles every byte.
    by_format = {}
    for seed, (record, _, _) in built.items():
        by_format.setdefault(record["format"], []).append(seed)
    for fmt, seeds in by_format.items():
        for seed in seeds[:3]:
            if build(seed)[1] != built[seed][1]:
                failures.append("seed %d (%s) gives different bytes on a second run" % (seed, fmt))
    # File names a user's folder can hold.
    for seed, (record, _, name) in built.items():
        if any(ch in name for ch in '\\/:*?"<>|') or len(name.encode("utf-8")) > 255 or name.startswith("."):
            failures.append("seed %d: file name %r" % (seed, name))
    # An e-invoice, wherever it travels, states the truth where a reader looks.
    for seed, (record, data, name) in built.items():
        if not any(f.startswith("e-invoice") for f in record["features"]):
            continue
        xml = einvoice_of(name, data)
        if xml is None:
            failures.append("seed %d: the e-invoice is not in %s" % (seed, name))
            continue
        for field, value in read_back(xml).items():
            truth = record["truth"][field]
            if value is not None and (truth is None or value not in truth):
                failures.append("seed %d: the e-invoice states %s %s, the truth %s" % (seed, field, value, truth))
            if value is None and truth is not None and field != "iban":
                failures.append("seed %d: the e-invoice states no %s" % (seed, field))
    # The text layer of a PDF holds what the truth says it prints.
    with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
        for seed in by_format.get("pdf", [])[:40]:
            record, data, _ = built[seed]
            f.seek(0)
            f.truncate()
            f.write(data)
            f.flush()
            text = subprocess.run(["pdftotext", "-layout", f.name, "-"], capture_output=True, text=True).stdout
            for field in ("document_number", "iban"):
                for value in record["truth"][field] or []:
                    flat = re.sub(r"\s", "", text)
                    if re.sub(r"\s", "", value) not in flat:
                        failures.append("seed %d: %s %s not in the PDF text" % (seed, field, value))
    for line in failures:
        print("FAIL", line)
    print("%d seeds, %d failures" % (count, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
