"""Structured e-invoices: UBL 2.1 Invoice and CreditNote (Peppol BIS,
XRechnung, the Turkish e-Fatura profile) and UN/CEFACT Cross Industry
Invoice (Factur-X, ZUGFeRD, XRechnung), written from the same document
the layout prints, as a file of their own, attached to a message or
embedded in the PDF.

A reader that finds an e-invoice takes its values from the structured
data alone, so the truth of such a document is what the XML states:
truth() reads it off the facts the writer records as it writes them.
"""

import os
import subprocess
import tempfile
from decimal import Decimal
from xml.sax.saxutils import escape, quoteattr

import ids
from fmt import canonical, q2, turkish_words
from model import chance, weighted

D = Decimal
# Where suppliers send e-invoices, and in which syntax.
SYNTAX = {"DE": [("cii", 55), ("ubl", 45)], "FR": [("cii", 1)], "AT": [("ubl", 70), ("cii", 30)],
          "BE": [("ubl", 80), ("cii", 20)], "NL": [("ubl", 1)], "IT": [("ubl", 1)], "PL": [("ubl", 1)],
          "GB": [("ubl", 1)], "IE": [("ubl", 1)], "AU": [("ubl", 1)], "TR": [("ubl", 1)]}
UBL_NS = {"Invoice": "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2",
          "CreditNote": "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2"}
CAC = "urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
CBC = "urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"
CII_NS = {"rsm": "urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100",
          "ram": "urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100",
          "udt": "urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100",
          "qdt": "urn:un:unece:uncefact:data:standard:QualifiedDataType:100"}
SCHEME = {"gb_vat": "VAT", "ie_vat": "VAT", "de_vat": "VAT", "at_uid": "VAT", "nl_vat": "VAT", "fr_vat": "VAT",
          "it_vat": "VAT", "pl_vat": "VAT", "be_vat": "VAT", "de_stnr": "FC", "au_abn": "GST", "tr_vkn": "VKN"}


def eligible(doc, flags):
    return doc.kind in ("invoice", "credit_note") and doc.loc.country in SYNTAX and "gross_pricing" not in flags \
        and doc.buyer is not None


def plan_early(rng, doc, flags):
    """Whether the document is an e-invoice and how it travels; settled
    before the totals, since an e-invoice reckons its tax per rate."""
    doc.einv = None
    if doc.fmt == "xml":
        carrier = "xml"
    elif doc.fmt == "pdf" and doc.loc.country in ("DE", "FR", "AT", "BE") and chance(rng, 0.2):
        carrier = "pdf"
    elif doc.fmt == "eml" and chance(rng, 0.25):
        carrier = "eml"
    else:
        return
    if not eligible(doc, flags):
        return
    syntax = "cii" if carrier == "pdf" else weighted(rng, SYNTAX[doc.loc.country])
    doc.einv = {"syntax": syntax, "carrier": carrier}
    flags.discard("per_line_tax")
    if doc.loc.country == "TR" and "withholding" in flags and syntax != "ubl":
        flags.discard("withholding")


def plan_late(rng, doc):
    """What the e-invoice carries beside the printed document's values."""
    e = doc.einv
    tr = doc.loc.country == "TR"
    if doc.kind == "credit_note":
        e["negative"] = not tr and chance(rng, 0.2)   # an invoice with negative amounts
        if e["negative"]:
            doc.neg = "all"
    e["root"] = "CreditNote" if e["syntax"] == "ubl" and doc.kind == "credit_note" and not tr and not e.get("negative") \
        else "Invoice"
    if tr:
        e["profile"] = rng.choice(["TEMELFATURA", "TICARIFATURA", "EARSIVFATURA"])
    elif e["syntax"] == "ubl":
        e["profile"] = rng.choice(["urn:cen.eu:en16931:2017#compliant#urn:fdc:peppol.eu:2017:poacc:billing:3.0"] * 3 +
                                  (["urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"]
                                   if doc.loc.country == "DE" else []))
    else:
        e["profile"] = rng.choice(["urn:cen.eu:en16931:2017", "urn:cen.eu:en16931:2017#conformant#urn:factur-x.eu:1p0:extended",
                                   "urn:factur-x.eu:1p0:basic"] +
                                  (["urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0"]
                                   if doc.loc.country == "DE" else []))
    # How the buyer pays: to the seller's account, by direct debit, or as the terms say.
    e["means"] = weighted(rng, [("transfer", 80), ("debit", 8 if doc.loc.iban_country else 0), ("none", 12)])
    if doc.kind == "credit_note":
        e["means"] = "none" if chance(rng, 0.7) else "transfer"
    if e["means"] == "transfer" and doc.vendor.ibans:
        e["ibans"] = doc.pay["ibans"] or doc.vendor.ibans[:1]
        doc.pay["ibans"] = list(e["ibans"])
        doc.pay.pop("customer_iban", None)
    elif e["means"] == "debit":
        e["ibans"] = []
        doc.pay["ibans"] = []
        doc.pay["customer_iban"] = doc.pay.get("customer_iban") or ids.make_iban(rng, doc.loc.iban_country)
        e["mandate"] = "MNDT-%06d" % rng.randrange(10 ** 6)
    else:
        e["ibans"] = []
        doc.pay["ibans"] = []
    e["seller_ids"] = [(kind, forms[0]) for kind, _, forms in doc.vendor.tax_ids]
    e["buyer_ids"] = [(kind, forms[0]) for kind, _, forms in doc.buyer.tax_ids]
    e["trading"] = getattr(doc.vendor, "trading", None) or (doc.vendor.short if chance(rng, 0.3) else None)
    e["legal_entity"] = not tr and chance(rng, 0.75)
    e["leitweg"] = "%02d%03d%03d-%05d-%02d" % (rng.randrange(1, 17), rng.randrange(1000), rng.randrange(1000),
                                              rng.randrange(10 ** 5), rng.randrange(100)) \
        if "xrechnung" in e["profile"] else None
    e["uuid"] = "%032x" % rng.getrandbits(128)
    e["embed_pdf"] = e["carrier"] == "xml" and e["syntax"] == "ubl" and chance(rng, 0.2)
    e["words"] = tr and chance(rng, 0.7)
    doc.feature("e-invoice %s %s%s, %s" % (e["syntax"], e["root"], " negative" if e.get("negative") else "",
                                          e["carrier"]))


