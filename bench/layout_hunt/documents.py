"""One seed's document as files: the bytes to extract from and the record
of its truth and layout."""

import datetime

from fmt import canonical, q2
from layout import compose
from model import FIELDS, make_document, truth
from names import file_name
from render import email_body_kind, email_bytes, html_body, pdf_bytes, scan_bytes, text_body
from selfcheck import identifiers, problems
import einvoice
from model import chance


def warm():
    """Loads the fonts once, before worker processes are forked."""
    from layout import measure
    from render import TTF, fonts
    measure("x", 9)
    measure("x", 9, True)
    for name in TTF:
        fonts(type("L", (), {"font": name})())


def describe(doc, body):
    m = doc.money
    grouping = {",": "1,234", ".": "1.234", " ": "1 234", "'": "1'234", "’": "1’234", "": "1234"}[m.thousands]
    head = "%s/%s %s %s%s" % (doc.loc.country, doc.lang, doc.kind, doc.fmt, "/" + body if body else "")
    money = "%s%s%s, currency %s %s (%s)" % (grouping, m.decimal, "56", m.symbol, m.position, m.display)
    if doc.neg:
        money += ", negative %s on %s" % (m.negative, doc.neg)
    return [head, money, "dates " + doc.date_key] + sorted(doc.flags) + doc.features


def build(seed, allowed=None, kinds=None):
    """(record, file bytes, file name) of a seed, or None when its format or
    type is not among the allowed ones. Raises when the document contradicts itself."""
    doc = make_document(seed, allowed, kinds)
    if doc is None:
        return None
    e = doc.einv
    companion = None
    body = ("attach" if e else email_body_kind(doc)) if doc.fmt == "eml" else None
    medium = {"text": "text", "html": "html"}.get(body, "pdf")
    # A lone e-invoice has no pages, unless it carries its picture inside.
    drawn = not e or e["carrier"] != "xml" or e.get("embed_pdf")
    shown, pdf = [], None
    if drawn:
        layout = doc.layout = compose(doc, medium)
        shown = layout.texts()
        pdf = pdf_bytes(layout) if medium == "pdf" else None
    if e:
        if e.get("embed_pdf"):
            e["pdf"] = pdf
        xml, facts = einvoice.xml_bytes(doc)
        if e["carrier"] == "eml" and not chance(doc.rng, 0.65):
            pdf = None  # the XML alone, with a short note
    if doc.fmt == "scan":
        data, ext = scan_bytes(doc, pdf), "pdf"
    elif doc.fmt == "xml":
        data, ext = xml, "xml"
    elif doc.fmt == "pdf":
        data, ext = pdf, "pdf"
        if e:
            data = einvoice.embed(doc, pdf, xml, einvoice.attachment_name(doc))
    else:
        title = doc.L["title"][doc.kind][0]
        extra = [(xml, "application", doc.rng.choice(["xml", "xml", "octet-stream"]), einvoice.attachment_name(doc))] \
            if e else []
        if body == "attach" and pdf is not None:
            import bundle
            companion = bundle.plan(doc)
            if companion:
                extra.append((companion[1], "application", "pdf", companion[2]))
        data, said = email_bytes(doc, body, text_body(layout) if drawn else "",
                                 html_body(layout, title) if body == "html" else "", pdf, extra)
        shown.append(said)
        ext = "eml"
    name, how = file_name(doc, ext, subject=getattr(doc, "subject", None))
    doc.feature("file name %s (%s)" % (name, how))
    text = "\n".join(shown)
    if e:
        values = einvoice.truth(doc, facts)
        found = einvoice.problems(doc, xml, facts, values) + identifiers(doc, values)
        doc.extra_known.extend(einvoice.known(doc, facts))
    else:
        values = truth(doc, text)
        found = problems(doc, text, values)
    if found:
        raise AssertionError("seed %d: %s" % (seed, "; ".join(found)))
    record = {"seed": seed, "name": name, "format": doc.fmt, "kind": doc.kind, "locale": doc.loc.country,
              "lang": doc.lang, "features": describe(doc, body), "truth": {f: values[f] for f in FIELDS},
              "known": known_values(doc)}
    if companion:
        record["alternatives"] = [record["truth"], {f: companion[3][f] for f in FIELDS}]
    return record, data, name


def known_values(doc):
    """Every value the document prints that a reader might take for a field,
    by what it is: field -> {canonical value: what it is}. The hunt names a
    wrong value by this."""
    t, v, b = doc.t, doc.vendor, doc.buyer
    known = {f: {} for f in FIELDS + ["amount"]}

    def put(field, value, what):
        if value is not None and value != "":
            known[field].setdefault(str(value), what)

    for key, _, value in doc.ref_values:
        what = key.replace("_", " ")
        if isinstance(value, datetime.date):
            put("issue_date", value.isoformat(), what)
        elif isinstance(value, tuple):
            put("issue_date", value[0].isoformat(), what + " start")
            put("issue_date", value[1].isoformat(), what + " end")
        else:
            put("document_number", value, what)
    if doc.orig:
        put("document_number", doc.orig[0], "credited invoice's number")
        put("issue_date", doc.orig[1].isoformat(), "credited invoice's date")
    if doc.due:
        put("issue_date", doc.due.isoformat(), "due date")
    put("issue_date", doc.issue.isoformat(), "issue date")
    if doc.pay.get("paid_on"):
        put("issue_date", doc.pay["paid_on"].isoformat(), "date paid" if doc.pay["paid_in_full"] else "deposit date")
    if doc.pay.get("skonto_date"):
        put("issue_date", doc.pay["skonto_date"].isoformat(), "early-payment discount date")
    known["due_date"] = known["issue_date"]
    amounts = [("total", t.total), ("gross before rounding", t.gross), ("net", t.net), ("goods before discount", t.goods),
               ("tax sum", t.tax), ("amount to pay", t.to_pay), ("amount paid", t.paid), ("withheld tax", t.withheld),
               ("discount", t.discount), ("shipping", t.shipping)]
    amounts += [("tax at %s%%" % x.rate, x.tax) for x in t.taxes] + [("tax base at %s%%" % x.rate, x.base) for x in t.taxes]
    amounts += [("tax base plus tax at %s%%" % x.rate, x.base + x.tax) for x in t.taxes]
    amounts += [("an item's tax", q2(i.amount * i.rate / 100)) for i in doc.items]
    amounts += [("an item's amount", i.amount) for i in doc.items] + [("an item's unit price", i.price) for i in doc.items]
    for what, value in amounts:
        if value or what == "amount to pay":
            put("amount", canonical(abs(value)), what)
    for field in ("subtotal", "tax_amount", "total_amount"):
        known[field] = known["amount"]
    del known["amount"]
    if b:
        put("vendor_name", b.name, "buyer's name")
        put("vendor_name", b.short, "buyer's name")
        put("vendor_name", b.person, "buyer's contact")
        for _, printed, forms in b.tax_ids:
            for form in forms:
                put("tax_id", form, "buyer's tax number")
    put("vendor_name", getattr(doc, "sender", None), "e-mail sender's name")
    put("vendor_name", v.logo, "logo word")
    put("vendor_name", v.bank, "bank's name")
    put("vendor_name", v.person, "vendor's director or contact")
    put("tax_id", v.register, "company register number")
    for field, value, what in doc.extra_known:
        put(field, value, what)
    put("iban", doc.pay.get("customer_iban"), "customer's own IBAN")
    for account in v.ibans:
        put("iban", account, "vendor's account not printed")
    return known