# --- writing ----------------------------------------------------------------------

class X:
    """A tiny XML writer that keeps the order and prefixes it is given."""

    def __init__(self):
        self.out = ['<?xml version="1.0" encoding="UTF-8"?>']
        self.depth = 0

    def open(self, tag, **attrs):
        self.out.append("  " * self.depth + "<%s%s>" % (tag, attributes(attrs)))
        self.depth += 1

    def close(self, tag):
        self.depth -= 1
        self.out.append("  " * self.depth + "</%s>" % tag)

    def leaf(self, tag, text, **attrs):
        if text is None or text == "":
            return
        self.out.append("  " * self.depth + "<%s%s>%s</%s>" % (tag, attributes(attrs), escape(str(text)), tag))

    def text(self):
        return "\n".join(self.out) + "\n"


def attributes(attrs):
    return "".join(" %s=%s" % (k.replace("__", ":").replace("_", ":") if k.startswith("xmlns") else k, quoteattr(v))
                   for k, v in attrs.items() if v is not None)


def money(value):
    return "%.2f" % q2(value)


def signed(e, value):
    return -value if e.get("negative") else value


def tax_category(doc, rate):
    if "reverse_charge" in doc.flags:
        return "AE"
    if "no_tax" in doc.flags:
        return "E"
    return "Z" if rate == 0 else "S"


def unit_code(item):
    return "HUR" if item.unit in ("hrs", "Std.", "saat") else "MON" if item.unit in ("month", "Monat", "ay") else "C62"


def exemption(doc):
    if "reverse_charge" in doc.flags:
        return "Reverse charge"
    if "no_tax" in doc.flags:
        return {"de": "Kleinunternehmer gem. § 19 UStG", "tr": "KDV'den muaf"}.get(doc.lang, "Exempt")
    return None


def facts_of(doc):
    """The values the XML states, as the writer computes them."""
    t, e = doc.t, doc.einv
    return {
        "lines": t.goods, "allowance": t.discount, "charge": t.shipping if t.shipping_taxed else D(0),
        "net": t.net, "tax": t.tax, "gross": t.gross, "rounding": t.rounding, "prepaid": t.paid,
        "withheld": t.withheld, "payable": t.total - t.paid - t.withheld,
        "tax_local": q2(t.tax * doc.fx) if getattr(doc, "fx", None) else None,
    }


def ubl(doc):
    e, t, v, b, f = doc.einv, doc.t, doc.vendor, doc.buyer, facts_of(doc)
    rng = doc.rng
    root = e["root"]
    tr = doc.loc.country == "TR"
    credit = root == "CreditNote"
    x = X()
    x.open(root, xmlns=UBL_NS[root], xmlns_cac=CAC, xmlns_cbc=CBC)
    if tr:
        x.leaf("cbc:UBLVersionID", "2.1")
        x.leaf("cbc:CustomizationID", "TR1.2")
        x.leaf("cbc:ProfileID", e["profile"])
    else:
        x.leaf("cbc:CustomizationID", e["profile"])
        x.leaf("cbc:ProfileID", "urn:fdc:peppol.eu:2017:poacc:billing:01:1.0")
    x.leaf("cbc:ID", doc.number)
    if tr:
        x.leaf("cbc:CopyIndicator", "false")
        u = e["uuid"].upper()
        x.leaf("cbc:UUID", "%s-%s-%s-%s-%s" % (u[:8], u[8:12], u[12:16], u[16:20], u[20:]))
    x.leaf("cbc:IssueDate", doc.issue.isoformat())
    if tr:
        x.leaf("cbc:IssueTime", "%02d:%02d:00" % (rng.randrange(8, 19), rng.randrange(60)))
    if doc.due and not credit:
        x.leaf("cbc:DueDate", doc.due.isoformat())
    if credit:
        x.leaf("cbc:CreditNoteTypeCode", "381")
    else:
        x.leaf("cbc:InvoiceTypeCode", ("IADE" if doc.kind == "credit_note" else "SATIS") if tr else "380")
    for note in notes(doc, f):
        x.leaf("cbc:Note", note)
    x.leaf("cbc:DocumentCurrencyCode", doc.cur)
    if f["tax_local"] is not None:
        x.leaf("cbc:TaxCurrencyCode", doc.loc.currency)
    x.leaf("cbc:BuyerReference", e["leitweg"] or ref(doc, "order_no") or (None if tr else b.person))
    if ref(doc, "order_no"):
        x.open("cac:OrderReference")
        x.leaf("cbc:ID", ref(doc, "order_no"))
        x.close("cac:OrderReference")
    if doc.orig:
        x.open("cac:BillingReference")
        x.open("cac:InvoiceDocumentReference")
        x.leaf("cbc:ID", doc.orig[0])
        x.leaf("cbc:IssueDate", doc.orig[1].isoformat())
        x.close("cac:InvoiceDocumentReference")
        x.close("cac:BillingReference")
    if e.get("embed_pdf"):
        x.open("cac:AdditionalDocumentReference")
        x.leaf("cbc:ID", doc.number)
        x.open("cac:Attachment")
        x.leaf("cbc:EmbeddedDocumentBinaryObject", e["pdf_b64"], mimeCode="application/pdf",
               filename="%s.pdf" % doc.number.replace("/", "-"))
        x.close("cac:Attachment")
        x.close("cac:AdditionalDocumentReference")
    party(x, doc, v, "cac:AccountingSupplierParty", e["seller_ids"], seller=True)
    party(x, doc, b, "cac:AccountingCustomerParty", e["buyer_ids"], seller=False)
    delivery = ref(doc, "delivery_date")
    if delivery:
        x.open("cac:Delivery")
        x.leaf("cbc:ActualDeliveryDate", delivery.isoformat())
        x.close("cac:Delivery")
    if e["means"] != "none":
        x.open("cac:PaymentMeans")
        x.leaf("cbc:PaymentMeansCode", "42" if tr else "59" if e["means"] == "debit" else rng.choice(["58", "30", "31"]))
        if not tr:
            x.leaf("cbc:PaymentID", doc.number)
        for account in e["ibans"]:
            x.open("cac:PayeeFinancialAccount")
            x.leaf("cbc:ID", account)
            x.leaf("cbc:Name", v.name if chance(rng, 0.5) else None)
            x.open("cac:FinancialInstitutionBranch")
            x.leaf("cbc:ID", v.bic)
            x.close("cac:FinancialInstitutionBranch")
            x.close("cac:PayeeFinancialAccount")
        if e["means"] == "debit":
            x.open("cac:PaymentMandate")
            x.leaf("cbc:ID", e["mandate"])
            x.open("cac:PayerFinancialAccount")
            x.leaf("cbc:ID", doc.pay["customer_iban"])
            x.close("cac:PayerFinancialAccount")
            x.close("cac:PaymentMandate")
        x.close("cac:PaymentMeans")
    terms = terms_note(doc)
    if terms:
        x.open("cac:PaymentTerms")
        x.leaf("cbc:Note", terms)
        x.close("cac:PaymentTerms")
    standard = max((tax.rate for tax in t.taxes), default=D(0))
    for charge, amount, reason in ((False, f["allowance"], "Rabatt" if doc.lang == "de" else "Discount"),
                                   (True, f["charge"], "Versand" if doc.lang == "de" else "Shipping")):
        if not amount:
            continue
        x.open("cac:AllowanceCharge")
        x.leaf("cbc:ChargeIndicator", "true" if charge else "false")
        x.leaf("cbc:AllowanceChargeReason", reason)
        x.leaf("cbc:Amount", money(signed(e, amount)), currencyID=doc.cur)
        x.open("cac:TaxCategory")
        x.leaf("cbc:ID", tax_category(doc, standard))
        x.leaf("cbc:Percent", "%s" % standard)
        x.open("cac:TaxScheme")
        x.leaf("cbc:ID", "VAT")
        x.close("cac:TaxScheme")
        x.close("cac:TaxCategory")
        x.close("cac:AllowanceCharge")
    x.open("cac:TaxTotal")
    x.leaf("cbc:TaxAmount", money(signed(e, f["tax"])), currencyID=doc.cur)
    for tax in t.taxes:
        x.open("cac:TaxSubtotal")
        x.leaf("cbc:TaxableAmount", money(signed(e, tax.base)), currencyID=doc.cur)
        x.leaf("cbc:TaxAmount", money(signed(e, tax.tax)), currencyID=doc.cur)
        if tr:
            x.leaf("cbc:Percent", "%s" % tax.rate)
        x.open("cac:TaxCategory")
        if tr:
            x.leaf("cbc:TaxExemptionReason", exemption(doc))
            x.open("cac:TaxScheme")
            x.leaf("cbc:Name", "KDV")
            x.leaf("cbc:TaxTypeCode", "0015")
            x.close("cac:TaxScheme")
        else:
            x.leaf("cbc:ID", tax_category(doc, tax.rate))
            x.leaf("cbc:Percent", "%s" % tax.rate)
            x.leaf("cbc:TaxExemptionReason", exemption(doc))
            x.open("cac:TaxScheme")
            x.leaf("cbc:ID", "VAT")
            x.close("cac:TaxScheme")
        x.close("cac:TaxCategory")
        x.close("cac:TaxSubtotal")
    x.close("cac:TaxTotal")
    if f["tax_local"] is not None:
        # The tax once more in the currency the tax return is made in.
        x.open("cac:TaxTotal")
        x.leaf("cbc:TaxAmount", money(signed(e, f["tax_local"])), currencyID=doc.loc.currency)
        x.close("cac:TaxTotal")
    if f["withheld"]:
        x.open("cac:WithholdingTaxTotal")
        x.leaf("cbc:TaxAmount", money(f["withheld"]), currencyID=doc.cur)
        x.open("cac:TaxSubtotal")
        x.leaf("cbc:TaxableAmount", money(f["tax"]), currencyID=doc.cur)
        x.leaf("cbc:TaxAmount", money(f["withheld"]), currencyID=doc.cur)
        x.leaf("cbc:Percent", str(int(D(t.withheld_frac.split("/")[0]) * 10)))
        x.open("cac:TaxCategory")
        x.open("cac:TaxScheme")
        x.leaf("cbc:Name", "KDV TEVKİFAT")
        x.leaf("cbc:TaxTypeCode", "9015")
        x.close("cac:TaxScheme")
        x.close("cac:TaxCategory")
        x.close("cac:TaxSubtotal")
        x.close("cac:WithholdingTaxTotal")
    x.open("cac:LegalMonetaryTotal")
    x.leaf("cbc:LineExtensionAmount", money(signed(e, f["lines"])), currencyID=doc.cur)
    x.leaf("cbc:TaxExclusiveAmount", money(signed(e, f["net"])), currencyID=doc.cur)
    x.leaf("cbc:TaxInclusiveAmount", money(signed(e, f["gross"])), currencyID=doc.cur)
    if f["allowance"]:
        x.leaf("cbc:AllowanceTotalAmount", money(signed(e, f["allowance"])), currencyID=doc.cur)
    if f["charge"]:
        x.leaf("cbc:ChargeTotalAmount", money(signed(e, f["charge"])), currencyID=doc.cur)
    if f["prepaid"]:
        x.leaf("cbc:PrepaidAmount", money(signed(e, f["prepaid"])), currencyID=doc.cur)
    if f["rounding"]:
        x.leaf("cbc:PayableRoundingAmount", money(signed(e, f["rounding"])), currencyID=doc.cur)
    x.leaf("cbc:PayableAmount", money(signed(e, f["payable"])), currencyID=doc.cur)
    x.close("cac:LegalMonetaryTotal")
    line_tag = "cac:CreditNoteLine" if credit else "cac:InvoiceLine"
    for n, item in enumerate(doc.items, 1):
        x.open(line_tag)
        x.leaf("cbc:ID", n)
        qty = format(signed(e, item.qty).normalize(), "f")
        x.leaf("cbc:CreditedQuantity" if credit else "cbc:InvoicedQuantity", qty, unitCode=unit_code(item))
        x.leaf("cbc:LineExtensionAmount", money(signed(e, item.amount)), currencyID=doc.cur)
        if tr:
            x.open("cac:TaxTotal")
            x.leaf("cbc:TaxAmount", money(q2(item.amount * item.rate / 100)), currencyID=doc.cur)
            x.close("cac:TaxTotal")
        x.open("cac:Item")
        x.leaf("cbc:Name", item.desc)
        if item.sku:
            x.open("cac:SellersItemIdentification")
            x.leaf("cbc:ID", item.sku)
            x.close("cac:SellersItemIdentification")
        if not tr:
            x.open("cac:ClassifiedTaxCategory")
            x.leaf("cbc:ID", tax_category(doc, item.rate))
            x.leaf("cbc:Percent", "%s" % item.rate)
            x.open("cac:TaxScheme")
            x.leaf("cbc:ID", "VAT")
            x.close("cac:TaxScheme")
            x.close("cac:ClassifiedTaxCategory")
        x.close("cac:Item")
        x.open("cac:Price")
        x.leaf("cbc:PriceAmount", money(item.price), currencyID=doc.cur)
        x.close("cac:Price")
        x.close(line_tag)
    x.close(root)
    return x.text(), f


def party(x, doc, p, tag, tax_ids, seller):
    e = doc.einv
    tr = doc.loc.country == "TR"
    x.open(tag)
    x.open("cac:Party")
    if not tr and seller and e.get("leitweg") is None and chance(doc.rng, 0.4):
        x.leaf("cbc:EndpointID", p.email, schemeID="EM")
    if tr:
        x.leaf("cbc:WebsiteURI", "https://" + p.web)
        ids_first = [(k, n) for k, n in tax_ids if k == "tr_vkn"]
        if seller and chance(doc.rng, 0.5):
            x.open("cac:PartyIdentification")
            x.leaf("cbc:ID", "0" + p.register.rjust(15, "0")[-15:], schemeID="MERSISNO")
            x.close("cac:PartyIdentification")
        for _, number in ids_first:
            x.open("cac:PartyIdentification")
            x.leaf("cbc:ID", number, schemeID="VKN")
            x.close("cac:PartyIdentification")
    elif seller and chance(doc.rng, 0.3):
        x.open("cac:PartyIdentification")
        x.leaf("cbc:ID", p.register)
        x.close("cac:PartyIdentification")
    name = (e["trading"] or p.name) if seller else p.name
    x.open("cac:PartyName")
    x.leaf("cbc:Name", name)
    x.close("cac:PartyName")
    x.open("cac:PostalAddress")
    x.leaf("cbc:StreetName", p.street)
    x.leaf("cbc:CityName", getattr(p, "city", p.town))
    x.leaf("cbc:PostalZone", getattr(p, "postcode", None))
    x.open("cac:Country")
    x.leaf("cbc:Name" if tr else "cbc:IdentificationCode", p.country if tr else getattr(p, "country_code", doc.loc.country))
    x.close("cac:Country")
    x.close("cac:PostalAddress")
    if tr:
        x.open("cac:PartyTaxScheme")
        x.open("cac:TaxScheme")
        x.leaf("cbc:Name", p.tax_office)
        x.close("cac:TaxScheme")
        x.close("cac:PartyTaxScheme")
    else:
        for kind, number in tax_ids:
            x.open("cac:PartyTaxScheme")
            x.leaf("cbc:CompanyID", number)
            x.open("cac:TaxScheme")
            x.leaf("cbc:ID", SCHEME.get(kind, "VAT"))
            x.close("cac:TaxScheme")
            x.close("cac:PartyTaxScheme")
    if not tr and (not seller or e["legal_entity"]):
        x.open("cac:PartyLegalEntity")
        x.leaf("cbc:RegistrationName", p.name)
        if seller and chance(doc.rng, 0.4):
            x.leaf("cbc:CompanyID", p.register)
        x.close("cac:PartyLegalEntity")
    x.open("cac:Contact")
    x.leaf("cbc:Name", p.person if not tr else None)
    x.leaf("cbc:Telephone", p.phone)
    x.leaf("cbc:ElectronicMail", p.email)
    x.close("cac:Contact")
    if tr and not seller and p.name == p.person:
        first, _, last = p.person.partition(" ")
        x.open("cac:Person")
        x.leaf("cbc:FirstName", first)
        x.leaf("cbc:FamilyName", last)
        x.close("cac:Person")
    x.close("cac:Party")
    x.close(tag)


def ref(doc, key):
    for k, _, value in doc.ref_values:
        if k == key:
            return value
    return None


def terms_note(doc):
    """The payment terms as a sentence, where the document states them."""
    terms = doc.pay.get("terms")
    days = doc.due_days
    if terms == "skonto" and doc.loc.country == "DE" and chance(doc.rng, 0.6):
        # XRechnung writes an early-payment discount in a fixed form.
        skonto_days = (doc.pay["skonto_date"] - doc.issue).days
        return "#SKONTO#TAGE=%d#PROZENT=%s#\n" % (skonto_days, "%.2f" % D(doc.pay["skonto_pct"]))
    if terms in ("terms", "terms_due", "skonto") or (terms == "field" and chance(doc.rng, 0.5)):
        from model import fill
        from words import DAYS_WORDS
        return fill(doc.rng.choice(doc.L["terms"]), days=days, words=DAYS_WORDS[doc.lang][days])
    if terms == "now":
        return doc.rng.choice(doc.L["terms_now"])
    return None


def notes(doc, f):
    out = []
    if doc.einv.get("words"):
        lira, kurus = turkish_words(f["payable"])
        unit = {"TRY": ("TL", "Kr"), "EUR": ("Avro", "Sent"), "USD": ("ABD Doları", "Sent")}[doc.cur]
        out.append("Yalnız: %s %s %s %s" % (lira, unit[0], kurus, unit[1]))
    if "reverse_charge" in doc.flags or "no_tax" in doc.flags:
        out.append(doc.rng.choice(doc.L["reverse_charge" if "reverse_charge" in doc.flags else "no_vat"]))
    if chance(doc.rng, 0.2):
        out.append(doc.rng.choice(doc.L["thanks"]))
    return out


def cii(doc):
    e, t, v, b, f = doc.einv, doc.t, doc.vendor, doc.buyer, facts_of(doc)
    rng = doc.rng
    x = X()
    x.open("rsm:CrossIndustryInvoice", xmlns_rsm=CII_NS["rsm"], xmlns_ram=CII_NS["ram"], xmlns_udt=CII_NS["udt"],
           xmlns_qdt=CII_NS["qdt"])
    x.open("rsm:ExchangedDocumentContext")
    x.open("ram:GuidelineSpecifiedDocumentContextParameter")
    x.leaf("ram:ID", e["profile"])
    x.close("ram:GuidelineSpecifiedDocumentContextParameter")
    x.close("rsm:ExchangedDocumentContext")
    x.open("rsm:ExchangedDocument")
    x.leaf("ram:ID", doc.number)
    x.leaf("ram:TypeCode", "381" if doc.kind == "credit_note" and not e.get("negative") else "380")
    x.open("ram:IssueDateTime")
    x.leaf("udt:DateTimeString", doc.issue.strftime("%Y%m%d"), format="102")
    x.close("ram:IssueDateTime")
    for note in notes(doc, f):
        x.open("ram:IncludedNote")
        x.leaf("ram:Content", note)
        x.close("ram:IncludedNote")
    x.close("rsm:ExchangedDocument")
    x.open("rsm:SupplyChainTradeTransaction")
    for n, item in enumerate(doc.items, 1):
        x.open("ram:IncludedSupplyChainTradeLineItem")
        x.open("ram:AssociatedDocumentLineDocument")
        x.leaf("ram:LineID", n)
        x.close("ram:AssociatedDocumentLineDocument")
        x.open("ram:SpecifiedTradeProduct")
        x.leaf("ram:SellerAssignedID", item.sku or None)
        x.leaf("ram:Name", item.desc)
        x.close("ram:SpecifiedTradeProduct")
        x.open("ram:SpecifiedLineTradeAgreement")
        x.open("ram:NetPriceProductTradePrice")
        x.leaf("ram:ChargeAmount", money(item.price))
        x.close("ram:NetPriceProductTradePrice")
        x.close("ram:SpecifiedLineTradeAgreement")
        x.open("ram:SpecifiedLineTradeDelivery")
        x.leaf("ram:BilledQuantity", format(signed(e, item.qty).normalize(), "f"), unitCode=unit_code(item))
        x.close("ram:SpecifiedLineTradeDelivery")
        x.open("ram:SpecifiedLineTradeSettlement")
        x.open("ram:ApplicableTradeTax")
        x.leaf("ram:TypeCode", "VAT")
        x.leaf("ram:CategoryCode", tax_category(doc, item.rate))
        x.leaf("ram:RateApplicablePercent", "%s" % item.rate)
        x.close("ram:ApplicableTradeTax")
        x.open("ram:SpecifiedTradeSettlementLineMonetarySummation")
        x.leaf("ram:LineTotalAmount", money(signed(e, item.amount)))
        x.close("ram:SpecifiedTradeSettlementLineMonetarySummation")
        x.close("ram:SpecifiedLineTradeSettlement")
        x.close("ram:IncludedSupplyChainTradeLineItem")
    x.open("ram:ApplicableHeaderTradeAgreement")
    x.leaf("ram:BuyerReference", e["leitweg"] or ref(doc, "order_no"))
    cii_party(x, doc, v, "ram:SellerTradeParty", e["seller_ids"], seller=True)
    cii_party(x, doc, b, "ram:BuyerTradeParty", e["buyer_ids"], seller=False)
    if ref(doc, "order_no"):
        x.open("ram:BuyerOrderReferencedDocument")
        x.leaf("ram:IssuerAssignedID", ref(doc, "order_no"))
        x.close("ram:BuyerOrderReferencedDocument")
    x.close("ram:ApplicableHeaderTradeAgreement")
    x.open("ram:ApplicableHeaderTradeDelivery")
    delivery = ref(doc, "delivery_date")
    if delivery:
        x.open("ram:ActualDeliverySupplyChainEvent")
        x.open("ram:OccurrenceDateTime")
        x.leaf("udt:DateTimeString", delivery.strftime("%Y%m%d"), format="102")
        x.close("ram:OccurrenceDateTime")
        x.close("ram:ActualDeliverySupplyChainEvent")
    x.close("ram:ApplicableHeaderTradeDelivery")
    x.open("ram:ApplicableHeaderTradeSettlement")
    if "mandate" in e:
        x.leaf("ram:CreditorReferenceID", "DE98ZZZ%011d" % rng.randrange(10 ** 11))
    x.leaf("ram:PaymentReference", doc.number if chance(rng, 0.6) else None)
    if f["tax_local"] is not None:
        x.leaf("ram:TaxCurrencyCode", doc.loc.currency)
    x.leaf("ram:InvoiceCurrencyCode", doc.cur)
    if e["means"] != "none":
        x.open("ram:SpecifiedTradeSettlementPaymentMeans")
        x.leaf("ram:TypeCode", "59" if e["means"] == "debit" else "58")
        if e["means"] == "debit":
            x.open("ram:PayerPartyDebtorFinancialAccount")
            x.leaf("ram:IBANID", doc.pay["customer_iban"])
            x.close("ram:PayerPartyDebtorFinancialAccount")
        for account in e["ibans"]:
            x.open("ram:PayeePartyCreditorFinancialAccount")
            x.leaf("ram:IBANID", account)
            x.close("ram:PayeePartyCreditorFinancialAccount")
        x.close("ram:SpecifiedTradeSettlementPaymentMeans")
    for tax in t.taxes:
        x.open("ram:ApplicableTradeTax")
        x.leaf("ram:CalculatedAmount", money(signed(e, tax.tax)))
        x.leaf("ram:TypeCode", "VAT")
        x.leaf("ram:ExemptionReason", exemption(doc))
        x.leaf("ram:BasisAmount", money(signed(e, tax.base)))
        x.leaf("ram:CategoryCode", tax_category(doc, tax.rate))
        x.leaf("ram:RateApplicablePercent", "%s" % tax.rate)
        x.close("ram:ApplicableTradeTax")
    standard = max((tax.rate for tax in t.taxes), default=D(0))
    for charge, amount, reason in ((False, f["allowance"], "Rabatt" if doc.lang == "de" else "Discount"),
                                   (True, f["charge"], "Versand" if doc.lang == "de" else "Shipping")):
        if not amount:
            continue
        x.open("ram:SpecifiedTradeAllowanceCharge")
        x.open("ram:ChargeIndicator")
        x.leaf("udt:Indicator", "true" if charge else "false")
        x.close("ram:ChargeIndicator")
        x.leaf("ram:ActualAmount", money(signed(e, amount)))
        x.leaf("ram:Reason", reason)
        x.open("ram:CategoryTradeTax")
        x.leaf("ram:TypeCode", "VAT")
        x.leaf("ram:CategoryCode", tax_category(doc, standard))
        x.leaf("ram:RateApplicablePercent", "%s" % standard)
        x.close("ram:CategoryTradeTax")
        x.close("ram:SpecifiedTradeAllowanceCharge")
    terms = terms_note(doc)
    if terms or doc.due or "mandate" in e:
        x.open("ram:SpecifiedTradePaymentTerms")
        x.leaf("ram:Description", terms)
        if doc.due and doc.kind != "credit_note":
            x.open("ram:DueDateDateTime")
            x.leaf("udt:DateTimeString", doc.due.strftime("%Y%m%d"), format="102")
            x.close("ram:DueDateDateTime")
        x.leaf("ram:DirectDebitMandateID", e.get("mandate"))
        x.close("ram:SpecifiedTradePaymentTerms")
    x.open("ram:SpecifiedTradeSettlementHeaderMonetarySummation")
    x.leaf("ram:LineTotalAmount", money(signed(e, f["lines"])))
    if f["charge"]:
        x.leaf("ram:ChargeTotalAmount", money(signed(e, f["charge"])))
    if f["allowance"]:
        x.leaf("ram:AllowanceTotalAmount", money(signed(e, f["allowance"])))
    x.leaf("ram:TaxBasisTotalAmount", money(signed(e, f["net"])))
    x.leaf("ram:TaxTotalAmount", money(signed(e, f["tax"])), currencyID=doc.cur)
    if f["tax_local"] is not None:
        x.leaf("ram:TaxTotalAmount", money(signed(e, f["tax_local"])), currencyID=doc.loc.currency)
    if f["rounding"]:
        x.leaf("ram:RoundingAmount", money(signed(e, f["rounding"])))
    x.leaf("ram:GrandTotalAmount", money(signed(e, f["gross"])))
    if f["prepaid"]:
        x.leaf("ram:TotalPrepaidAmount", money(signed(e, f["prepaid"])))
    x.leaf("ram:DuePayableAmount", money(signed(e, f["payable"])))
    x.close("ram:SpecifiedTradeSettlementHeaderMonetarySummation")
    if doc.orig:
        x.open("ram:InvoiceReferencedDocument")
        x.leaf("ram:IssuerAssignedID", doc.orig[0])
        x.open("ram:FormattedIssueDateTime")
        x.leaf("qdt:DateTimeString", doc.orig[1].strftime("%Y%m%d"), format="102")
        x.close("ram:FormattedIssueDateTime")
        x.close("ram:InvoiceReferencedDocument")
    x.close("ram:ApplicableHeaderTradeSettlement")
    x.close("rsm:SupplyChainTradeTransaction")
    x.close("rsm:CrossIndustryInvoice")
    return x.text(), f


def cii_party(x, doc, p, tag, tax_ids, seller):
    e = doc.einv
    x.open(tag)
    x.leaf("ram:Name", p.name)
    if seller and e["trading"] and e["trading"] != p.name:
        x.open("ram:SpecifiedLegalOrganization")
        x.leaf("ram:ID", p.register, schemeID="0002" if chance(doc.rng, 0.3) else None)
        x.leaf("ram:TradingBusinessName", e["trading"])
        x.close("ram:SpecifiedLegalOrganization")
    if seller or chance(doc.rng, 0.5):
        x.open("ram:DefinedTradeContact")
        x.leaf("ram:PersonName", p.person)
        x.open("ram:TelephoneUniversalCommunication")
        x.leaf("ram:CompleteNumber", p.phone)
        x.close("ram:TelephoneUniversalCommunication")
        x.open("ram:EmailURIUniversalCommunication")
        x.leaf("ram:URIID", p.email)
        x.close("ram:EmailURIUniversalCommunication")
        x.close("ram:DefinedTradeContact")
    x.open("ram:PostalTradeAddress")
    x.leaf("ram:PostcodeCode", getattr(p, "postcode", None))
    x.leaf("ram:LineOne", p.street)
    x.leaf("ram:CityName", getattr(p, "city", p.town))
    x.leaf("ram:CountryID", getattr(p, "country_code", doc.loc.country))
    x.close("ram:PostalTradeAddress")
    order = list(tax_ids)
    if chance(doc.rng, 0.5):
        order.reverse()  # the tax office's number first, or the VAT number
    for kind, number in order:
        x.open("ram:SpecifiedTaxRegistration")
        x.leaf("ram:ID", number, schemeID="FC" if SCHEME.get(kind) == "FC" else "VA")
        x.close("ram:SpecifiedTaxRegistration")
    x.close(tag)


def xml_bytes(doc):
    """The e-invoice's bytes and the facts it states."""
    e = doc.einv
    if e.get("embed_pdf"):
        import base64
        e["pdf_b64"] = base64.b64encode(e.pop("pdf")).decode("ascii")
    text, facts = (ubl if e["syntax"] == "ubl" else cii)(doc)
    data = text.encode("utf-8")
    if chance(doc.rng, 0.1):
        data = b"\xef\xbb\xbf" + data  # saved with a byte-order mark
    return data, facts


def attachment_name(doc):
    """What the XML is called inside a PDF or a message."""
    e, rng = doc.einv, doc.rng
    if e["carrier"] == "pdf":
        return weighted(rng, [("factur-x.xml", 60), ("zugferd-invoice.xml", 25), ("xrechnung.xml", 15 if
                                                                                   doc.loc.country == "DE" else 0)])
    from names import file_name
    return file_name(doc, "xml", attached=True)[0]


def embed(doc, pdf, xml, name):
    """The PDF with the XML attached as PDF/A-3 invoices carry it."""
    stamp = "D:%s120000Z" % doc.issue.strftime("%Y%m%d")
    with tempfile.TemporaryDirectory() as work:
        src, out, att = (os.path.join(work, n) for n in ("in.pdf", "out.pdf", "att.xml"))
        with open(src, "wb") as f:
            f.write(pdf)
        with open(att, "wb") as f:
            f.write(xml)
        subprocess.run(["qpdf", "--deterministic-id", "--add-attachment", att, "--key=" + name, "--filename=" + name,
                        "--mimetype=text/xml", "--creationdate=" + stamp, "--moddate=" + stamp,
                        "--description=Factur-X/ZUGFeRD invoice", "--", src, out], check=True)
        with open(out, "rb") as f:
            return f.read()


# --- the truth ------------------------------------------------------------------------

def truth(doc, facts):
    """Per field the acceptable values of what the XML states."""
    e, v = doc.einv, doc.vendor
    credit_unsigned = doc.kind == "credit_note" and not e.get("negative")

    def amounts(*values):
        out = set()
        for value in values:
            out.add(canonical(signed(e, value)))
            if credit_unsigned:
                out.add(canonical(-value))  # a credit note states its amounts without a sign
        return sorted(out)

    subtotal = [facts["net"]]
    if facts["allowance"] or facts["charge"]:
        subtotal.append(facts["lines"])
    totals = [facts["gross"]]
    if facts["rounding"]:
        totals.append(facts["gross"] + facts["rounding"])
    names = {v.name, v.short}
    if e["trading"]:
        names.add(e["trading"])
    tax_ids = []
    for kind, number in e["seller_ids"]:
        tax_ids.append(number)
        forms = next(forms for k, _, forms in v.tax_ids if forms[0] == number)
        tax_ids.extend(forms)
    return {
        "vendor_name": sorted(names),
        "document_number": [doc.number],
        "issue_date": [doc.issue.isoformat()],
        "due_date": [doc.due.isoformat()] if doc.due and doc.kind != "credit_note" else None,
        "subtotal": amounts(*subtotal),
        "tax_amount": amounts(facts["tax"]),
        "total_amount": amounts(*totals),
        "currency": [doc.cur],
        "iban": sorted(e["ibans"]) or None,
        "tax_id": sorted(set(tax_ids)) or None,
    }


def problems(doc, data, facts, values):
    """The XML parses, adds up and states every true value."""
    import xml.etree.ElementTree as ET
    out = []
    try:
        root = ET.fromstring(data)
    except ET.ParseError as error:
        return ["the e-invoice does not parse: %s" % error]
    f = facts
    if f["lines"] - f["allowance"] + f["charge"] != f["net"]:
        out.append("e-invoice lines, allowances and charges do not make the net")
    if f["net"] + f["tax"] != f["gross"]:
        out.append("e-invoice net and tax do not make the gross")
    if f["gross"] + f["rounding"] - f["prepaid"] - f["withheld"] != f["payable"]:
        out.append("e-invoice gross, rounding and prepayment do not make the amount payable")
    text = data.decode("utf-8-sig")
    for account in doc.einv["ibans"]:
        if not ids.valid_iban(account):
            out.append("e-invoice IBAN %s fails its check" % account)
    for field in ("document_number", "issue_date"):
        if not any(value in text or value.replace("-", "") in text for value in values[field]):
            out.append("e-invoice does not state its %s" % field)
    for field in ("subtotal", "tax_amount", "total_amount"):
        if not any(value in text for value in values[field]):
            out.append("e-invoice does not state its %s %s" % (field, values[field]))
    ns = {"UBL": root.tag.startswith("{urn:oasis"), "CII": root.tag.startswith("{urn:un:unece")}
    if not any(ns.values()):
        out.append("e-invoice root %s is in no e-invoice namespace" % root.tag)
    return out


def known(doc, facts):
    """Values the XML states that are not the fields' own."""
    e = doc.einv
    out = [("total_amount", canonical(abs(facts["payable"])), "amount payable after prepayment"),
           ("document_number", e["leitweg"], "buyer reference (Leitweg-ID)"),
           ("iban", doc.pay.get("customer_iban"), "buyer's account for the direct debit")]
    if facts["tax_local"] is not None:
        out.append(("tax_amount", canonical(abs(facts["tax_local"])), "tax in the local currency"))
    for _, number in e["buyer_ids"]:
        out.append(("tax_id", number, "buyer's tax number"))
    return [(field, value, what) for field, value, what in out if value]

